#include "system/download_folder_lock.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "system/download_folder_trust.h"

DownloadFolderLock::~DownloadFolderLock() { release(); }

DownloadFolderLock::Outcome DownloadFolderLock::take(const std::filesystem::path& folder,
                                                     const std::filesystem::path& programFolder) {
    FolderTrust trust = DownloadFolderTrust(folder);
    if (trust == FolderTrust::Missing) trust = MakePrivateFolder(folder);
    if (trust == FolderTrust::Foreign) return Outcome::ForeignFolder;
    if (trust == FolderTrust::Missing) return Outcome::Unavailable;
    std::error_code error;
    if (!heldFolder.empty() && std::filesystem::equivalent(folder, heldFolder, error)) {
        return Outcome::Taken;
    }
    return lockFile(folder, programFolder);
}

// The holder writes its name right after taking the lock; a start that comes
// in between finds the file still empty and looks again for a moment.
std::string DownloadFolderLock::holderOf(const std::function<std::string()>& readAll) {
    std::string holder;
    for (int look = 0; look < 50 && holder.empty(); ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holder = readAll();
    }
    if (!holder.empty() && holder.back() == '\n') holder.pop_back();
    return holder;
}
