#include "settings/launcher_settings.h"

#include <memory>

namespace {
// Owns the record, so that a record nobody destroyed is freed at exit.
std::unique_ptr<LauncherSettings> settingsRecord;
}  // namespace

LauncherSettings* theSettings = nullptr;
std::wstring reportLogId;
std::wstring reportComputerName;
CKestrowDlg* theDialog = nullptr;

void CreateLauncherSettings() {
    settingsRecord = std::make_unique<LauncherSettings>();
    theSettings = settingsRecord.get();
}

void DestroyLauncherSettings() {
    theSettings = nullptr;
    settingsRecord.reset();
}
