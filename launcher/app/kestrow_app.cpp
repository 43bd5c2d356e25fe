#include "app/kestrow_app.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/controller_window.h"
#include "crash/crash_handlers.h"
#include "norvcore/norv_api.h"
#include "platform/desktop.h"
#include "platform/front_end_factory.h"
#include "platform/ui_thread.h"
#include "platform/utf8_text.h"
#include "platform/window_system.h"
#include "settings/settings_reader.h"

CKestrowApp::CKestrowApp(std::vector<std::wstring> arguments) : arguments(std::move(arguments)) {
    InstallCrashHandlers();
    ReadSettings();
    PublishCrashReportSettings(*theSettings);
}

bool CKestrowApp::InitInstance() {
    // The front-end stands for what a Windows program sets up here (common
    // controls, visual and shell managers, a registry key): nothing else is
    // needed before the window runs.
    UiThread ui;
    std::unique_ptr<FrontEnd> frontEnd;
    try {
        frontEnd = makeFrontEnd(ui);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kestrow: %s\n", failure.what());
        status = 2;
        return false;
    }
    // A branded launcher lives in /opt/ID and installs /usr/share/applications/ID.desktop:
    // the program folder's name is its desktop entry.
    frontEnd->setDesktopEntry(
        std::filesystem::path(utf8FromWide(NorvAPI::GetAppPath())).filename().string());
    WindowSystem windows(ui, *frontEnd);
    Desktop desktop(windows);
    status = RunControllerWindow(ui, windows, arguments);
    return false;
}
