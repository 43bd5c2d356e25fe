/*
 * Writes a bus configuration into the sandbox and starts dbus-daemon on it with captured output.
 * It takes the daemon's first output line as the bus address.
 */
#include "support/private_session_bus.h"

#include <stdexcept>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
    const std::filesystem::path config = sandbox / "bus.conf";
    // The socket sits in the sandbox folder, EXTERNAL authentication is required, and the default
    // policy lets any client own names, send anywhere and eavesdrop.
    writeFile(config,
              "<busconfig><type>session</type><listen>unix:path=" + (sandbox / "bus").string() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>");
    ChildProcess::Options options;
    options.commandLine = {"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                           "--print-address=1"};
    options.captureOutput = true;
    daemon = std::make_unique<ChildProcess>(options);
    // --print-address=1 makes the daemon write its address on standard output; no line yields an
    // empty address and the throw below.
    busAddress = daemon->readLine().value_or("");
    if (busAddress.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

PrivateSessionBus::~PrivateSessionBus() = default;

}  // namespace testsupport
