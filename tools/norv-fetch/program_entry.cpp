// norv-fetch: downloads one package with the engine's download queue, for
// headless machines and scripts (usage in fetch_options.cpp).
#include "program_entry.h"

#include <cstdio>

#include "fetch_command.h"

namespace norvfetch {

int runProgram(const std::vector<std::string>& arguments) {
    if (arguments == std::vector<std::string>{"--version"}) {
        std::printf("norv-fetch %s\n", KESTROW_VERSION);
        return 0;
    }
    return fetchCommand(arguments);
}

}  // namespace norvfetch
