// Stands in for a started program (a package's setup.exe): writes the
// arguments it was given after the first, one per line as UTF-8, to the file
// the first one names, and then the line "end", so that a test waiting for
// the file knows it is complete.
#include <filesystem>
#include <fstream>

#include "platform/program_arguments.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    if (arguments.size() < 2) return 2;
    const std::string& record = arguments[1];
    std::ofstream out(std::filesystem::path(std::u8string(record.begin(), record.end())),
                      std::ios::binary);
    for (size_t i = 2; i < arguments.size(); ++i) out << arguments[i] << '\n';
    out << "end\n";
    return out ? 0 : 1;
}
