#include "support/ui/virtual_display.h"

#include <csignal>
#include <stdexcept>

#include "support/installed_program.h"

namespace testsupport {

std::optional<std::string> VirtualDisplay::unavailable() {
    if (!installedProgram("Xvfb")) {
        return "Xvfb is not installed (scripts/install-deps installs it)";
    }
    return std::nullopt;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    ChildProcess::Options options;
    // -displayfd: the server takes the first free number and says which on
    // standard output once it accepts clients. -noreset: by default the server
    // resets when its last client leaves and refuses connections meanwhile,
    // which a program that opens the display twice (kestrow probes it first)
    // would meet. No TCP: only local clients.
    options.commandLine = {
        "Xvfb",     "-displayfd", "1",
        "-noreset", "-nolisten",  "tcp",
        "-screen",  "0",          std::to_string(width) + "x" + std::to_string(height) + "x24"};
    options.captureOutput = true;
    server = std::make_unique<ChildProcess>(options);
    const std::optional<std::string> number = server->readLine(std::chrono::seconds(10));
    if (!number || number->empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display = ":" + *number;
}

VirtualDisplay::~VirtualDisplay() {
    server->signal(SIGTERM);
    server->wait(std::chrono::seconds(10));
}

}  // namespace testsupport
