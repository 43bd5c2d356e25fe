// The controller's life: construction, the start-up sequence, the engine
// event subscriptions and the hand-over of engine events to the UI thread.
#include "controller/kestrow_dlg.h"

#include <optional>
#include <utility>

#include "controller/dialog_template.h"
#include "controller/engine_event_copy.h"
#include "controller/event_report.h"
#include "controller/progress_details.h"
#include "norvcore/debug_output.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_package_signature.h"
#include "norvcore/norv_signing_state.h"
#include "platform/utf8_text.h"
#include "settings/fixed_messages.h"
#include "settings/launcher_settings.h"
#include "settings/text_keys.h"
#include "system/autostart.h"
#include "system/machine_identity.h"

namespace {

bool isDebugMode() { return theSettings->mode == L"testing"; }

// The catalogue block whose captions give the keyboard keys of every language.
constexpr const wchar_t* kKeyLanguage = L"english";

}  // namespace

// The queue events the controller handles, in the order they are subscribed.
const std::pair<NorvEventType, CKestrowDlg::Handler> CKestrowDlg::kSubscriptions[9] = {
    {QUEUE_TESTING, &CKestrowDlg::OnQueueTesting},
    {QUEUE_PROGRESS, &CKestrowDlg::OnQueueProgress},
    {QUEUE_DOWNLOAD_END, &CKestrowDlg::OnQueueDownloadEnd},
    {QUEUE_COMBINING, &CKestrowDlg::OnQueueCombining},
    {QUEUE_CLEARING, &CKestrowDlg::OnQueueClearing},
    {QUEUE_UNZIPPING, &CKestrowDlg::OnQueueUnzipping},
    {QUEUE_UNZIP_END, &CKestrowDlg::OnQueueUnzipEnd},
    {QUEUE_FAIL, &CKestrowDlg::OnQueueFail},
    {QUEUE_CANCEL, &CKestrowDlg::OnQueueCancel},
};

bool CaseBlindLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return NorvAPI::CompareIgnoringCase(a, b) < 0;
}

CKestrowDlg::CKestrowDlg(ControllerPlatform& platform) : platform(platform) {
    using namespace dialog_item;
    ApplyDialogTemplate(window, isDebugMode() ? DialogTemplate::Debug : DialogTemplate::Normal);
    startButton = window.control(kStart);
    stopButton = window.control(kStop);
    setupButton = window.control(kSetup);
    browseButton = window.control(kBrowse);
    projectBox = window.control(kProject);
    saveLocationBox = window.control(kSaveLocation);
    progressBar = window.control(kProgress);
    statusLine = window.control(kStatus);
    hintLine = window.control(kHint);
    partsList = window.control(kPartsList);
    projectLabel = window.control(kProjectLabel);

    // A click while the package is asked for finds no download to act on.
    const auto command = [this](void (CKestrowDlg::*handler)()) {
        return [this, handler] {
            if (!askingForPackage) (this->*handler)();
        };
    };
    startButton->onClick(command(&CKestrowDlg::Start));
    stopButton->onClick(command(&CKestrowDlg::Stop));
    setupButton->onClick(command(&CKestrowDlg::Setup));
    browseButton->onClick(command(&CKestrowDlg::OnBrowse));
    window.onCloseRequest([this] { OnClose(); });
    theDialog = this;
}

CKestrowDlg::~CKestrowDlg() {
    // The queue's threads call this object's handlers: they must be gone
    // before any member is. Their hand-overs are refused by now, so none of
    // them waits for the UI thread.
    for (const auto& [type, handler] : kSubscriptions) queue.RemoveEventListener(type);
    queue.destroy();
    relay.RemoveAllListeners();
    theDialog = nullptr;
}

std::optional<int> CKestrowDlg::DoModal() {
    return platform.windows.runModal(window, [this] { OnInitDialog(); });
}

void CKestrowDlg::OnInitDialog() {
    if (StartUp()) {
        startedUp = true;
        if (closeDuringStartUp) Close();
        return;
    }
    if (!endQuietly) {
        platform.windows.messageBox(Text(text_keys::ERROR_NO_NET), Text(text_keys::TITLE),
                                    MessageBoxIcon::Warning);
    }
    platform.ui.quit();
}

bool CKestrowDlg::StartUp() {
    DisableAutostart();
    reportComputerName = GetMachineName();
    if (!theSettings->configLoaded) {
        platform.windows.messageBox(kSettingsNotLoaded, kErrorCaption, MessageBoxIcon::Warning);
        return false;
    }
    if (!LoadTexts()) return false;
    if (!theSettings->speedSettingFault.empty()) {
        // Asked before the server is: a line capped other than the user
        // meant is worse than no download.
        platform.windows.messageBox(
            FillIn(Text(text_keys::ERROR_SPEED_SETTING), theSettings->speedSettingFault),
            kErrorCaption, MessageBoxIcon::Warning);
        endQuietly = true;
        exitStatus = 1;
        return false;
    }
    if (!RequestPackage()) {
        MoveOutOfSight();
        return false;
    }
    if (!isDebugMode()) StartScriptWindow();
    scripts.SetSoftwareInfo(theSettings->packageName, theSettings->packagePid);
    progressBar->setRange(0, 100);
    scripts.SetProgressTotal(100);
    partsList->addColumn(L"序号", 50);
    partsList->addColumn(L"URL", 550);
    partsList->addColumn(L"进度", 50);

    std::vector<DriveInfo> drives;
    ListUsableDrives(drives, platform.drives);
    if (drives.empty()) {
        platform.windows.messageBox(kNoUsableDisk, kErrorCaption, MessageBoxIcon::Warning);
        return false;
    }
    std::wstring folder = theSettings->saveloc.empty() ? DownloadFolderOnDrive(drives.front().root)
                                                       : theSettings->saveloc;
    if (const wchar_t* refusal = FolderRefusal(folder)) {
        const std::optional<std::wstring> writable = AskForUsableFolder(folder, refusal);
        if (!writable) {
            endQuietly = true;
            exitStatus = 1;
            return false;
        }
        folder = *writable;
        theSettings->saveloc = folder;
    }
    if (!ClaimDownloadFolder(folder)) return false;
    queue.init(folder, package.fname);
    queue.setSpeedLimits(theSettings->speedLimits);
    AddParts(folder);
    CheckSpaceAtStartUp();

    saveLocationBox->setCaption(theSettings->saveloc);
    scripts.SetSaveLocation(theSettings->saveloc);
    projectBox->setCaption(packagePid);
    stopButton->setEnabled(false);
    setupButton->setEnabled(false);
    startButton->setCaption(Text(text_keys::BUTTON_START));
    stopButton->setCaption(Text(text_keys::BUTTON_STOP));
    setupButton->setCaption(Text(text_keys::BUTTON_SETUP));
    projectLabel->setCaption(Text(text_keys::STATIC_PROJECT));
    windowTitle =
        isDebugMode() ? Text(text_keys::TITLE) + L" (debug mode)" : Text(text_keys::TITLE);
    window.setTitle(windowTitle);
    Subscribe();
    return true;
}

bool CKestrowDlg::LoadTexts() {
    const bool loaded =
        texts.load(platform.programFolder + L"/uitexts.xml",
                   [this](const std::wstring& text, const std::wstring& caption) {
                       platform.windows.messageBox(text, caption, MessageBoxIcon::Warning);
                   });
    // Captions without Latin letters get the keys of their English
    // counterparts, in every front-end.
    platform.windows.setCaptionKeyHints(texts.counterparts(theSettings->language, kKeyLanguage));
    return loaded;
}

bool CKestrowDlg::RequestPackage() {
    // The request, and the decoding of a reply of up to 16 MiB, take their
    // time beside the UI thread, whose loop keeps the window answering (a
    // close waits for the end of the start-up).
    const std::wstring entry = theSettings->entry;
    const std::wstring pid = theSettings->pid;
    NorvPackageReply reply;
    NorvPackageVerdict verdict = NorvPackageVerdict::NoParts;
    askingForPackage = true;
    platform.ui.runBeside([&] {
        RequestParamList form;
        form.Add(L"v", pid.c_str(), static_cast<int>(pid.size()));
        const std::wstring answer = NorvAPI::POST(entry.c_str(), &form, nullptr);
        reply = NorvPackageReply::FromReply(NorvAPI::JsonDecode(answer.c_str()));
        verdict = reply.judge();
    });
    askingForPackage = false;

    packagePid = reply.pid;
    theSettings->packagePid = reply.pid;
    theSettings->packageName = reply.pname;
    if (verdict == NorvPackageVerdict::NoParts) return false;
    if (const std::wstring refusal = SignatureRefusal(reply); !refusal.empty()) {
        platform.windows.messageBox(refusal, kErrorCaption, MessageBoxIcon::Warning);
        return false;
    }
    if (verdict != NorvPackageVerdict::Usable) {
        platform.windows.messageBox(Text(text_keys::ERROR_RECEIVING_DOWNLOAD_INFO), kErrorCaption,
                                    MessageBoxIcon::Warning);
        return false;
    }
    package = std::move(reply);
    return true;
}

std::wstring CKestrowDlg::SignatureRefusal(const NorvPackageReply& reply) const {
    if (theSettings->publicKeyUnusable) return Text(text_keys::ERROR_PUBLIC_KEY_SETTING);
    // With the publisher's key, only what the publisher signed for this
    // product is used; the server or the network may be someone else's.
    if (theSettings->publicKey.empty()) return {};
    if (NorvPackageSignature::Check(theSettings->publicKey, reply, theSettings->pid,
                                    NorvAPI::UtcSeconds()) != NorvSignatureVerdict::Valid)
        return Text(text_keys::ERROR_PACKAGE_NOT_SIGNED);
    const std::wstring stateFile = NorvSigningState::DefaultFile();
    if (stateFile.empty()) {
        NorvDebugOutput::Write(L"no state folder (HOME unset): older signed replies not refused\n");
        return {};
    }
    std::string problem;
    const NorvSignatureVerdict verdict =
        NorvSigningState(stateFile).Admit(theSettings->publicKey, reply, &problem);
    if (!problem.empty()) NorvDebugOutput::Write(wideFromUtf8(problem) + L"\n");
    if (verdict == NorvSignatureVerdict::Superseded)
        return Text(text_keys::ERROR_PACKAGE_SUPERSEDED);
    if (verdict == NorvSignatureVerdict::StateUnusable)
        return FillIn(Text(text_keys::ERROR_SIGNING_STATE), wideFromUtf8(problem));
    return {};
}

void CKestrowDlg::StartScriptWindow() {
    if (platform.scriptEngine == nullptr || !platform.scriptEngine->Start()) return;
    uiEngineLoaded = 1;
    scripts.attach(&platform.scriptEngine->Functions());
    MoveOutOfSight();
}

void CKestrowDlg::MoveOutOfSight() {
    // The dialog stays alive, off screen and off the taskbar, while the
    // script window is the user's window.
    window.setStyle(WindowStyle::ToolWindow);
    window.setBounds({Window::kOffScreen, Window::kOffScreen, 100, 100});
}

void CKestrowDlg::AddParts(const std::wstring& folder) {
    for (size_t i = 0; i < package.parts.size(); ++i) {
        const NorvPackagePart& part = package.parts[i];
        partsList->addRow({std::to_wstring(i + 1), part.url});
        queue.add(part.url, package.partPath(folder, i), part.md5, i == 0, part.sha256,
                  package.partSize(i).value_or(-1), part.mirrors);
    }
    // Only a signed archive digest may vouch for an archive on disk: an
    // unsigned one comes from whoever answers.
    if (!theSettings->publicKey.empty())
        queue.setArchive(package.joinedSize().value_or(-1), package.archiveSha256);
    if (const std::optional<int64_t> size = package.chunkIndexSize())
        queue.setChunkIndex(package.chunksUrl, *size, package.chunksSha256,
                            !theSettings->publicKey.empty());
}

void CKestrowDlg::Subscribe() {
    for (NorvAdapter* adapter : {static_cast<NorvAdapter*>(&queue), &relay}) {
        for (const auto& subscription : kSubscriptions) {
            // A named member, not a structured binding: clang 14 cannot capture those.
            const auto handler = subscription.second;
            adapter->AddEventListener(subscription.first,
                                      [this, handler](void* sender, NorvEventParams params) {
                                          (this->*handler)(sender, params);
                                      });
        }
    }
    relay.Hook();
}

bool CKestrowDlg::HandOver(void* sender, const NorvEventParams& params) {
    if (sender == &relay || sender == this) return false;
    // Blocks this engine thread until the UI thread has handled the event, so
    // the raiser's texts stay valid meanwhile. Once the window has gone the
    // send is refused and the event is dropped.
    platform.ui.send([this, &params] { OnEngineEvent(&params); });
    return true;
}

int CKestrowDlg::OnEngineEvent(const NorvEventParams* params) {
    const EngineEventCopy copy(*params);
    relay.Raise(copy.params());
    return 1;
}

std::wstring CKestrowDlg::Text(const std::wstring& key) const {
    // After the final close the settings are gone; nothing is shown then.
    if (theSettings == nullptr) return {};
    return texts.text(theSettings->language, key);
}

void CKestrowDlg::ReportEvent(ReportKind kind, int param, int param2, const std::wstring& msg,
                              int debug) {
    // A command whose message box was open while the window closed for good
    // comes back here after the settings are gone: the close was the last word.
    if (theSettings == nullptr) return;
    reports.Send(ReportUrl(theSettings->entry),
                 EventReportForm(packagePid, static_cast<int>(kind), param, param2, msg, debug));
}
