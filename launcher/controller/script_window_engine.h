// The script window's engine as the controller uses it: the script UI layer
// started with the host object, the user scripts and the package "Kestrow"
// from the program folder, and the calls of API.lua's functions. The layer
// ends with this object, which closes the script window. UI thread only; one
// at a time.
#pragma once

#include <string>

#include "scriptbridge/script_ui_engine.h"

class ShellOpen;

class ScriptWindowEngine : public ScriptUiEngine, public ScriptFunctions {
  public:
    // The scripts' files lie below `programFolder`; the host method OpenURL
    // opens through `shell`. Both must outlive this object. The current
    // desktop (platform/desktop.h) shows the window and the error boxes.
    ScriptWindowEngine(std::wstring programFolder, ShellOpen& shell);
    // Ends the script layer: the window closes and the scripts' objects are
    // finalised. Must not run inside a script call.
    ~ScriptWindowEngine() override;
    ScriptWindowEngine(const ScriptWindowEngine&) = delete;
    ScriptWindowEngine& operator=(const ScriptWindowEngine&) = delete;

    // Starts the engine, registers the host object (running every user
    // script's RegisterObject) and loads the package. True when the package
    // loaded, so that its window is the user's window; false leaves the
    // dialog as the user's window.
    bool Start() override;
    ScriptFunctions& Functions() override { return *this; }

    void CallScriptFunction(const std::string& name, const ScriptArgList& args) override;

  private:
    const std::wstring programFolder;
};
