/*
 * Holds a window model's state and reports each real change to one observer as a WindowChange with
 * a null control, so a setter given an unchanged value stays silent. Controls are owned in
 * insertion order and found by a linear search. Close requests go to the owner's handler, or else
 * end the modal loop with code 0.
 */
#include "platform/window.h"

#include <cassert>

using Property = WindowChange::Property;

Window::Window(std::wstring title)
    : owner(std::this_thread::get_id()), titleText(std::move(title)) {}

void Window::setTitle(std::wstring text) {
    // Comparing first means that setting the same title twice sends no change to the window
    // system.
    if (text == titleText) {
        return;
    }
    titleText = std::move(text);
    changed({nullptr, Property::Title});
}

void Window::setBounds(const WindowBounds& bounds) {
    if (bounds == box) {
        return;
    }
    box = bounds;
    changed({nullptr, Property::Bounds});
}

// Either axis alone is enough: left 10000 with top 0 is off screen, while left 9998 with top 9998
// is not.
bool Window::isOffScreen() const { return box.left >= kOffScreen || box.top >= kOffScreen; }

void Window::setStyle(WindowStyle style) {
    if (style == windowStyle) {
        return;
    }
    windowStyle = style;
    changed({nullptr, Property::Style});
}

Control& Window::addControl(ControlKind kind, int id, std::string name, std::wstring caption) {
    assertUiThread();
    children.push_back(
        std::make_unique<Control>(*this, kind, id, std::move(name), std::move(caption)));
    return *children.back();
}

Control* Window::control(int id) const {
    for (const auto& child : children) {
        if (child->id() == id) {
            return child.get();
        }
    }
    return nullptr;
}

Control* Window::control(std::string_view name) const {
    for (const auto& child : children) {
        if (child->name() == name) {
            return child.get();
        }
    }
    return nullptr;
}

void Window::requestClose() {
    assertUiThread();
    // The handler is copied before it runs, so a handler that replaces itself through
    // onCloseRequest does not destroy the function being executed.
    if (auto handler = closeHandler) {
        handler();
    } else {
        end(0);
    }
}

void Window::end(int endCode) {
    assertUiThread();
    hasEnded = true;
    code = endCode;
}

void Window::setObserver(std::function<void(const WindowChange&)> newObserver) {
    observer = std::move(newObserver);
}

void Window::changed(const WindowChange& change) {
    assertUiThread();
    if (observer) {
        observer(change);
    }
}

void Window::assertUiThread() const { assert(std::this_thread::get_id() == owner); }
