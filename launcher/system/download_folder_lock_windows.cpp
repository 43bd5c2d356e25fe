#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>

#include "platform/wait_handle.h"
#include "system/account_sid_windows.h"
#include "system/download_folder_lock.h"

namespace {

// The byte that is locked lies far beyond the holder's name, which other
// starts read: a locked range cannot be read by anyone else.
constexpr DWORD kLockedByteHigh = 0x40000000;

std::string readAll(HANDLE file) {
    std::string text;
    char buffer[512];
    OVERLAPPED at{};
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, &at) && got > 0) {
        text.append(buffer, got);
        at.Offset += got;
    }
    return text;
}

// A regular file with one name whose owner is this user: no link or folder
// planted in its place, no second name of one of the user's own files, and
// nothing another user made.
bool isOwnLockFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        information.nNumberOfLinks != 1)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    for (SidBytes candidate : {CurrentUserSid(), CurrentDefaultOwner()})
        ours = ours || (!candidate.empty() && EqualSid(owner, candidate.data()));
    LocalFree(descriptor);
    return ours;
}

std::string holderName(const std::filesystem::path& programFolder) {
    const std::u8string name = programFolder.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

void DownloadFolderLock::release() {
    if (descriptor >= 0) CloseHandle(waitHandleOf(descriptor));
    descriptor = -1;
    heldFolder.clear();
}

DownloadFolderLock::Outcome DownloadFolderLock::lockFile(
    const std::filesystem::path& folder, const std::filesystem::path& programFolder) {
    const std::filesystem::path path = folder / kFileName;
    // Shared for reading and writing, so that a second start can open it and
    // read the holder; the lock itself is the byte range. A link planted
    // there is opened as the link, never followed, and refused below.
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return Outcome::Unavailable;
    if (!isOwnLockFile(opened)) {
        CloseHandle(opened);
        return Outcome::ForeignLockFile;
    }
    OVERLAPPED range{};
    range.OffsetHigh = kLockedByteHigh;
    if (!LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD reason = GetLastError();
        const bool held = reason == ERROR_LOCK_VIOLATION || reason == ERROR_IO_PENDING;
        lastHolder = held ? holderOf([opened] { return readAll(opened); }) : std::string();
        CloseHandle(opened);
        if (!held) return Outcome::Unavailable;
        return lastHolder == holderName(programFolder) ? Outcome::SameLauncher
                                                       : Outcome::OtherLauncher;
    }
    const std::string name = holderName(programFolder) + "\n";
    LARGE_INTEGER start{};
    DWORD written = 0;
    if (!SetFilePointerEx(opened, start, nullptr, FILE_BEGIN) || !SetEndOfFile(opened) ||
        !WriteFile(opened, name.data(), static_cast<DWORD>(name.size()), &written, nullptr) ||
        written != name.size()) {
        CloseHandle(opened);
        return Outcome::Unavailable;
    }
    release();
    descriptor = descriptorOf(opened);
    heldFolder = folder;
    return Outcome::Taken;
}
