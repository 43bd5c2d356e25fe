// A program under test in a terminal: tmux gives it one (100 by 30, UTF-8)
// and shows what it drew. The session's server lives in the given folder and
// is killed with the session object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

class TmuxSession {
  public:
    // Runs `command` (a shell command line) in a new detached session; its
    // exit status is kept in `folder`. Throws std::runtime_error when tmux
    // cannot be started.
    TmuxSession(const std::filesystem::path& folder, const std::string& command);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // What the terminal shows now.
    std::string screen() const;
    // Waits until the screen shows `text`; false after `limit`.
    bool shows(const std::string& text,
               std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
    // Types keys as tmux send-keys names them ("q", "Enter", "C-c").
    void sendKeys(const std::string& keys) const;
    // The command's exit status as text ("0\n"), or "" while it runs.
    std::string exitStatus() const;
    // Waits for the command to end; its exit status, or "" after `limit`.
    std::string waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(15)) const;

  private:
    std::string tmux;
    std::filesystem::path exitFile;
};

}  // namespace testsupport
