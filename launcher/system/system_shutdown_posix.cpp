/*
 * Runs the shutdown command chosen from KESTROW_SHUTDOWN_COMMAND, or systemctl poweroff, and
 * counts it a success only on exit status 0.
 */
#include "system/system_shutdown.h"

#include <cstdlib>

#include "system/process_launch.h"

std::vector<std::string> shutdownCommandLine(const char* configured) {
    // Any set value, even an empty one, goes to the shell; only an unset variable reaches
    // systemctl.
    if (configured != nullptr) {
        return {"/bin/sh", "-c", configured};
    }
    return {"systemctl", "poweroff"};
}

namespace {

class SystemShutdownRequest : public SystemShutdown {
  public:
    bool request() override {
        const auto status =
            runAndWait(shutdownCommandLine(std::getenv("KESTROW_SHUTDOWN_COMMAND")));
        return status == 0;
    }
};

}  // namespace

std::unique_ptr<SystemShutdown> makeSystemShutdown() {
    return std::make_unique<SystemShutdownRequest>();
}
