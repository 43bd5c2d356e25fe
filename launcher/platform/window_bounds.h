// A rectangle in window units (roughly pixels): a window's place on the screen or
// a control's place in its window.
#pragma once

struct WindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowBounds&) const = default;
};
