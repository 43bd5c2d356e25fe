// Which control the keyboard focus goes to when a window appears, and again
// whenever that changes: the same answer in every front-end. UI thread.
#pragma once

#include "platform/window.h"

// The first primary control that is visible and enabled. A window that marks
// no control primary (an older skin) gets its first visible, enabled push
// button instead, never a field. nullptr when there is none: the focus then
// stays where it is.
Control* primaryButton(const Window& window);

// Where the focus goes when `gone` can no longer take it (disabled or hidden,
// as Download is once pressed): the next visible, enabled button or check box
// after it in the window's order, wrapping round; nullptr when there is none.
// So Enter after Download reaches Stop, not the button that closes.
Control* nextPressable(const Window& window, const Control& gone);
