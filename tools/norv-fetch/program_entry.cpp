// norv-fetch: downloads one package with the engine's download queue, for
// headless machines and scripts (usage in fetch_options.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "fetch_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments == std::vector<std::string>{"--version"}) {
        std::printf("norv-fetch %s\n", KESTROW_VERSION);
        return 0;
    }
    return norvfetch::fetchCommand(arguments);
}
