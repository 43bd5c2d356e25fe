// The launcher's controller: the one modal dialog of the program. It loads the
// texts, asks the server for the package, prepares the engine's queue with
// every part, hands engine events over to the UI thread and turns them into
// the window's status, progress and buttons (and the script window's, through
// the script calls), reports to the server, lets the user choose the save
// folder and starts the extracted setup program.
//
// Threads: every member is for the UI thread, except the engine event
// handlers, which the queue calls on its threads and which only hand the
// event over (a blocking send) before doing any work. Host methods of the
// script window reach the controller through theDialog.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controller/controller_platform.h"
#include "controller/download_view.h"
#include "controller/progress_details.h"
#include "controller/report_kind.h"
#include "controller/report_sender.h"
#include "controller/time_left_estimate.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_package_reply.h"
#include "norvcore/norv_queue.h"
#include "platform/window.h"
#include "scriptbridge/script_calls.h"
#include "settings/ui_text_catalogue.h"
#include "system/come_forward_channel.h"
#include "system/download_folder_lock.h"

// Orders names without regard to letter case.
struct CaseBlindLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class CKestrowDlg {
  public:
    // Chooses the debug template (103) when the settings' mode is exactly
    // "testing", else the normal one (102), and points theDialog at the new
    // controller. The settings record must exist. UI thread.
    explicit CKestrowDlg(ControllerPlatform& platform);
    // Stops the queue's threads (none of them is in a handler afterwards),
    // sends the reports still waiting, and clears theDialog. The window must
    // have ended (its modal run returned).
    ~CKestrowDlg();
    CKestrowDlg(const CKestrowDlg&) = delete;
    CKestrowDlg& operator=(const CKestrowDlg&) = delete;

    // Shows the dialog and runs the start-up; on success, commands and engine
    // events until the dialog closes for good. Returns the end code, or
    // nothing when a failed start-up (after its message boxes) or a quit
    // ended it.
    std::optional<int> DoModal();
    // The process's exit status after DoModal: 1 when the download folder
    // was another launcher's, else 0.
    int ExitStatus() const { return exitStatus; }

    // The commands: the dialog's buttons, and the host methods of the same
    // name. Start does nothing while its button is disabled (a download is
    // running or complete).
    void Start();
    void Stop();
    void Setup();
    // A close request (the user's, or the host method Close): the first one
    // stops the queue, and the dialog closes for good once the queue has
    // stopped, or on a second request.
    void Close();
    // The Browse button: chooses a new download folder.
    void OnBrowse();
    // The host method Selloc: chooses a new download folder with the script
    // window's checks. Returns the new folder, or an empty text when nothing
    // changed (also while a download is running).
    std::wstring Selloc();

    // The catalogue text of `key` in the configured language; empty when absent.
    std::wstring Text(const std::wstring& key) const;

    ScriptCalls& Scripts() { return scripts; }
    Window& Dialog() { return window; }
    NorvQueue& Queue() { return queue; }
    bool UiEngineLoaded() const { return uiEngineLoaded != 0; }
    // Whether the start-up has ended well: the UI thread's loop also runs
    // while the package is asked for.
    bool StartedUp() const { return startedUp; }

  private:
    using Handler = void (CKestrowDlg::*)(void* sender, NorvEventParams params);
    static const std::pair<NorvEventType, Handler> kSubscriptions[9];

    // Dialog initialisation: the start-up, and on failure the "ERROR_NO_NET"
    // box and the end of the modal run.
    void OnInitDialog();
    bool StartUp();
    bool LoadTexts();
    bool RequestPackage();
    // The message that refuses the reply for its signature (or for the
    // settings' key, or for a signing state that cannot be used); empty when
    // it may be used.
    std::wstring SignatureRefusal(const NorvPackageReply& reply) const;
    void StartScriptWindow();
    void MoveOutOfSight();
    // Makes `folder` this launcher's alone (see DownloadFolderLock), and
    // listens for second starts there. False when another launcher holds it:
    // a second start of this one asks the first to come forward (and the
    // start-up then ends without a word); another product's is told to the
    // user. A folder that is not this user's alone, or whose lock file is
    // not, is refused with its message. A folder that cannot be locked is
    // used all the same.
    bool ClaimDownloadFolder(const std::wstring& folder);
    // A second start asked: the user's window comes forward.
    void ComeForward();
    void AddParts(const std::wstring& folder);
    void Subscribe();

    // The forwarding rule: true when the event came from the engine and was
    // handed over to the UI thread (where it comes back through the relay);
    // false when the caller is on the relay's side and does the work.
    bool HandOver(void* sender, const NorvEventParams& params);
    // The UI thread's side of the hand-over: copies the event, texts
    // included, raises the copy on the relay and returns 1.
    int OnEngineEvent(const NorvEventParams* params);

    void OnQueueTesting(void* sender, NorvEventParams params);
    void OnQueueProgress(void* sender, NorvEventParams params);
    void OnQueueDownloadEnd(void* sender, NorvEventParams params);
    void OnQueueCombining(void* sender, NorvEventParams params);
    void OnQueueClearing(void* sender, NorvEventParams params);
    void OnQueueUnzipping(void* sender, NorvEventParams params);
    void OnQueueUnzipEnd(void* sender, NorvEventParams params);
    void OnQueueFail(void* sender, NorvEventParams params);
    void OnQueueCancel(void* sender, NorvEventParams params);

    void OnClose();
    // A step of a counted stage (part `current` + 1 of `total`): its status
    // line and its report.
    void ShowCountedStep(const std::wstring& statusKey, const NorvEventParams& params,
                         ReportKind kind);
    // The stage in words; `part` of `parts` where the stage names a part.
    void ShowStage(DownloadStage stage, int64_t part = 0, int64_t parts = 0);
    // While downloading: the title with the whole percent, and the time left
    // once the estimate has settled.
    void ShowDownloadTime(double overall);
    // Not downloading (any more): the plain title, no time left.
    void EndDownloadTime();

    // Adds the autostart entry and asks the system to shut down; for a
    // finished package whose settings asked for it.
    void ShutdownWhenDone();

    // Sends one report (fire and forget): event, two integers, an optional text.
    void ReportEvent(ReportKind kind, int param, int param2, const std::wstring& msg,
                     int debug = 0);

    int64_t SpaceNeeded() const;
    std::wstring SpaceNeededText() const;
    void CheckSpaceAtStartUp();
    std::optional<std::wstring> ChooseFolder();
    // Makes the folder derived from `chosen` the download folder: settings
    // file and queue. Nothing, changing nothing, when another launcher holds
    // that folder (the user was told).
    std::optional<std::wstring> MoveDownloadTo(const std::wstring& chosen);
    // The catalogue key of the message that refuses `folder` as the download
    // folder: one this user cannot write, or one that is not this user's
    // alone (see DownloadFolderTrust); null when it may be used.
    static const wchar_t* FolderRefusal(const std::wstring& folder);
    // The download folder at start-up is refused for `refusal` (the
    // publisher's or an administrator's choice, or a default folder another
    // user made): says so and offers the folder dialog until a folder without
    // refusal is chosen, which then goes to the settings file. Nothing when
    // the dialog is cancelled.
    std::optional<std::wstring> AskForUsableFolder(std::wstring folder, const wchar_t* refusal);
    void ShowError(const std::wstring& key);

    ControllerPlatform& platform;
    UiTextCatalogue texts;
    NorvQueue queue;
    NorvAdapter relay;
    std::wstring packagePid;
    // The server's reply, once it was found usable.
    NorvPackageReply package;
    std::set<int> progressStartReported;
    std::set<int> progressDoneReported;
    std::map<std::wstring, int, CaseBlindLess> unzipEntriesReported;
    bool closeRequested = false;
    int uiEngineLoaded = 0;
    DownloadFolderLock folderLock;
    std::unique_ptr<ComeForwardListener> secondStarts;
    // The start-up ended because the folder is held: no "ERROR_NO_NET" box.
    bool endQuietly = false;
    int exitStatus = 0;
    // The window's title without the percentage.
    std::wstring windowTitle;
    TimeLeftEstimate timeLeft;

    Window window;
    // Owned by the window.
    Control* startButton = nullptr;
    Control* stopButton = nullptr;
    Control* setupButton = nullptr;
    Control* browseButton = nullptr;
    Control* projectBox = nullptr;
    Control* saveLocationBox = nullptr;
    Control* progressBar = nullptr;
    Control* statusLine = nullptr;
    Control* hintLine = nullptr;
    Control* partsList = nullptr;
    Control* projectLabel = nullptr;

    ScriptCalls scripts;
    // The states that both windows show.
    DownloadView view{window, scripts};
    ReportSender reports;
    // Close requests that came while the start-up ran (its message boxes and
    // the scripts' start-up run nested loops); acted on once it succeeded.
    bool startedUp = false;
    // The package request and its reply's decoding are under way (beside the
    // UI thread, whose loop goes on meanwhile).
    bool askingForPackage = false;
    bool closeDuringStartUp = false;
};
