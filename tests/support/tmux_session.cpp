/*
 * Runs a shell command inside a private tmux server whose socket lives in the given folder, and
 * reads the terminal back by polling capture-pane. The command line is wrapped so that its exit
 * status lands in a file once it ends; the absence of that file is what tells that the command
 * still runs.
 */
#include "support/tmux_session.h"

#include "support/eventually.h"
#include "support/shell_command.h"
#include "testkit/sandbox.h"

namespace testsupport {

TmuxSession::TmuxSession(const std::filesystem::path& folder, const std::string& command)
    : tmux("tmux -u -f /dev/null -S " + shellQuoted((folder / "tmux").string())),
      exitFile(folder / "exit") {
    // The `echo $?` runs only after the command ends, so the exit file appears only then, holding
    // the status of the command's last part.
    const std::string recorded = command + "; echo $? > " + shellQuoted(exitFile.string());
    shellOutput(tmux + " new-session -d -x 100 -y 30 " + shellQuoted(recorded));
}

// Errors are discarded because the server may already be gone, for example once the session's only
// window closed.
TmuxSession::~TmuxSession() { shellOutput(tmux + " kill-server 2>/dev/null"); }

std::string TmuxSession::screen() const { return shellOutput(tmux + " capture-pane -p"); }

bool TmuxSession::shows(const std::string& text, std::chrono::milliseconds limit) const {
    return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
}

void TmuxSession::sendKeys(const std::string& keys) const {
    // `keys` reaches the shell unquoted, so "q Enter" sends two keys.
    shellOutput(tmux + " send-keys " + keys);
}

std::string TmuxSession::exitStatus() const {
    return std::filesystem::exists(exitFile) ? readFile(exitFile) : "";
}

std::string TmuxSession::waitForExit(std::chrono::milliseconds limit) const {
    // The result of the wait is ignored: after `limit`, exitStatus() still gives "".
    eventually([&] { return !exitStatus().empty(); }, limit);
    return exitStatus();
}

}  // namespace testsupport
