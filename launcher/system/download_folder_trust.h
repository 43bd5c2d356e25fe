// Whether a download folder is this user's alone. Another local user who can
// write the folder, or rename it away from above, can swap the files the
// launcher checked (setup.exe among them) or plant links where it writes, so
// the launcher keeps its downloads only in folders no one else controls.
// Any thread.
#pragma once

#include <filesystem>

enum class FolderTrust {
    Own,      // this user's folder, which no other user can write or rename
    Missing,  // nothing at that path yet
    Foreign,  // another user's, or writable by others (group or world) without
              // the sticky bit, or below a folder that is
};

FolderTrust DownloadFolderTrust(const std::filesystem::path& folder);

// Makes the missing folder, the folders above it as usual and the folder
// itself readable and writable by this user only. Own once made; Foreign
// when it would be below a folder that is not trusted (nothing is made then)
// or something else appeared at its path meanwhile; Missing when it cannot
// be made.
FolderTrust MakePrivateFolder(const std::filesystem::path& folder);
