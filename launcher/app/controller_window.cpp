#include "app/controller_window.h"

#include "app/fixed_messages.h"
#include "app/launcher_settings.h"

// Until the download controller takes this window over, it does the first
// check of the controller's start-up (the settings must have loaded) and
// otherwise stays empty until a close request ends it.
void RunControllerWindow(UiThread& ui, WindowSystem& windows) {
    Window window(L"Kestrow");
    windows.runModal(window, [&] {
        if (theSettings->configLoaded) return;
        windows.messageBox(kSettingsNotLoaded, kErrorCaption, MessageBoxIcon::Warning);
        ui.quit();
    });
}
