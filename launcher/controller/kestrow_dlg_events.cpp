// The queue's events on the window: each handler first hands an event from the
// engine over to the UI thread (HandOver), and does its work when the relay
// brings it back there.
#include "controller/kestrow_dlg.h"
#include "controller/status_lines.h"
#include "settings/launcher_settings.h"
#include "settings/text_keys.h"

namespace {

std::wstring textOf(const wchar_t* text) { return text == nullptr ? std::wstring() : text; }

}  // namespace

void CKestrowDlg::ShowCountedStep(const std::wstring& statusKey, const NorvEventParams& params,
                                  ReportKind kind) {
    view.setStatusLine(CountedStatus(Text(statusKey), params.current + 1, params.total));
    ReportEvent(kind, static_cast<int>(params.current + 1), static_cast<int>(params.total), {});
}

void CKestrowDlg::OnQueueTesting(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(ACCESSSING), params, ReportKind::PartTested);
}

void CKestrowDlg::OnQueueProgress(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // A failing script's error box runs a nested loop in which the window may
    // close for good, settings and all: read them before any script call.
    const bool testing = theSettings->testing;
    const int count = queue.count();
    const int index = params.id - 1;
    const double overall = OverallPercent(index, count, params.percent);
    view.setProgress(overall);

    const NorvMission* mission = queue.item(index);
    const NorvMissionStatus status = mission != nullptr ? mission->getStatus() : NONE;
    const std::wstring speed = mission != nullptr ? mission->getSpeed() : std::wstring();
    const std::wstring line =
        testing ? DebugProgressLine(params.id, count, Text(text_keys::StatusKey(status)),
                                    params.percent, status == DOWNLOADING, speed)
                : ProgressLine(Text(text_keys::INFO_PROGRESS), overall, Text(text_keys::INFO_SPEED),
                               speed);
    view.setStatusLine(line);
    if (index >= 0)
        partsList->setCell(static_cast<size_t>(index), 2, OneDecimal(params.percent) + L"%");

    // At most two reports per part and Start: its first progress, its end.
    if (params.percent < 100 && progressStartReported.insert(params.id).second)
        ReportEvent(ReportKind::PartProgress, params.id, count, L"0");
    if (params.percent >= 100 && progressDoneReported.insert(params.id).second)
        ReportEvent(ReportKind::PartProgress, params.id, count, L"1");
}

void CKestrowDlg::OnQueueDownloadEnd(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    view.setStatusLine(Text(text_keys::StatusKey(DOWNLOADED)));
    view.setProgress(100);
    ReportEvent(ReportKind::Downloaded, 0, 0, {});
}

void CKestrowDlg::OnQueueCombining(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(COMBINING), params, ReportKind::PartJoined);
}

void CKestrowDlg::OnQueueClearing(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(CLEARING), params, ReportKind::PartCleared);
}

void CKestrowDlg::OnQueueUnzipping(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    const std::wstring entry = textOf(params.text);
    view.setStatusLine(UnzipStatus(Text(text_keys::StatusKey(UNZIPPING)), entry, params.percent));
    view.setProgress(100);
    view.enable(DownloadButton::Stop, false);
    view.enable(DownloadButton::Setup, false);
    if (!entry.empty() && unzipEntriesReported.emplace(entry, 1).second)
        ReportEvent(ReportKind::EntryExtracted, 0, 0, entry);
}

void CKestrowDlg::OnQueueUnzipEnd(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // Read before the script calls, as in OnQueueProgress.
    const bool shutdownWhenDone = theSettings->shutdownWhenDone;
    view.setStatusLine(Text(text_keys::StatusKey(UNZIPPED)));
    view.setProgress(100);
    view.enable(DownloadButton::Stop, false);
    view.enable(DownloadButton::Setup, true);
    view.show(DownloadButton::Stop, false);
    view.show(DownloadButton::Setup, true);
    ReportEvent(ReportKind::Extracted, 0, 0, {});
    if (shutdownWhenDone) ShutdownWhenDone();
}

void CKestrowDlg::OnQueueFail(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // The engine's failure texts are catalogue keys.
    const std::wstring reason = Text(textOf(params.error));
    view.setStatusLine(FailureStatus(Text(text_keys::StatusKey(FAILED)), reason));
    ReportEvent(ReportKind::Failed, 0, 0, reason);
}

void CKestrowDlg::OnQueueCancel(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    if (closeRequested) {
        ReportEvent(ReportKind::CanceledForClose, 0, 0, {});
        Close();
        return;
    }
    view.enable(DownloadButton::Start, true);
    browseButton->setEnabled(true);
}
