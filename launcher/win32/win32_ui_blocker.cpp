#include "win32/win32_ui_blocker.h"

namespace {

bool isDialog(HWND window) {
    // The dialog class's atom, which GetClassName spells "#32770".
    return window != nullptr &&
           GetClassLongPtrW(window, GCW_ATOM) == reinterpret_cast<ULONG_PTR>(WC_DIALOG);
}

}  // namespace

int dispatchQueuedMessages() {
    int dispatched = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ++dispatched;
        if (message.message == WM_QUIT) {
            // Nobody here posts one; a stray one must not end a loop that the
            // UI thread runs itself.
            continue;
        }
        HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (isDialog(root) && IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return dispatched;
}

void Win32UiBlocker::block(std::vector<WatchedDescriptor>& watched) {
    std::vector<HANDLE> handles;
    std::vector<size_t> entryOf;
    for (size_t i = 0; i < watched.size(); ++i) {
        watched[i].ready = false;
        if (watched[i].fd >= 0) {
            handles.push_back(LongToHandle(watched[i].fd));
            entryOf.push_back(i);
        }
    }
    // What came while the loop was busy goes first: a window's handler may
    // have queued work for the loop, which must not wait for the next event.
    if (dispatchQueuedMessages() > 0) {
        return;
    }
    // MWMO_INPUTAVAILABLE: a message that a peek has seen but left in the
    // queue still counts, so none is slept over.
    const DWORD result =
        MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), INFINITE,
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result < WAIT_OBJECT_0 + handles.size()) {
        watched[entryOf[result - WAIT_OBJECT_0]].ready = true;
    }
    dispatchQueuedMessages();
}

void waitDispatching(HANDLE handle) {
    for (;;) {
        const DWORD result =
            MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + 1) {
            return;  // signalled, or the handle is gone
        }
        dispatchQueuedMessages();
    }
}
