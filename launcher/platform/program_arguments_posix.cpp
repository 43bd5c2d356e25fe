/*
 * Copies main()'s arguments unchanged, the program's name first.
 */
#include "platform/program_arguments.h"

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}
