#include "stop_request.h"

#include <windows.h>

#include <atomic>

namespace norvfetch {

namespace {

std::atomic<bool> stopAsked{false};

// Runs on a thread the system makes for the event; returning TRUE keeps the
// process alive until the command has stopped its download and saved its state.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            stopAsked.store(true);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopRequest::StopRequest() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool StopRequest::pending() const { return stopAsked.exchange(false); }

}  // namespace norvfetch
