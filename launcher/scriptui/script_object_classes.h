// The classes through which scripts work with the windows of loaded packages
// and their controls. Internal to launcher/scriptui/; the methods are
// documented for skin authors in data/xar/README.md. UI thread.
#pragma once

#include "scriptui/xl_runtime.h"

// A window object holds its LayoutWindow, a control object its Control.
inline constexpr char kWindowClass[] = "ScriptUi.Window";
inline constexpr char kControlClass[] = "ScriptUi.Control";

// Registers both classes with the environment. Returns XLLRT_RegisterClass's result.
int registerScriptObjectClasses(XLLRTEnvironment* environment);
