/*
 * Creates the system service objects and the script window engine, bundles them with the UI
 * thread, window system, program folder, config saver and arguments into a ControllerPlatform, and
 * runs the controller dialog modally. The locals are destroyed in reverse order, so every service
 * outlives the dialog that refers to it.
 */
#include "app/controller_window.h"

#include "controller/kestrow_dlg.h"
#include "controller/script_window_engine.h"
#include "norvcore/norv_api.h"

int RunControllerWindow(UiThread& ui, WindowSystem& windows,
                        const std::vector<std::wstring>& arguments) {
    // The platform only holds references to these objects, so they must live until the dialog is
    // gone; being declared first, they are destroyed last.
    const auto drives = makeSystemDriveSource();
    const auto volumes = makeSystemVolumeInfo();
    const auto shell = makeSystemShellOpen();
    const auto shutdown = makeSystemShutdown();
    // Outlives the controller, so that the script window goes only after it.
    ScriptWindowEngine scriptEngine(NorvAPI::GetAppPath(), *shell);
    ControllerPlatform platform{ui,
                                windows,
                                *drives,
                                *volumes,
                                *shell,
                                *shutdown,
                                NorvAPI::GetAppPath(),
                                &NorvAPI::SaveConfig,
                                &scriptEngine,
                                arguments};
    CKestrowDlg dialog(platform);
    // Returns only once the window has ended, after which its exit status is read.
    dialog.DoModal();
    return dialog.ExitStatus();
}
