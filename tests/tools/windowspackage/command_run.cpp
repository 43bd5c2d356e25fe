#include "command_run.h"

#include <chrono>

#include "support/child_process.h"

namespace windowspackage {

Finished run(const std::vector<std::string>& commandLine,
             const std::vector<std::string>& environment, const std::filesystem::path& folder) {
    testsupport::ChildProcess::Options options;
    options.commandLine = commandLine;
    options.environment = environment;
    options.folder = folder;
    options.captureOutput = true;
    options.captureErrors = true;
    testsupport::ChildProcess child(options);
    // Installers compress and Wine starts its services: minutes on a busy
    // 2-core machine.
    const std::optional<int> status = child.wait(std::chrono::minutes(5));
    return {status.value_or(-1), child.output(), child.errors()};
}

}  // namespace windowspackage
