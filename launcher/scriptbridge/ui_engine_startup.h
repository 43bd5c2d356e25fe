// Starting the script window: the script UI layer, the host object, the user
// scripts' start-up functions and the layout package, in that order (see
// ScriptWindowEngine). UI thread only; the engine is started once and kept for
// the life of the process.
#pragma once

#include <string>

#include "norvcore/norv_api.h"

// Starts the graphic library (showing windows) and the package loader.
// Always true.
bool InitUiEngine();
// Registers the host class ZIRadezuvuObject and its factory
// "ZIRadezuvu.Object.Factory" when the default environment exists, then runs
// LoadUserScripts.
void RegisterHostObject(const std::wstring& programFolder = NorvAPI::GetAppPath());
// Runs RegisterObject of every *.lua file (the extension in any case) of the
// user script folder, in the order the file system lists them; files without
// that function are skipped silently. A function that fails to prepare or run
// shows the error box, and the next file follows once it was acknowledged.
void LoadUserScripts(const std::wstring& programFolder = NorvAPI::GetAppPath());
// Loads the package "Kestrow" from the package search folder, which shows its
// window. True when it loaded.
bool LoadLayoutPackage(const std::wstring& programFolder = NorvAPI::GetAppPath());
