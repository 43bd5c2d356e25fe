// The user's commands: Start, Stop, Setup and the close path.
#include <cstdint>

#include "controller/kestrow_dlg.h"
#include "norvcore/norv_api.h"
#include "settings/launcher_settings.h"
#include "settings/text_keys.h"
#include "system/autostart.h"

void CKestrowDlg::Start() {
    // Starting a running queue again would restart its pipeline under the
    // running stages; the button is the controller's record of that.
    if (!startButton->enabled()) return;
    reportLogId = std::to_wstring(static_cast<uint32_t>(NorvAPI::NOW()));
    progressStartReported.clear();
    progressDoneReported.clear();
    unzipEntriesReported.clear();
    queue.start();
    timeLeft.reset();
    statusLine->setCaption(Text(text_keys::StatusKey(WAITING)));
    ShowStage(DownloadStage::Checking);
    view.enable(DownloadButton::Start, false);
    browseButton->setEnabled(false);
    view.enable(DownloadButton::Stop, true);
    ReportEvent(ReportKind::Started, 0, 0, {});
}

void CKestrowDlg::Stop() {
    queue.stop();
    statusLine->setCaption(Text(text_keys::StatusKey(CANCELED)));
    ShowStage(DownloadStage::None);
    EndDownloadTime();
    // Start and Browse come back with QUEUE_CANCEL, once the queue's threads
    // have stopped: its folder must not change while they still run.
    view.enable(DownloadButton::Stop, false);
    ReportEvent(ReportKind::Stopped, 0, 0, {});
}

void CKestrowDlg::Setup() {
    const std::wstring path = queue.unzipDir() + L"/setup.exe";
    if (!NorvAPI::FileExists(path.c_str())) {
        const std::wstring missing = Text(text_keys::ERROR_SETUP_EXE_NOT_EXIST);
        platform.windows.messageBox(missing, Text(text_keys::TITLE), MessageBoxIcon::Warning);
        ReportEvent(ReportKind::Failed, 0, 0, missing);
        return;
    }
    // Whoever can write the package's folder could have put another program
    // there since extraction; the file is opened once, checked, and that very
    // file is run.
    const int program = queue.openExtractedFile(path);
    if (program < 0) {
        const std::wstring changed = FillIn(Text(text_keys::ERROR_SETUP_EXE_CHANGED), path);
        platform.windows.messageBox(changed, Text(text_keys::TITLE), MessageBoxIcon::Warning);
        ReportEvent(ReportKind::Failed, 0, 0, changed);
        return;
    }
    ReportEvent(ReportKind::SetupStarted, 0, 0, path);
    platform.shell.startOpened(program, path, platform.arguments);
    Close();
}

void CKestrowDlg::Close() { window.requestClose(); }

void CKestrowDlg::OnClose() {
    // Requests that come while a message box's loop still runs after the
    // final close find nothing left to close.
    if (window.ended()) return;
    if (!startedUp) {
        closeDuringStartUp = true;
        return;
    }
    if (!closeRequested) {
        closeRequested = true;
        queue.stop();
        return;
    }
    ReportEvent(ReportKind::WindowClosed, 0, 0, {});
    relay.RemoveAllListeners();
    window.end(0);
    DestroyLauncherSettings();
}

void CKestrowDlg::ShutdownWhenDone() {
    // The launcher comes back at the next logon; its start-up removes the entry.
    EnableAutostart();
    platform.shutdown.request();
}
