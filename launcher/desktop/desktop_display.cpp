/*
 * Probes the display in a forked child. The parent first needs a non-empty display variable. The
 * child, with crash handlers, core dumps and output silenced, builds a QGuiApplication. The parent
 * takes the child's clean exit as success.
 */
#include "desktop/desktop_display.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdlib>

namespace {

bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

[[noreturn]] void tryToOpenDisplay() {
    // The crash handlers of the parent must not see Qt's deliberate abort.
    for (int fatal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
        std::signal(fatal, SIG_DFL);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
        dup2(quiet, STDOUT_FILENO);
    }
    int argc = 1;
    char name[] = "kestrow";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    _exit(0);
}

}  // namespace

bool desktopDisplayReachable(bool platformCounts) {
    const bool named = variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY") ||
                       (platformCounts && variableSet("QT_QPA_PLATFORM"));
    if (!named) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        tryToOpenDisplay();
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure counts as no display.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child that Qt aborted ends by a signal, not by exit, so only a normal exit with status 0
    // counts as a reachable display.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
