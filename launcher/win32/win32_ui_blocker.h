// The UI thread's blocking done by the Win32 message queue, so that windows,
// the dialog manager's keys and messages from other threads and processes
// (the taskbar, the notification icon, an overlay that ended) are handled
// while the UI thread waits for handed-over work and its other event sources.
// On Windows a watched descriptor is a waitable handle (HandleToLong), as the
// UI waiter and the console's line channel give them. Internal to the Win32
// front-end. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/ui_waiter.h"

class Win32UiBlocker : public UiBlocker {
  public:
    // Waits for a message or a handle; returns once one handle is signalled
    // (marked ready) or after the messages that came were dispatched.
    void block(std::vector<WatchedDescriptor>& watched) override;
};

// Dispatches the messages already queued for this thread, with the dialog
// manager's keys (Tab, Enter, Esc, Alt+key) for dialogs; returns how many.
// UI thread.
int dispatchQueuedMessages();

// Waits for `handle` while dispatching this thread's messages, so that a
// thread that sends to this one (an overlay enabling its owner window again)
// is never kept waiting. UI thread.
void waitDispatching(HANDLE handle);
