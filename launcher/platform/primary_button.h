// Which control the keyboard focus goes to when a window appears, and again
// whenever that changes: the same answer in every front-end. UI thread.
#pragma once

#include "platform/window.h"

// The first primary control that is visible and enabled. A window that marks
// no control primary (an older skin) gets its first visible, enabled push
// button instead, never a field. nullptr when there is none: the focus then
// stays where it is.
Control* primaryButton(const Window& window);
