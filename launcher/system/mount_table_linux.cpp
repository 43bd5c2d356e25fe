#include <fstream>
#include <sstream>

#include "system/mount_table.h"

std::string readMountTable() {
    std::ifstream file("/proc/self/mounts");
    std::ostringstream table;
    table << file.rdbuf();
    return table.str();
}
