// One launcher at a time per download folder: two launchers working in one
// folder would write the same range files. The lock is an flock (Windows: a
// LockFileEx byte range) on a file in the folder, which the system releases
// when the process ends however it ends; the file names the holder's program folder, so that a second start can
// tell its own launcher from another product's. Only a folder of this user's
// own is taken (see DownloadFolderTrust), and only a lock file that is this
// user's own regular file: what another user made there could be a link to
// the user's files, which the holder's name would overwrite, or a forged
// holder. UI thread (any one thread).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class DownloadFolderLock {
  public:
    // The lock file's name inside the download folder.
    static constexpr const char* kFileName = ".kestrow.lock";

    enum class Outcome {
        Taken,            // this process holds the folder now
        SameLauncher,     // held by a launcher of the same program folder
        OtherLauncher,    // held by another product's launcher
        Unavailable,      // the folder or its lock file cannot be made or locked
        ForeignFolder,    // the folder is not this user's alone: nothing was made or opened
        ForeignLockFile,  // the lock file is a link, no regular file, or another user's
    };

    DownloadFolderLock() = default;
    // Releases the lock.
    ~DownloadFolderLock();
    DownloadFolderLock(const DownloadFolderLock&) = delete;
    DownloadFolderLock& operator=(const DownloadFolderLock&) = delete;

    // Takes the lock of `folder` (made when missing, for this user only) for the launcher whose
    // program folder is `programFolder`, releasing any lock held before only
    // once the new one is taken. Any outcome but Taken leaves what was held.
    Outcome take(const std::filesystem::path& folder, const std::filesystem::path& programFolder);
    // The folder held; empty when none.
    const std::filesystem::path& folder() const { return heldFolder; }
    // The program folder of the launcher that held the folder at the last
    // take() whose outcome was SameLauncher or OtherLauncher.
    const std::string& holder() const { return lastHolder; }

  private:
    // Opens, checks and locks the lock file of a trusted folder. Each
    // system's own.
    Outcome lockFile(const std::filesystem::path& folder,
                     const std::filesystem::path& programFolder);
    // The holder's name as `readAll` reads it from the lock file, waiting a
    // moment for a holder that has only just taken the lock.
    static std::string holderOf(const std::function<std::string()>& readAll);
    void release();

    // The open lock file (on Windows its handle's value).
    int descriptor = -1;
    std::filesystem::path heldFolder;
    std::string lastHolder;
};
