// Which key presses which control: every front-end gives a window's push buttons
// and check boxes the same keys, so that help texts and habits carry over. Any
// thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/control.h"

using Accelerators = std::map<Control*, wchar_t, std::less<>>;

// In the order given, each control gets the first letter or digit of its
// caption (as lower case) that is still free, else the first free digit from 1
// to 9; a control that finds none gets no key. `reserved` keys go to no control.
Accelerators chooseAccelerators(const std::vector<Control*>& pressables,
                                const std::wstring& reserved);

wchar_t asciiLower(wchar_t c);
