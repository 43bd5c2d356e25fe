/*
 * Turns each launcher operation into a call of the script function with the same name, with its
 * values wrapped as ScriptArgs: texts as "string" arguments, and numbers and flags as "number"
 * arguments. Almost every operation goes through guardedCall, which stops when the settings are
 * gone or testing is set. call itself stops only when no ScriptFunctions is attached.
 */
#include "scriptbridge/script_calls.h"

#include "settings/launcher_settings.h"

ScriptArg TextArg(std::wstring text) {
    ScriptArg arg;
    arg.type = L"string";
    arg.text = std::move(text);
    return arg;
}

ScriptArg NumberArg(double number) {
    ScriptArg arg;
    arg.type = L"number";
    arg.number = number;
    return arg;
}

void ScriptCalls::SetSpaceInNeed(const std::wstring& text) {
    guardedCall("SetSpaceInNeed", {TextArg(text)});
}

void ScriptCalls::SetSaveLocation(const std::wstring& folder) {
    guardedCall("SetSaveLocation", {TextArg(folder)});
}

void ScriptCalls::SetProgressTotal(double total) {
    guardedCall("SetProgressTotal", {NumberArg(total)});
}

void ScriptCalls::SetProgressPosition(double position) {
    guardedCall("SetProgressPosition", {NumberArg(position)});
}

void ScriptCalls::SetProgressInformation(const std::wstring& text) {
    guardedCall("SetProgressInformation", {TextArg(text)});
}

void ScriptCalls::EnableButton(const std::wstring& name, bool enable) {
    // A flag goes out as the number 1 or 0; for example, enable false gives {name, 0}.
    guardedCall("EnableButton", {TextArg(name), NumberArg(enable ? 1 : 0)});
}

void ScriptCalls::ShowButton(const std::wstring& name, bool show) {
    guardedCall("ShowButton", {TextArg(name), NumberArg(show ? 1 : 0)});
}

void ScriptCalls::SetSpaceNotEnough() {
    // The guard is checked here rather than through guardedCall, so in testing neither the script
    // function nor the disabling of the Start button runs.
    if (theSettings == nullptr || theSettings->testing) return;
    call("SetSpaceNotEnough", {});
    EnableButton(L"ButtonStart", false);
}

void ScriptCalls::SetFilesystemError() {
    if (theSettings == nullptr || theSettings->testing) return;
    call("SetFilesystemError", {});
    EnableButton(L"ButtonStart", false);
}

void ScriptCalls::SetSoftwareInfo(const std::wstring& name, const std::wstring& id) {
    guardedCall("SetSoftwareInfo", {TextArg(name), TextArg(id)});
}

// It is unguarded, so it reaches the script even while testing, as long as something is attached.
void ScriptCalls::BringToFront() { call("BringToFront", {}); }

void ScriptCalls::SetStage(const std::wstring& text) { guardedCall("SetStage", {TextArg(text)}); }

void ScriptCalls::SetTimeLeft(const std::wstring& text) {
    guardedCall("SetTimeLeft", {TextArg(text)});
}

void ScriptCalls::SetTitle(const std::wstring& text) { guardedCall("SetTitle", {TextArg(text)}); }

void ScriptCalls::guardedCall(const char* name, const ScriptArgList& args) {
    if (theSettings == nullptr || theSettings->testing) return;
    call(name, args);
}

void ScriptCalls::call(const char* name, const ScriptArgList& args) {
    if (target != nullptr) target->CallScriptFunction(name, args);
}
