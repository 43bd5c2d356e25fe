// The desktop front-end lives in a module of its own beside the program, so
// that the program itself needs no Qt, X or GL library and runs its terminal
// and lines front-ends where none is installed. This is all that the program
// and the module share: the module's file name and its one entry point.
#pragma once

#include "platform/front_end.h"
#include "platform/ui_thread.h"

// The module's file in the program folder.
#ifdef _WIN32
inline constexpr const wchar_t kDesktopModuleFile[] = L"kestrow-desktop.dll";
#else
inline constexpr const char kDesktopModuleFile[] = "libkestrow-desktop.so";
#endif
// The name under which the module exports its OpenDesktopFrontEnd.
inline constexpr const char kOpenDesktopFrontEndName[] = "kestrowOpenDesktopFrontEnd";

// Makes the desktop front-end on `ui` (interrupt and terminate ask to close)
// when a display can be opened (`platformCounts` as in the module's display
// probe: a platform named by QT_QPA_PLATFORM counts too), else returns nullptr.
// The caller owns the result. Throws what the front-end's constructor throws.
// UI thread, before the program starts threads of its own (the probe forks).
extern "C" {
using OpenDesktopFrontEnd = FrontEnd* (*)(UiThread& ui, bool platformCounts);
}
