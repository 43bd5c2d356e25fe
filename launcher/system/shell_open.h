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
    // on /dev/null), without waiting for it. A text that begins with a URL
    // scheme ("http:", "mailto:") is a URL and goes alone to the desktop's
    // opener (xdg-open; on Windows the shell's ShellExecuteExW), whatever files
    // its text would also name. Otherwise it must be an absolute path: an
    // executable file gets `arguments`, anything else goes alone to the
    // opener. True when the program was started; false when it could not be
    // (the opener missing, the executable refused to run) and for a relative
    // path, which is never looked up in the current folder. Any thread.
    virtual bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) = 0;

    // Starts the program file open at the descriptor `program` (which this
    // call takes over and closes) as open() starts an executable: detached,
    // named `target`, with `arguments`. What runs is the file that was
    // opened, whatever `target` names by now. True when it was started. Any
    // thread.
    virtual bool startOpened(int program, const std::wstring& target,
                             const std::vector<std::wstring>& arguments) = 0;
};

std::unique_ptr<ShellOpen> makeSystemShellOpen();

// The command line that starts `program` with `arguments`, as UTF-8 texts for
// startDetached.
std::vector<std::string> ShellCommandLine(const std::wstring& program,
                                          const std::vector<std::wstring>& arguments);

// True when `text` begins with a URL scheme: a letter, then letters, digits,
// "+", "-" or ".", then ":". One letter alone is no scheme but a Windows
// drive ("C:\\setup.exe"); no scheme in use has a single letter. Any thread.
bool hasUrlScheme(const std::wstring& text);
