// A D-Bus session bus of the test's own: dbus-daemon on a socket in a sandbox
// folder, with a configuration that activates no service, so that only what
// the test starts answers there. Stopped at destruction.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"
#include "testkit/sandbox.h"

namespace testsupport {

class PrivateSessionBus {
  public:
    // Throws std::runtime_error when the daemon does not say its address.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return busAddress; }

  private:
    Sandbox sandbox;
    std::unique_ptr<ChildProcess> daemon;
    std::string busAddress;
};

}  // namespace testsupport
