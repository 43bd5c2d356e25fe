// What tells one file from another and a changed file from itself: its
// device and inode (on Windows the volume serial number and file index),
// size, and modification and change times. A file swapped for another has
// another inode; one written in place has a new change time, which no one can
// set back (the modification time can).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace norv::files {

struct FileStamp {
    int64_t size = -1;
    int64_t modified = -1;  // nanoseconds since 1970
    int64_t device = -1;
    int64_t inode = -1;
    int64_t changed = -1;  // nanoseconds since 1970

    // False for the stamp of what is no regular file.
    bool known() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` itself (a link there is not
// followed); unknown for anything else. Any thread.
FileStamp stampAt(const std::filesystem::path& path);
// The stamp of the open regular file; unknown for anything else.
FileStamp stampOf(int descriptor);

// Opens the regular file at `path` itself for reading (a link there is not
// followed, a named pipe does not hold the open) and hands its stamp to
// `accept`: the descriptor (never inherited; the caller closes it) when it
// accepts, else -1. What is checked is then what the descriptor reads and
// runs, whatever is renamed into the path afterwards. On Windows, which runs
// a program by its name, the descriptor's handle shares neither writing nor
// deleting: while the caller holds it open, the file at the path can be
// neither changed nor replaced.
int openAccepted(const std::filesystem::path& path,
                 const std::function<bool(const FileStamp&)>& accept);

}  // namespace norv::files
