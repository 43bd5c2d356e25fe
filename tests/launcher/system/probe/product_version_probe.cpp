// Prints the product version that GetProductVersion finds in this program,
// which the build gives an embedded version of its own.
#include <cstdio>

#include "platform/utf8_text.h"
#include "system/machine_identity.h"

int main() {
    std::fputs(utf8FromWide(GetProductVersion()).c_str(), stdout);
    return 0;
}
