// What the controller works with besides the engine: the UI thread and its
// window system, and the system services it reaches through small interfaces
// so that tests can stand in for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui_thread.h"
#include "platform/window_system.h"
#include "scriptbridge/script_ui_engine.h"
#include "system/shell_open.h"
#include "system/system_shutdown.h"
#include "system/usable_drives.h"
#include "system/volume_info.h"

// Everything referred to must outlive the controller.
struct ControllerPlatform {
    UiThread& ui;
    WindowSystem& windows;
    // The drives that can take the download.
    DriveSource& drives;
    // Free space and file system of a chosen folder.
    VolumeInfo& volumes;
    // Starts the extracted setup program.
    ShellOpen& shell;
    // Powers the machine off once the package is extracted, when asked to.
    SystemShutdown& shutdown;
    // The folder of uitexts.xml: the program folder.
    std::wstring programFolder;
    // Writes one setting into config.xml (NorvAPI::SaveConfig); its result is
    // not looked at.
    std::function<bool(const std::wstring& key, const std::wstring& value)> saveConfig;
    // The script window's engine; nullptr when there is none, and the dialog
    // is then the user's window.
    ScriptUiEngine* scriptEngine = nullptr;
    // The launcher's own command-line arguments, passed on to setup.
    std::vector<std::wstring> arguments;
};
