/*
 * Wraps the script UI layer's global start-up and calls, setting the host shell in the constructor
 * and clearing it in the destructor.
 */
#include "controller/script_window_engine.h"

#include "controller/host_object.h"
#include "scriptbridge/script_function_call.h"
#include "scriptbridge/ui_engine_startup.h"
#include "scriptui/xl_loader.h"

ScriptWindowEngine::ScriptWindowEngine(std::wstring folder, ShellOpen& shell)
    : programFolder(std::move(folder)) {
    SetHostShell(&shell);
}

ScriptWindowEngine::~ScriptWindowEngine() {
    XLUE_UninitLoader();
    SetHostShell(nullptr);
}

bool ScriptWindowEngine::Start() {
    // If the engine fails to start, neither the host object nor the package is set up.
    if (!InitUiEngine()) {
        return false;
    }
    RegisterHostObject(programFolder);
    return LoadLayoutPackage(programFolder);
}

void ScriptWindowEngine::CallScriptFunction(const std::string& name, const ScriptArgList& args) {
    ::CallScriptFunction(name, args, programFolder);
}
