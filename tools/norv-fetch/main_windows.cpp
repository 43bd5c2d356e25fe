// Windows hands main() its arguments in the ANSI code page, which cannot hold
// every file name; wmain() gets them as UTF-16, converted to UTF-8 here.
#include "program_entry.h"
#include "wide_text.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(norvfetch::utf8Of(argv[i]));
    return norvfetch::runProgram(arguments);
}
