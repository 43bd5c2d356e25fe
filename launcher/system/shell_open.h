// Opening things the way the desktop does: an executable file is started with
// arguments, anything else (a document, a folder, a URL) goes to the desktop's
// opener. The launcher holds one through this interface so that tests can give
// it a double.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ShellOpen {
  public:
    virtual ~ShellOpen() = default;

    // Starts `target` detached from this process (own session, standard streams
    // on /dev/null), without waiting for it. An executable file gets
    // `arguments`; anything else is passed alone to xdg-open. True when the
    // program was started; false when it could not be (xdg-open missing, the
    // executable refused to run). Any thread.
    virtual bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) = 0;
};

std::unique_ptr<ShellOpen> makeSystemShellOpen();
