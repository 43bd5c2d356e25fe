#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "system/download_folder_lock.h"

namespace {

std::string readAll(int descriptor) {
    std::string text;
    char buffer[512];
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(descriptor, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    return text;
}

// The holder writes its name right after taking the lock; a start that comes
// in between finds the file still empty and looks again for a moment.
std::string holderOf(int descriptor) {
    std::string holder;
    for (int look = 0; look < 50 && holder.empty(); ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holder = readAll(descriptor);
    }
    if (!holder.empty() && holder.back() == '\n') holder.pop_back();
    return holder;
}

}  // namespace

DownloadFolderLock::~DownloadFolderLock() { release(); }

void DownloadFolderLock::release() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    heldFolder.clear();
}

DownloadFolderLock::Outcome DownloadFolderLock::take(const std::filesystem::path& folder,
                                                     const std::filesystem::path& programFolder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!heldFolder.empty() && std::filesystem::equivalent(folder, heldFolder, error)) {
        return Outcome::Taken;
    }
    const std::string path = (folder / kFileName).string();
    const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (opened < 0) return Outcome::Unavailable;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        lastHolder = reason == EWOULDBLOCK ? holderOf(opened) : std::string();
        close(opened);
        if (reason != EWOULDBLOCK) return Outcome::Unavailable;
        return lastHolder == programFolder.string() ? Outcome::SameLauncher
                                                    : Outcome::OtherLauncher;
    }
    const std::string name = programFolder.string() + "\n";
    const bool written = ftruncate(opened, 0) == 0 && pwrite(opened, name.data(), name.size(), 0) ==
                                                          static_cast<ssize_t>(name.size());
    if (!written) {
        close(opened);
        return Outcome::Unavailable;
    }
    release();
    descriptor = opened;
    heldFolder = folder;
    return Outcome::Taken;
}
