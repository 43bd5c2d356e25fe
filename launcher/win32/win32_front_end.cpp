/*
 * Runs the Win32 desktop front-end on the UI thread. State owns COM, a hidden host window, the
 * notification icon and the view of the current Window. Window procedures and host messages never
 * act at once: they queue actions in pending, and the UiThread's loop runs one per dispatchNext
 * call. Message boxes and the folder chooser run as overlays that post kOverlayEndedMessage with
 * their id to the host when done, which queues their answer. A new window's view is built at once
 * but mapped only in beforeWait.
 */
#include "win32/win32_front_end.h"

#include <commctrl.h>
#include <objbase.h>

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "win32/win32_overlay.h"
#include "win32/win32_shell_notices.h"
#include "win32/win32_ui_blocker.h"
#include "win32/win32_window_view.h"

namespace {

// Messages to the front-end's hidden window.
constexpr UINT kOverlayEndedMessage = WM_APP + 20;
// The shell notices post the icon's events to the host with this message; the low word of lParam
// names the event.
constexpr UINT kNotifyIconMessage = WM_APP + 21;

constexpr wchar_t kHostClass[] = L"KestrowFrontEndHost";

// A message box or the folder chooser, from its start to the end of its loop.
// Its callback is emptied once answered.
struct Overlay {
    // Resetting it closes the box or chooser, which handles messages while it goes.
    std::unique_ptr<Win32Overlay> running;
    // Only one of acknowledged (message box) and answered (folder chooser) is set; overlayEnded
    // calls whichever is set once and empties it, so a second end message does nothing.
    std::function<void()> acknowledged;
    FolderAnswer answered;
    // Written by the overlay's thread before it posts its end, read after.
    std::shared_ptr<std::optional<std::filesystem::path>> folder;
};

}  // namespace

struct Win32FrontEnd::State {
    State(UiThread& uiThread, Win32FrontEnd& owner) : ui(uiThread), frontEnd(owner) {
        // Only a successful call is paired with CoUninitialize in the destructor.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialised = SUCCEEDED(com);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                           ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW hostClass{};
        hostClass.cbSize = sizeof hostClass;
        hostClass.lpfnWndProc = &State::hostProcedure;
        hostClass.hInstance = GetModuleHandleW(nullptr);
        hostClass.lpszClassName = kHostClass;
        RegisterClassExW(&hostClass);  // fails harmlessly when registered already
        // A hidden top-level window rather than a message-only one: the
        // shell posts the notification icon's clicks to it.
        host = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        if (host == nullptr) {
            throw std::runtime_error("the window front-end cannot start: Windows error " +
                                     std::to_string(GetLastError()));
        }
        // hostProcedure finds this State through the window's user data; messages that arrive
        // before this line see nullptr and go to DefWindowProcW.
        SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        notices = std::make_unique<Win32ShellNotices>(host, kNotifyIconMessage);
    }

    ~State() {
        // Overlays go first, while the view that owns them and the host they post to still exist;
        // the host is destroyed last before COM.
        overlays.clear();
        view.reset();
        notices.reset();
        DestroyWindow(host);
        if (comInitialised) {
            CoUninitialize();
        }
    }

    UiThread& ui;
    Win32FrontEnd& frontEnd;
    bool comInitialised = false;
    HWND host = nullptr;
    Win32UiBlocker blocker;
    std::unique_ptr<Win32ShellNotices> notices;
    // The shown model, not owned; queued actions compare against it to skip those meant for a
    // window that has been replaced.
    Window* window = nullptr;
    bool shown = false;
    std::unique_ptr<Win32WindowView> view;
    // What the user did, with the window it was done to (nullptr: an
    // overlay's answer, which no change of window may drop).
    struct Action {
        const Window* target = nullptr;
        std::function<void()> run;
    };
    std::deque<Action> pending;
    std::vector<Overlay> overlays;
    // Ids start at 1 and only grow, so each end message names one overlay.
    LPARAM nextOverlayId = 1;

    // Window procedures only queue what the user did; the loop runs it.
    void later(const Window* target, std::function<void()> action) {
        pending.push_back({target, std::move(action)});
    }

    // The window goes: what the user did to it is not done to another.
    void forget(const Window* gone) {
        if (gone != nullptr) {
            // Only actions for the gone window are erased; overlay answers (target nullptr) stay
            // queued.
            std::erase_if(pending, [gone](const Action& action) { return action.target == gone; });
        }
        view.reset();
    }

    void build(Window& model) {
        Win32WindowView::Callbacks callbacks;
        // The queued click checks window == &model again, since the window may change between
        // queueing and running; when click() returns false and the view still exists, the control
        // is resynced from the model.
        callbacks.pressed = [this, &model](Control& control) {
            later(&model, [this, &model, &control] {
                if (window == &model && !control.click() && view) {
                    view->resync(control);
                }
            });
        };
        callbacks.closeRequested = [this, &model] {
            later(&model, [this, &model] {
                if (window == &model) {
                    model.requestClose();
                }
            });
        };
        view = std::make_unique<Win32WindowView>(model, std::move(callbacks),
                                                 frontEnd.captionKeyHints());
    }

    // Overlays are owned by the shown window's handle, else by no window, so a box can appear
    // while nothing is on screen.
    HWND overlayOwner() const { return shown && view ? view->handle() : nullptr; }

    // An unknown id, such as one whose overlay endOverlay already removed, does nothing.
    void overlayEnded(LPARAM id) {
        for (Overlay& overlay : overlays) {
            if (overlay.running->id() != id) {
                continue;
            }
            if (overlay.acknowledged) {
                // std::exchange empties the callback before calling it, so it cannot run twice
                // even if it ends or starts overlays.
                std::exchange(overlay.acknowledged, nullptr)();
            } else if (overlay.answered) {
                std::exchange(overlay.answered, nullptr)(*overlay.folder);
            }
            return;
        }
    }

    void bringForward() {
        // Does nothing unless the view exists, is meant to be shown and is mapped.
        if (!view || !shown || !view->visible()) {
            return;
        }
        HWND shownWindow = view->handle();
        if (IsIconic(shownWindow)) {
            ShowWindow(shownWindow, SW_RESTORE);
        }
        SetForegroundWindow(shownWindow);
    }

    static LRESULT CALLBACK hostProcedure(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(host, GWLP_USERDATA));
        if (self != nullptr && message == kOverlayEndedMessage) {
            // lParam carries the overlay's id; target nullptr keeps the answer across a change of
            // window.
            self->later(nullptr, [self, lParam] { self->overlayEnded(lParam); });
            return 0;
        }
        if (self != nullptr && message == kNotifyIconMessage) {
            // A click, keyboard selection or balloon click brings the window forward and removes
            // the icon; a balloon timeout only removes the icon.
            switch (LOWORD(lParam)) {
                case NIN_BALLOONUSERCLICK:
                case NIN_SELECT:
                case NIN_KEYSELECT:
                    self->later(nullptr, [self] {
                        self->bringForward();
                        self->notices->removeIcon();
                    });
                    break;
                case NIN_BALLOONTIMEOUT:
                    self->later(nullptr, [self] { self->notices->removeIcon(); });
                    break;
                default:
                    break;
            }
            return 0;
        }
        return DefWindowProcW(host, message, wParam, lParam);
    }
};

Win32FrontEnd::Win32FrontEnd(UiThread& ui) : state(std::make_unique<State>(ui, *this)) {
    // Registered once State exists, and removed in the destructor before State is destroyed.
    ui.setBlocker(&state->blocker);
    ui.addEventSource(this);
}

Win32FrontEnd::~Win32FrontEnd() {
    state->ui.removeEventSource(this);
    state->ui.setBlocker(nullptr);
}

void Win32FrontEnd::userWindowChanged(Window* newWindow, bool onScreen) {
    if (newWindow != state->window) {
        // The old window's pending actions are dropped and its view destroyed before the new view
        // is built.
        state->forget(state->window);
        state->window = newWindow;
        if (newWindow != nullptr) {
            state->build(*newWindow);
        }
    }
    state->shown = newWindow != nullptr && onScreen;
    // Hiding happens at once; showing waits for beforeWait.
    if (state->view && !state->shown) {
        state->view->hide();
    }
}

void Win32FrontEnd::beforeWait() {
    // Mapped only once the loop has nothing left to do: a window that another
    // replaces at once (the dialog under the script window at start-up) never
    // flashes on the screen.
    if (state->view && state->shown && !state->view->visible()) {
        state->view->show();
    }
}

void Win32FrontEnd::userWindowUpdated(const WindowChange& change) {
    if (state->view) {
        state->view->update(change);
    }
}

void Win32FrontEnd::beginMessageBox(const MessageBoxText& box,
                                    std::function<void()> acknowledged) {
    // The id is taken before the overlay starts, so its end message can be matched in
    // overlayEnded.
    const LPARAM id = state->nextOverlayId++;
    const bool warning = box.icon == MessageBoxIcon::Warning;
    auto running = std::make_unique<Win32Overlay>(
        state->overlayOwner(), state->host, kOverlayEndedMessage, id,
        [text = box.text, caption = box.caption, warning](HWND owner) {
            showMessageBox(owner, text, caption, warning);
        });
    state->overlays.push_back({std::move(running), std::move(acknowledged), nullptr, nullptr});
}

void Win32FrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    const LPARAM id = state->nextOverlayId++;
    // Shared between the overlay's thread, which writes the choice, and the Overlay entry, from
    // which overlayEnded reads it.
    auto folder = std::make_shared<std::optional<std::filesystem::path>>();
    auto running = std::make_unique<Win32Overlay>(
        state->overlayOwner(), state->host, kOverlayEndedMessage, id,
        [title, folder](HWND owner) { *folder = chooseFolder(owner, title); });
    state->overlays.push_back({std::move(running), nullptr, std::move(answered), folder});
}

void Win32FrontEnd::endOverlay() {
    // With no overlay this does nothing; otherwise only the most recent one ends.
    if (state->overlays.empty()) {
        return;
    }
    // Moved out first: closing it handles messages, which may queue more.
    Overlay ended = std::move(state->overlays.back());
    state->overlays.pop_back();
    // Once removed, a later end message for its id finds nothing, so its callbacks are never run.
    ended.running.reset();
}

ScreenMetrics Win32FrontEnd::screen() const {
    // The primary monitor is the one that holds the point (0, 0).
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(primary, &info)) {
        return FrontEnd::screen();
    }
    const int dpi = static_cast<int>(GetDpiForSystem());
    // Pixels become 96-dpi units: at 144 dpi, 1920 pixels give MulDiv(1920, 96, 144) = 1280.
    auto units = [dpi](LONG pixels) { return MulDiv(pixels, USER_DEFAULT_SCREEN_DPI, dpi); };
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenMetrics metrics;
    metrics.width = units(info.rcMonitor.right - info.rcMonitor.left);
    metrics.height = units(info.rcMonitor.bottom - info.rcMonitor.top);
    metrics.workArea = {units(info.rcWork.left), units(info.rcWork.top),
                        units(info.rcWork.right - info.rcWork.left),
                        units(info.rcWork.bottom - info.rcWork.top)};
    // The pointer is scaled by the same factor, so it shares the monitor's coordinates.
    metrics.pointerX = units(pointer.x);
    metrics.pointerY = units(pointer.y);
    return metrics;
}

void Win32FrontEnd::bringForward() { state->bringForward(); }

void Win32FrontEnd::notify(const std::wstring& summary, const std::wstring& body) {
    Win32WindowView* view = shownView();
    // No balloon while the shown window is already in the foreground.
    if (view != nullptr && GetForegroundWindow() == view->handle()) {
        return;
    }
    state->notices->notify(summary, body);
}

void Win32FrontEnd::showTaskbarProgress(std::optional<double> fraction) {
    // Progress attaches to the view's handle even while the view is hidden; nullptr without a
    // view.
    state->notices->showProgress(state->view ? state->view->handle() : nullptr, fraction);
}

bool Win32FrontEnd::dispatchNext() {
    if (state->pending.empty()) {
        return false;
    }
    // Moved out and popped before it runs, because running it may queue more actions or erase from
    // pending.
    auto action = std::move(state->pending.front().run);
    state->pending.pop_front();
    action();
    return true;
}

Win32WindowView* Win32FrontEnd::shownView() const {
    // nullptr while the window is not meant to be on screen, even when its view exists.
    return state->shown ? state->view.get() : nullptr;
}

HWND Win32FrontEnd::overlayWindow() const {
    // The box window of the most recent overlay, the one endOverlay would end.
    return state->overlays.empty() ? nullptr : state->overlays.back().running->boxWindow();
}
