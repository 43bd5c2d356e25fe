// The package loader of the script UI layer. A package is a folder
// "<search folder>/<name>" holding "layout/layout.xml", which describes its
// windows and names the Lua functions their controls call (the format is in
// data/xar/README.md). Folder and file names are matched ignoring letter case.
// UI thread only; the first call of XLUE_InitLoader fixes the thread.
#pragma once

// Creates the default environment with its runtime (a Lua 5.4 state with the
// standard libraries and the lookup function GetGlobalObject) and the window
// and control classes. The argument is not used and should be null. A second
// call keeps what exists. Returns 0.
int XLUE_InitLoader(void* reserved);

// Adds a folder in which packages are looked for, after those added before.
// Returns 0; 1 for a null or empty path.
int XLUE_AddXARSearchPath(const wchar_t* folder);

// Loads the package `name` (UTF-8) from the first search folder that has it:
// reads its layout, builds every window, registers each as the global object
// "<package>.<window>" (the package folder's name as it is on disk), runs the window's load
// function, and opens the window on the desktop when the graphic library shows windows. A package
// that is already loaded is not loaded again. Returns 0 when the package is loaded; 1 before
// XLUE_InitLoader, 2 when no search folder has the package, 3 when its layout is missing or invalid
// (the reason goes to the debug output).
int XLUE_LoadXAR(const char* name);

// Ends the layer: closes the windows of loaded packages on the current
// desktop, closes the Lua state (so finalisers of script-held objects run),
// and forgets packages, search folders, registrations and the graphic
// settings. Must not be called from inside a script call. Afterwards the
// layer can be started again. Mostly for tests: the launcher keeps the layer
// for the life of the process.
void XLUE_UninitLoader();
