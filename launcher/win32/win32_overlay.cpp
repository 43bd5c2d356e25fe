/*
 * Runs a modal box on a worker thread that the constructor starts, and lets the UI thread close
 * that box from outside. A CBT hook installed on the worker records in `box` the first window the
 * thread activates. The destructor sets `abandoned` and posts WM_CLOSE to any window already
 * known. The hook posts WM_CLOSE itself when the window appears after the flag is set, so a close
 * is never lost between the two threads. When `show` returns, the worker posts the ended message
 * to the UI thread's window and signals `finished`, which the destructor waits on while it
 * dispatches messages.
 */
#include "win32/win32_overlay.h"

#include <shobjidl.h>

#include "win32/win32_ui_blocker.h"

namespace {

// The overlay whose thread this is; its activation hook finds it here.
thread_local Win32Overlay* overlayOfThread = nullptr;

// Releases a COM object at the end of its scope.
template <typename Interface>
struct Released {
    // Filled by the creating call through the address of this field; a null value means there is
    // nothing to release.
    Interface* object = nullptr;
    ~Released() {
        if (object != nullptr) {
            object->Release();
        }
    }
};

}  // namespace

Win32Overlay::Win32Overlay(HWND owner, HWND notify, UINT endedMessage, LPARAM id,
                           std::function<void(HWND owner)> show)
    : overlayId(id), finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // The lambda captures `this` and takes ownership of `show`; it touches only the atomics,
    // `overlayId` and `finished`, which the destructor keeps alive until join.
    worker = std::thread([this, owner, notify, endedMessage, show = std::move(show)] {
        overlayOfThread = this;
        // The box's window is the first this thread activates: the hook
        // learns it, so that a close from outside can reach it.
        HHOOK hook = SetWindowsHookExW(WH_CBT, &Win32Overlay::watchActivation, nullptr,
                                       GetCurrentThreadId());
        // If the destructor has already set the flag before the thread got here, the box is never
        // shown and the thread goes straight to posting its end.
        if (!abandoned.load()) {
            show(owner);
        }
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
        }
        // Posted, not sent, so the worker never waits on the UI thread; the id lets the receiver
        // tell which overlay ended.
        PostMessageW(notify, endedMessage, 0, overlayId);
        // Signalled last, after the post, so the destructor's wait returns only once this thread
        // has finished its work.
        SetEvent(finished);
    });
}

Win32Overlay::~Win32Overlay() {
    // Either this sees the box's window, or the hook sees the flag once the
    // window comes: the box is closed either way.
    abandoned.store(true);
    if (HWND window = box.load()) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // Waiting while dispatching lets messages that the box's thread sends to the UI thread, such
    // as those re-enabling the owner, be answered; a plain wait could leave both threads waiting
    // on each other.
    waitDispatching(finished);
    worker.join();
    CloseHandle(finished);
}

LRESULT CALLBACK Win32Overlay::watchActivation(int code, WPARAM wParam, LPARAM lParam) {
    Win32Overlay* overlay = overlayOfThread;
    // Only the first activation is recorded; later windows activated on this thread do not replace
    // it.
    if (code == HCBT_ACTIVATE && overlay != nullptr && overlay->box.load() == nullptr) {
        HWND window = reinterpret_cast<HWND>(wParam);
        overlay->box.store(window);
        if (overlay->abandoned.load()) {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                    bool warning) {
    MessageBoxW(owner, text.c_str(), caption.c_str(),
                MB_OK | MB_SETFOREGROUND | (warning ? MB_ICONWARNING : 0));
}

std::optional<std::filesystem::path> chooseFolder(HWND owner, const std::wstring& title) {
    // The worker thread is new, so COM is set up here for the chooser; when this call fails it is
    // not undone at the end.
    const HRESULT initialised =
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::filesystem::path> chosen;
    {
        Released<IFileOpenDialog> dialog;
        // Reset on failure so that Released never calls Release on whatever value the failed call
        // left behind.
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&dialog.object)))) {
            dialog.object = nullptr;
        }
        FILEOPENDIALOGOPTIONS options = 0;
        Released<IShellItem> item;
        PWSTR path = nullptr;
        // Each step runs only if the one before it succeeded; a cancelled Show returns an error
        // HRESULT rather than S_OK, so the chain stops and nothing is chosen.
        if (dialog.object != nullptr && SUCCEEDED(dialog.object->GetOptions(&options)) &&
            SUCCEEDED(dialog.object->SetOptions(options | FOS_PICKFOLDERS |
                                                FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST)) &&
            SUCCEEDED(dialog.object->SetTitle(title.c_str())) &&
            dialog.object->Show(owner) == S_OK &&
            SUCCEEDED(dialog.object->GetResult(&item.object)) &&
            SUCCEEDED(item.object->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            std::error_code error;
            const std::filesystem::path folder(path);
            // A returned path that is not an existing directory gives nothing; filesystem errors
            // go into `error` rather than being thrown.
            if (std::filesystem::is_directory(folder, error)) {
                chosen = std::filesystem::absolute(folder, error).lexically_normal();
            }
            // The shell allocated the string with the COM task allocator, so it is freed with that
            // allocator.
            CoTaskMemFree(path);
        }
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return chosen;
}
