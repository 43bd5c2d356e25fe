// norv-fetch: downloads one package with the engine's download queue, for
// headless machines and scripts (usage in fetch_options.cpp).
#include <string>
#include <vector>

#include "fetch_command.h"

int main(int argc, char** argv) {
    return norvfetch::fetchCommand(std::vector<std::string>(argv + 1, argv + argc));
}
