// The queue's events on the window: each handler first hands an event from the
// engine over to the UI thread (HandOver), and does its work when the relay
// brings it back there.
#include "controller/kestrow_dlg.h"
#include "controller/status_lines.h"
#include "settings/launcher_settings.h"
#include "settings/text_keys.h"

namespace {

// An engine text may be null; it becomes an empty text here, since building a std::wstring from a
// null pointer is undefined.
std::wstring textOf(const wchar_t* text) { return text == nullptr ? std::wstring() : text; }

}  // namespace

// A stage that StageKey gives no catalogue key for clears the stage text. Any other stage's text
// gets `part` and `parts` filled in: part 2 of 5 fills "2" and "5", and a stage called without
// them gets "0" and "0".
void CKestrowDlg::ShowStage(DownloadStage stage, int64_t part, int64_t parts) {
    const wchar_t* key = StageKey(stage);
    view.setStage(key == nullptr
                      ? std::wstring()
                      : FillIn(Text(key), std::to_wstring(part), std::to_wstring(parts)));
}

// Each call adds one sample to the estimate, and the time-left text stays empty until secondsLeft
// has a value. The taskbar takes a fraction (45.7 percent shows as 0.457), while the title takes
// the percent cut to a whole number ("45").
void CKestrowDlg::ShowDownloadTime(double overall) {
    timeLeft.sample(TimeLeftEstimate::Clock::now(), overall);
    std::wstring left;
    if (const std::optional<double> seconds = timeLeft.secondsLeft()) {
        const TimeLeftWords words = TimeLeftInWords(*seconds);
        left = FillIn(Text(words.key), std::to_wstring(words.first), std::to_wstring(words.second));
    }
    view.setTimeLeft(left);
    platform.windows.showTaskbarProgress(overall / 100);
    view.setTitle(FillIn(Text(text_keys::TITLE_PROGRESS),
                         std::to_wstring(static_cast<int>(overall)), windowTitle));
}

// The reset drops the old samples, so the next download's estimate starts from fresh ones; nullopt
// removes the taskbar progress.
void CKestrowDlg::EndDownloadTime() {
    timeLeft.reset();
    view.setTimeLeft({});
    platform.windows.showTaskbarProgress(std::nullopt);
    view.setTitle(windowTitle);
}

void CKestrowDlg::ShowCountedStep(const std::wstring& statusKey, const NorvEventParams& params,
                                  ReportKind kind) {
    // `current` counts from zero: current 0 with total 3 is shown and reported as step 1 of 3.
    view.setStatusLine(CountedStatus(Text(statusKey), params.current + 1, params.total));
    ReportEvent(kind, static_cast<int>(params.current + 1), static_cast<int>(params.total), {});
}

void CKestrowDlg::OnQueueTesting(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(ACCESSSING), params, ReportKind::PartTested);
    ShowStage(DownloadStage::Checking);
}

void CKestrowDlg::OnQueueProgress(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // A failing script's error box runs a nested loop in which the window may
    // close for good, settings and all: read them before any script call.
    const bool testing = theSettings->testing;
    const int count = queue.count();
    // Engine part ids count from one, while the queue's items and the list's rows count from zero.
    const int index = params.id - 1;
    const double overall = OverallPercent(index, count, params.percent);
    view.setProgress(overall);

    const NorvMission* mission = queue.item(index);
    // A missing item (an id outside the queue) shows as status NONE with an empty speed.
    const NorvMissionStatus status = mission != nullptr ? mission->getStatus() : NONE;
    const std::wstring speed = mission != nullptr ? mission->getSpeed() : std::wstring();
    // The settings' testing flag picks the detailed line with part id, count, status text and the
    // part's own percent; otherwise the line shows the overall percent and the speed.
    const std::wstring line =
        testing ? DebugProgressLine(params.id, count, Text(text_keys::StatusKey(status)),
                                    params.percent, status == DOWNLOADING, speed)
                : ProgressLine(Text(text_keys::INFO_PROGRESS), overall, Text(text_keys::INFO_SPEED),
                               speed);
    view.setStatusLine(line);
    ShowStage(StageOfPart(status), params.id, count);
    ShowDownloadTime(overall);
    // An id of 0 would give row -1, so no cell is set. Column 2 is the progress column that
    // start-up added.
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
    // Download end leads into the joining stage, so the time left and the taskbar progress are
    // ended here.
    view.setStatusLine(Text(text_keys::StatusKey(DOWNLOADED)));
    view.setProgress(100);
    ShowStage(DownloadStage::Joining);
    EndDownloadTime();
    ReportEvent(ReportKind::Downloaded, 0, 0, {});
}

void CKestrowDlg::OnQueueCombining(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(COMBINING), params, ReportKind::PartJoined);
    ShowStage(DownloadStage::Joining);
}

void CKestrowDlg::OnQueueClearing(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    ShowCountedStep(text_keys::StatusKey(CLEARING), params, ReportKind::PartCleared);
    ShowStage(DownloadStage::Joining);
}

void CKestrowDlg::OnQueueUnzipping(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    const std::wstring entry = textOf(params.text);
    view.setStatusLine(UnzipStatus(Text(text_keys::StatusKey(UNZIPPING)), entry, params.percent));
    view.setProgress(100);
    ShowStage(DownloadStage::Extracting);
    EndDownloadTime();
    // During extraction neither Stop nor Setup can be pressed.
    view.enable(DownloadButton::Stop, false);
    view.enable(DownloadButton::Setup, false);
    // An empty entry name is never reported. Names are compared without regard to case, so "A.txt"
    // and "a.TXT" give one report.
    if (!entry.empty() && unzipEntriesReported.emplace(entry, 1).second)
        ReportEvent(ReportKind::EntryExtracted, 0, 0, entry);
}

void CKestrowDlg::OnQueueUnzipEnd(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // Read before the script calls, as in OnQueueProgress.
    const bool shutdownWhenDone = theSettings->shutdownWhenDone;
    const std::wstring productName = theSettings->packageName;
    view.setStatusLine(Text(text_keys::StatusKey(UNZIPPED)));
    view.setProgress(100);
    ShowStage(DownloadStage::None);
    EndDownloadTime();
    view.enable(DownloadButton::Stop, false);
    // The Setup button takes the Stop button's place once extraction has ended.
    view.enable(DownloadButton::Setup, true);
    view.show(DownloadButton::Stop, false);
    view.show(DownloadButton::Setup, true);
    // Someone who waits in another window learns it from the desktop.
    platform.windows.notify(Text(text_keys::TITLE),
                            FillIn(Text(text_keys::NOTIFY_READY), productName));
    ReportEvent(ReportKind::Extracted, 0, 0, {});
    // The shutdown comes last, after the notice and the report have gone out.
    if (shutdownWhenDone) ShutdownWhenDone();
}

void CKestrowDlg::OnQueueFail(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // The engine's failure texts are catalogue keys.
    const std::wstring reason = Text(textOf(params.error));
    view.setStatusLine(FailureStatus(Text(text_keys::StatusKey(FAILED)), reason));
    ShowStage(DownloadStage::None);
    EndDownloadTime();
    ReportEvent(ReportKind::Failed, 0, 0, reason);
}

void CKestrowDlg::OnQueueCancel(void* sender, NorvEventParams params) {
    if (HandOver(sender, params)) return;
    // The first close request only stopped the queue. This Close is the second request, which
    // makes OnClose end the window for good.
    if (closeRequested) {
        ReportEvent(ReportKind::CanceledForClose, 0, 0, {});
        Close();
        return;
    }
    // Start and Browse come back only now that the queue's threads have stopped.
    view.enable(DownloadButton::Start, true);
    browseButton->setEnabled(true);
}
