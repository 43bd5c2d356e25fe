#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system/mount_table.h"

std::string readMountTable() {
    // For tests only: a table of the test's choosing, so that the program under
    // test sees no drive outside the test's folders (it probes every drive).
    const char* replacement = std::getenv("KESTROW_TEST_MOUNT_TABLE");
    std::ifstream file(replacement != nullptr && *replacement != '\0' ? replacement
                                                                      : "/proc/self/mounts");
    std::ostringstream table;
    table << file.rdbuf();
    return table.str();
}
