#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <system_error>

#include "system/account_sid_windows.h"
#include "system/download_folder_trust.h"

namespace {

namespace fs = std::filesystem;

// Rights that let their holder rename or remove what the folder holds, or
// take the folder over: the Windows form of a folder that others may write
// without the sticky bit.
constexpr ACCESS_MASK kTakeOverRights =
    DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// The owner and access list of a file or folder; of a link (junction,
// symbolic link) itself when `followLink` is false.
class Security {
  public:
    Security(const fs::path& path, bool followLink) {
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        HANDLE handle = CreateFileW(path.c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            openError = GetLastError();
            return;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(handle, &information)) attributes = information.dwFileAttributes;
        if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &access, nullptr, &descriptor) != ERROR_SUCCESS)
            descriptor = nullptr;
        CloseHandle(handle);
    }
    ~Security() {
        if (descriptor != nullptr) LocalFree(descriptor);
    }
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;

    bool read() const { return descriptor != nullptr; }
    bool missing() const {
        return openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
    }
    bool isFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool isLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

    // This user's or the administration's: no other user's.
    bool ownedByUs(const SidBytes& user, const SidBytes& defaultOwner) const {
        return read() && (ownedBy(user) || ownedBy(defaultOwner) || IsAdministration(owner));
    }
    bool ownedBy(const SidBytes& sid) const {
        return read() && !sid.empty() && EqualSid(owner, const_cast<unsigned char*>(sid.data()));
    }

    // True when someone other than this user and the administration may
    // rename or remove the entries, or change who may. No access list at all
    // lets everyone do everything.
    bool othersMayRename(const SidBytes& user) const {
        if (!read() || access == nullptr) return true;
        for (DWORD i = 0; i < access->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(access, i, &entry)) return true;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            // Entries only handed down to new files do not apply here.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            PSID who = const_cast<DWORD*>(&allowed->SidStart);
            if (EqualSid(who, const_cast<unsigned char*>(user.data())) || IsAdministration(who))
                continue;
            if (allowed->Mask & kTakeOverRights) return true;
        }
        return false;
    }

  private:
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL access = nullptr;
    DWORD attributes = 0;
    DWORD openError = ERROR_SUCCESS;
};

// `folder` and every folder above it, and every link on the way, may be the
// administration's (the drive's root, "C:\Users") but no other user's, and
// none may let others rename what is in it.
bool trustedFromHereUp(const fs::path& folder, const SidBytes& user, const SidBytes& owner) {
    for (fs::path at = folder;; at = at.parent_path()) {
        const Security link(at, false);
        const Security target(at, true);
        if (!link.ownedByUs(user, owner) || !target.ownedByUs(user, owner) ||
            target.othersMayRename(user))
            return false;
        if (at == at.parent_path() || !at.has_relative_path()) return true;
    }
}

// The folder as an absolute path without a trailing separator; empty when the
// current folder cannot be read.
fs::path absoluteFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (error) return {};
    return absolute.has_filename() || !absolute.has_relative_path() ? absolute
                                                                      : absolute.parent_path();
}

}  // namespace

FolderTrust DownloadFolderTrust(const fs::path& given) {
    const fs::path folder = absoluteFolder(given);
    if (folder.empty()) return FolderTrust::Foreign;
    const SidBytes user = CurrentUserSid();
    const SidBytes owner = CurrentDefaultOwner();
    if (user.empty()) return FolderTrust::Foreign;
    const Security link(folder, false);
    if (!link.read()) return link.missing() ? FolderTrust::Missing : FolderTrust::Foreign;
    // A link the user or the administration made may lead to the folder; the
    // folder it leads to is judged as any other.
    if (!link.ownedByUs(user, owner)) return FolderTrust::Foreign;
    const Security target(folder, true);
    if (!target.read() || !target.isFolder() ||
        !(target.ownedBy(user) || target.ownedBy(owner)) || target.othersMayRename(user))
        return FolderTrust::Foreign;
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error || !trustedFromHereUp(folder.parent_path(), user, owner) ||
        !trustedFromHereUp(real.parent_path(), user, owner))
        return FolderTrust::Foreign;
    return FolderTrust::Own;
}

FolderTrust MakePrivateFolder(const fs::path& given) {
    const fs::path folder = absoluteFolder(given);
    if (folder.empty()) return FolderTrust::Missing;
    const SidBytes user = CurrentUserSid();
    const std::wstring userText = SidText(user);
    if (userText.empty()) return FolderTrust::Missing;
    // Nothing is made below a folder that would not be trusted above the new
    // one: what is made there could be renamed away and replaced.
    std::error_code error;
    fs::path existing = folder.parent_path();
    while (!fs::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    if (!trustedFromHereUp(existing, user, CurrentDefaultOwner())) return FolderTrust::Foreign;
    fs::create_directories(folder.parent_path(), error);
    // This user alone (and the system), whatever the folder above hands
    // down: the Windows form of mode 0700.
    const std::wstring access = L"D:P(A;OICI;FA;;;" + userText + L")(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return FolderTrust::Missing;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(folder.c_str(), &attributes) != 0;
    const DWORD reason = GetLastError();
    LocalFree(descriptor);
    if (!made && reason != ERROR_ALREADY_EXISTS) return FolderTrust::Missing;
    return DownloadFolderTrust(folder);
}
