// The save folder and the disk checks: the space a download needs, the check
// at start-up, and the two ways of choosing another folder (the dialog's
// Browse button and the script window's Selloc).
#include "controller/kestrow_dlg.h"
#include "controller/progress_details.h"
#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "settings/text_keys.h"
#include "system/download_folder_trust.h"

namespace {

// Without the parts' sizes, each part may take up to 100 MiB on disk.
constexpr int64_t kSpacePerPart = 104'857'600;

}  // namespace

// With every part's size, what the download really holds at its peak: the
// parts and the archive side by side as the join ends (the parts go only once
// the archive is whole), then the archive and what it extracts to, whose size
// the reply does not give and which is taken as the archive's own.
int64_t CKestrowDlg::SpaceNeeded() const {
    int64_t sum = 0;
    for (size_t i = 0; i < package.parts.size(); ++i) {
        const std::optional<int64_t> size = package.partSize(i);
        if (!size) return static_cast<int64_t>(package.parts.size()) * kSpacePerPart;
        sum += *size;
    }
    return 2 * sum;
}

std::wstring CKestrowDlg::SpaceNeededText() const {
    return Text(text_keys::SPACE_IN_NEED) + NorvAPI::FormatSpace(SpaceNeeded());
}

void CKestrowDlg::CheckSpaceAtStartUp() {
    // The preferred drive is asked, whatever the configured folder is; exactly
    // enough room passes.
    std::vector<DriveInfo> drives;
    ListUsableDrives(drives, platform.drives);
    if (!drives.empty() && SpaceNeeded() <= drives.front().freeBytes) {
        hintLine->setCaption(SpaceNeededText());
        scripts.SetSpaceInNeed(SpaceNeededText());
        return;
    }
    // The dialog says so too: without a script window it is all the user sees.
    hintLine->setCaption(Text(text_keys::ERROR_SPACE_NOT_ENOGH));
    scripts.SetSpaceNotEnough();
}

std::optional<std::wstring> CKestrowDlg::ChooseFolder() {
    const auto chosen = platform.windows.browseForFolder(Text(text_keys::INFO_SELDIR));
    if (!chosen || chosen->empty()) return std::nullopt;
    return wideFromUtf8(chosen->string());
}

bool CKestrowDlg::ClaimDownloadFolder(const std::wstring& folder) {
    const std::filesystem::path path(utf8FromWide(folder));
    const std::filesystem::path program(utf8FromWide(platform.programFolder));
    const DownloadFolderLock::Outcome outcome = folderLock.take(path, program);
    if (outcome == DownloadFolderLock::Outcome::Taken) {
        secondStarts.reset();
        secondStarts = std::make_unique<ComeForwardListener>(
            platform.ui, ComeForwardName(program, path), [this] { ComeForward(); });
        return true;
    }
    if (outcome == DownloadFolderLock::Outcome::Unavailable) return true;
    if (outcome == DownloadFolderLock::Outcome::ForeignFolder ||
        outcome == DownloadFolderLock::Outcome::ForeignLockFile) {
        platform.windows.messageBox(
            FillIn(Text(outcome == DownloadFolderLock::Outcome::ForeignFolder
                            ? text_keys::ERROR_FOLDER_NOT_OWN
                            : text_keys::ERROR_FOLDER_LOCK_NOT_OWN),
                   folder),
            Text(text_keys::STATIC_ERROR), MessageBoxIcon::Warning);
        if (!startedUp) {
            endQuietly = true;
            exitStatus = 1;
        }
        return false;
    }
    if (outcome == DownloadFolderLock::Outcome::SameLauncher && !startedUp) {
        // This launcher runs already: its window comes forward instead.
        AskToComeForward(ComeForwardName(program, path));
        endQuietly = true;
        return false;
    }
    platform.windows.messageBox(
        FillIn(Text(text_keys::ERROR_FOLDER_IN_USE), folder, wideFromUtf8(folderLock.holder())),
        Text(text_keys::TITLE), MessageBoxIcon::Warning);
    if (!startedUp) {
        endQuietly = true;
        exitStatus = 1;
    }
    return false;
}

void CKestrowDlg::ComeForward() {
    scripts.BringToFront();
    platform.windows.bringForward();
}

std::optional<std::wstring> CKestrowDlg::MoveDownloadTo(const std::wstring& chosen) {
    const std::wstring folder = DownloadFolderFor(chosen, platform.drives);
    if (!ClaimDownloadFolder(folder)) return std::nullopt;
    platform.saveConfig(L"saveloc", folder);
    queue.changeFolder(folder);
    return folder;
}

const wchar_t* CKestrowDlg::FolderRefusal(const std::wstring& folder) {
    if (!DownloadFolderWritable(folder)) return text_keys::ERROR_FOLDER_NOT_WRITABLE;
    if (DownloadFolderTrust(utf8FromWide(folder)) == FolderTrust::Foreign)
        return text_keys::ERROR_FOLDER_NOT_OWN;
    return nullptr;
}

std::optional<std::wstring> CKestrowDlg::AskForUsableFolder(std::wstring folder,
                                                            const wchar_t* refusal) {
    while (refusal != nullptr) {
        platform.windows.messageBox(FillIn(Text(refusal), folder), Text(text_keys::STATIC_ERROR),
                                    MessageBoxIcon::Warning);
        const auto chosen = ChooseFolder();
        if (!chosen) return std::nullopt;
        folder = DownloadFolderFor(*chosen, platform.drives);
        refusal = FolderRefusal(folder);
    }
    platform.saveConfig(L"saveloc", folder);
    return folder;
}

void CKestrowDlg::ShowError(const std::wstring& key) {
    platform.windows.messageBox(Text(key), Text(text_keys::STATIC_ERROR), MessageBoxIcon::Warning);
}

void CKestrowDlg::OnBrowse() {
    const auto chosen = ChooseFolder();
    if (!chosen) return;
    // A choice needs more room than exactly enough.
    if (platform.volumes.FreeBytes(*chosen) > SpaceNeeded()) {
        const auto folder = MoveDownloadTo(*chosen);
        if (!folder) return;
        saveLocationBox->setCaption(*folder);
        hintLine->setCaption(SpaceNeededText());
        scripts.SetSpaceInNeed(SpaceNeededText());
        return;
    }
    ShowError(text_keys::ERROR_SPACE_NOT_ENOGH);
    scripts.SetSpaceNotEnough();
}

std::wstring CKestrowDlg::Selloc() {
    // The dialog's Browse button is disabled while the queue's threads run;
    // the scripts get the same rule.
    if (!browseButton->enabled()) return {};
    const auto chosen = ChooseFolder();
    if (!chosen) return {};
    if (!HoldsDownloads(platform.volumes.FileSystemType(*chosen))) {
        ShowError(text_keys::ERROR_NOT_NTFS);
        scripts.SetFilesystemError();
        return {};
    }
    if (platform.volumes.FreeBytes(*chosen) <= SpaceNeeded()) {
        ShowError(text_keys::ERROR_SPACE_NOT_ENOGH);
        scripts.SetSpaceNotEnough();
        return {};
    }
    const auto folder = MoveDownloadTo(*chosen);
    if (!folder) return {};
    scripts.SetSpaceInNeed(SpaceNeededText());
    scripts.EnableButton(L"ButtonStart", true);
    return *folder;
}
