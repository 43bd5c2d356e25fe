/*
 * Runs a command as /bin/sh -c through ChildProcess, capturing standard output and passing
 * standard error through. shellQuoted wraps text in single quotes for such commands.
 */
#include "support/shell_command.h"

#include <unistd.h>

#include "support/child_process.h"

namespace testsupport {

std::string shellOutput(const std::string& command) {
    ChildProcess::Options options;
    options.commandLine = {"/bin/sh", "-c", command};
    options.captureOutput = true;
    options.error = STDERR_FILENO;  // its complaints show in the test's log
    ChildProcess shell(options);
    // The output is returned once the shell ends or five minutes pass.
    shell.wait(std::chrono::minutes(5));
    return shell.output();
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace testsupport
