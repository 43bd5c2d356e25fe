// A message box or the folder dialog, run on a thread of its own. MessageBoxW
// and IFileDialog::Show run modal loops of their own that know nothing of the
// UI thread's queue: run on the UI thread they would keep a thread that hands
// work over waiting until the user answers, and one that waits for such a
// thread (the engine's) could never end. On their own thread they leave the
// UI thread's loop running; their owner window is disabled as for any modal
// box, and its messages go on being handled by the UI thread. Internal to the
// Win32 front-end.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class Win32Overlay {
  public:
    // Runs `show` on the overlay's thread with `owner` (nullptr: none), then
    // posts `endedMessage` with `id` as its lParam to `notify`, which belongs
    // to the UI thread. UI thread.
    Win32Overlay(HWND owner, HWND notify, UINT endedMessage, LPARAM id,
                 std::function<void(HWND owner)> show);
    // Closes the box if it is still open (a message box is acknowledged, a
    // folder question cancelled) and waits for its thread, handling the UI
    // thread's messages meanwhile. UI thread.
    ~Win32Overlay();
    Win32Overlay(const Win32Overlay&) = delete;
    Win32Overlay& operator=(const Win32Overlay&) = delete;

    LPARAM id() const { return overlayId; }
    // The box's window once it exists, else nullptr; for tests. Any thread.
    HWND boxWindow() const { return box.load(); }

  private:
    static LRESULT CALLBACK watchActivation(int code, WPARAM wParam, LPARAM lParam);

    const LPARAM overlayId;
    std::atomic<HWND> box{nullptr};
    std::atomic<bool> abandoned{false};
    HANDLE finished = nullptr;
    std::thread worker;
};

// Shows `text` with a single OK button, as plain text; blocks until answered.
// The overlay's thread.
void showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                    bool warning);
// Asks for a folder with the system's folder chooser; blocks until answered.
// An existing folder as an absolute path, or nothing when cancelled or when
// the chooser cannot be shown. The overlay's thread.
std::optional<std::filesystem::path> chooseFolder(HWND owner, const std::wstring& title);
