/*
 * Runs a command through popen and reads its standard output to the end. shellQuoted wraps text in
 * single quotes for such a command line.
 */
#include "support/shell_command.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {

std::string shellOutput(const std::string& command) {
    // The deleter pclose closes the pipe and waits for the shell on every way out.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("popen " + command);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    return output;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen), so it's gives 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace testsupport
