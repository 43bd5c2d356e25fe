// The launcher's side of the calls into the window's scripts: one operation per
// script function of API.lua that the launcher calls. The script runtime is
// reached through ScriptFunctions; until one is attached (no script window,
// or debug mode) the operations reach nothing. UI thread only.
#pragma once

#include <string>

#include "scriptbridge/script_arg.h"

// Calls a function of API.lua by name with one argument, the table built from
// `args`; its results are dropped, failures are the runtime's to show. The
// script layer provides it; tests record the calls.
class ScriptFunctions {
  public:
    virtual ~ScriptFunctions() = default;
    virtual void CallScriptFunction(const std::string& name, const ScriptArgList& args) = 0;
};

class ScriptCalls {
  public:
    // `functions` must outlive this object, or be detached with nullptr first.
    void attach(ScriptFunctions* functions) { target = functions; }

    // Every operation but BringToFront makes no call while the settings'
    // `testing` flag is set (or there are no settings any more).
    void SetSpaceInNeed(const std::wstring& text);
    void SetSaveLocation(const std::wstring& folder);
    void SetProgressTotal(double total);
    void SetProgressPosition(double position);
    void SetProgressInformation(const std::wstring& text);
    void EnableButton(const std::wstring& name, bool enable);
    void ShowButton(const std::wstring& name, bool show);
    // Then disables the script's Start button.
    void SetSpaceNotEnough();
    // Then disables the script's Start button.
    void SetFilesystemError();
    void SetSoftwareInfo(const std::wstring& name, const std::wstring& id);
    void BringToFront();

    // Additions a skin may leave out (a function API.lua lacks is skipped):
    // the stage in words ("Downloading part 2 of 4"), the time left (empty
    // while unknown) and the window title with the percentage while
    // downloading ("20% - Kestrow"), each {text}. Guarded like the others.
    void SetStage(const std::wstring& text);
    void SetTimeLeft(const std::wstring& text);
    void SetTitle(const std::wstring& text);

  private:
    // Calls the function unless `testing` forbids it.
    void guardedCall(const char* name, const ScriptArgList& args);
    void call(const char* name, const ScriptArgList& args);

    ScriptFunctions* target = nullptr;
};
