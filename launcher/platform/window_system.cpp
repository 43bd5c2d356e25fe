/*
 * Keeps the open windows as a stack of pointers with the newest last, and the modal runs as a
 * second stack. Each open, close, raise and window bounds change chooses the user's window again,
 * and the front-end hears of it only when the choice or its on-screen state differs. Changes reach
 * the front-end through the observer each open window gets, and only those of the user's window
 * while it is on screen. Modal runs, message boxes and folder dialogs all spin the UI thread's
 * loop until a flag set by the window or by the front-end's callback turns true.
 */
#include "platform/window_system.h"

#include <algorithm>
#include <cassert>

WindowSystem::WindowSystem(UiThread& uiThread, FrontEnd& shownBy)
    : ui(uiThread), frontEnd(shownBy) {}

WindowSystem::~WindowSystem() {
    // Clearing each observer keeps windows that outlive this object from calling back into it
    // through the lambda that captures this.
    for (Window* window : openWindows) {
        window->setObserver({});
    }
    if (userWindow != nullptr) {
        frontEnd.userWindowChanged(nullptr, false);  // it must not keep a window it cannot follow
    }
}

void WindowSystem::open(Window& window) {
    assert(ui.isUiThread());
    // Opening a window twice leaves its place in the stack and its observer as they are.
    if (std::find(openWindows.begin(), openWindows.end(), &window) != openWindows.end()) {
        return;
    }
    openWindows.push_back(&window);
    window.setObserver(
        [this, &window](const WindowChange& change) { windowChanged(window, change); });
    chooseUserWindow();
}

void WindowSystem::close(Window& window) {
    assert(ui.isUiThread());
    auto found = std::find(openWindows.begin(), openWindows.end(), &window);
    if (found == openWindows.end()) {
        return;
    }
    openWindows.erase(found);
    window.setObserver({});
    chooseUserWindow();
}

void WindowSystem::raise(Window& window) {
    assert(ui.isUiThread());
    auto found = std::find(openWindows.begin(), openWindows.end(), &window);
    if (found == openWindows.end()) {
        return;
    }
    openWindows.erase(found);
    openWindows.push_back(&window);
    chooseUserWindow();
}

std::optional<int> WindowSystem::runModal(Window& window, const std::function<void()>& onShown) {
    assert(ui.isUiThread());
    // Only the outermost run switches hand-overs on, so a nested run leaves the outer run's
    // setting untouched.
    if (modalWindows.empty()) {
        ui.acceptHandOvers();
    }
    // Without this, a code left by an earlier end() would count as this run's end before its loop
    // starts.
    window.resetEnd();
    // The window is pushed before open, so that with nothing on screen chooseUserWindow already
    // picks it as the receiver of close requests.
    modalWindows.push_back(&window);
    open(window);
    if (onShown) {
        onShown();
    }
    const UiThread::LoopEnd end = ui.runUntil([&window] { return window.ended(); });
    modalWindows.pop_back();
    close(window);
    if (modalWindows.empty()) {
        ui.refuseHandOvers();
        // The quit has ended the outermost loop: it is used up.
        ui.clearQuit();
    }
    if (end == UiThread::LoopEnd::Quit) {
        return std::nullopt;
    }
    return window.endCode();
}

void WindowSystem::messageBox(const std::wstring& text, const std::wstring& caption,
                              MessageBoxIcon icon) {
    assert(ui.isUiThread());
    bool acknowledged = false;
    frontEnd.beginMessageBox({text, caption, icon}, [&acknowledged] { acknowledged = true; });
    ui.runUntil([&acknowledged] { return acknowledged; });
    frontEnd.endOverlay();
}

std::optional<std::filesystem::path> WindowSystem::browseForFolder(const std::wstring& title) {
    assert(ui.isUiThread());
    bool answered = false;
    std::optional<std::filesystem::path> chosen;
    frontEnd.beginFolderDialog(title, [&](std::optional<std::filesystem::path> folder) {
        chosen = std::move(folder);
        answered = true;
    });
    ui.runUntil([&answered] { return answered; });
    frontEnd.endOverlay();
    return chosen;
}

void WindowSystem::windowChanged(Window& window, const WindowChange& change) {
    const bool moved =
        change.control == nullptr && change.property == WindowChange::Property::Bounds;
    // Only a change of the window's own bounds can move it on or off screen, so only then is the
    // user's window chosen again.
    if (moved && chooseUserWindow()) {
        return;  // the front-end was given the new state as a whole
    }
    if (&window == userWindow && userWindowOnScreen) {
        frontEnd.userWindowUpdated(change);
    }
}

bool WindowSystem::chooseUserWindow() {
    Window* chosen = nullptr;
    bool onScreen = false;
    for (auto newest = openWindows.rbegin(); newest != openWindows.rend(); ++newest) {
        if (!(*newest)->isOffScreen()) {
            chosen = *newest;
            onScreen = true;
            break;
        }
    }
    // With nothing on screen, the user's close request still needs a receiver:
    // the window whose modal loop is running, else the newest one.
    if (chosen == nullptr && !modalWindows.empty()) {
        chosen = modalWindows.back();
    }
    if (chosen == nullptr && !openWindows.empty()) {
        chosen = openWindows.back();
    }
    if (chosen == userWindow && onScreen == userWindowOnScreen) {
        return false;
    }
    userWindow = chosen;
    userWindowOnScreen = onScreen;
    frontEnd.userWindowChanged(chosen, onScreen);
    return true;
}
