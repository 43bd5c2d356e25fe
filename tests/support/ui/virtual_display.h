// An X display of the test's own: Xvfb on a display number it picks itself
// (one no other server uses), stopped at destruction. For tests of the desktop
// front-end in the real program.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace testsupport {

class VirtualDisplay {
  public:
    // Why Xvfb cannot run here (it is not installed); nothing when it can.
    static std::optional<std::string> unavailable();

    // A screen of `width` by `height` pixels. Throws std::runtime_error when
    // the server does not come up within ten seconds.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":<number>", the value for DISPLAY.
    const std::string& name() const { return display; }

  private:
    std::unique_ptr<ChildProcess> server;
    std::string display;
};

}  // namespace testsupport
