#include <windows.h>

#include <system_error>

#include "platform/ui_waiter.h"
#include "platform/wait_handle.h"

// The wake-up is one manual-reset event; wakeWriter stays unused.
UiWaiter::UiWaiter() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "UI thread wake-up event");
    }
    wakeReader = descriptorOf(event);
}

UiWaiter::~UiWaiter() { CloseHandle(waitHandleOf(wakeReader)); }

void UiWaiter::wake() { SetEvent(waitHandleOf(wakeReader)); }

std::vector<bool> UiWaiter::wait(const std::vector<int>& descriptors) {
    std::vector<WatchedDescriptor> watched;
    watched.push_back({wakeReader});
    for (int fd : descriptors) {
        watched.push_back({fd});
    }
    if (external != nullptr) {
        external->block(watched);
    } else {
        poll(watched);
    }
    if (watched[0].ready) {
        // Work handed over before this reset is in the queue already, which
        // the loop looks at next.
        ResetEvent(waitHandleOf(wakeReader));
    }
    std::vector<bool> ready;
    for (size_t i = 1; i < watched.size(); ++i) {
        ready.push_back(watched[i].fd >= 0 && watched[i].ready);
    }
    return ready;
}

void UiWaiter::poll(std::vector<WatchedDescriptor>& watched) {
    std::vector<HANDLE> handles;
    for (const WatchedDescriptor& entry : watched) {
        if (entry.fd >= 0) handles.push_back(waitHandleOf(entry.fd));
    }
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                FALSE, INFINITE);
    if (result == WAIT_FAILED) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "UI thread wait");
    }
    // The wait names only the first signalled object; the others are asked
    // without waiting, which leaves their state as it is (all are manual
    // reset events).
    for (WatchedDescriptor& entry : watched) {
        entry.ready =
            entry.fd >= 0 && WaitForSingleObject(waitHandleOf(entry.fd), 0) == WAIT_OBJECT_0;
    }
}
