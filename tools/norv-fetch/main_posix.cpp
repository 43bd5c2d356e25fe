// The command line arrives as the bytes the user typed: UTF-8 here.
#include "program_entry.h"

int main(int argc, char** argv) {
    return norvfetch::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}
