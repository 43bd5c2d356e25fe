#include "app/controller_window.h"

#include "controller/kestrow_dlg.h"
#include "norvcore/norv_api.h"

void RunControllerWindow(UiThread& ui, WindowSystem& windows,
                         const std::vector<std::wstring>& arguments) {
    const auto drives = makeSystemDriveSource();
    const auto volumes = makeSystemVolumeInfo();
    const auto shell = makeSystemShellOpen();
    const auto shutdown = makeSystemShutdown();
    ControllerPlatform platform{ui,
                                windows,
                                *drives,
                                *volumes,
                                *shell,
                                *shutdown,
                                NorvAPI::GetAppPath(),
                                &NorvAPI::SaveConfig,
                                nullptr,
                                arguments};
    CKestrowDlg dialog(platform);
    dialog.DoModal();
}
