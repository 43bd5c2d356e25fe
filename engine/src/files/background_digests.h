// The MD5 and, where asked for, the SHA-256 of files read one after the
// other, each taken on a thread of its own while the caller goes on: a
// part's range files are hashed while the join copies them, so the part's
// check need not read the part again, and the two digests share the cores.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_digest.h"

namespace norv::files {

class BackgroundDigests {
  public:
    // Starts reading `paths` (filesDigest's rules) on one thread for the MD5
    // and, with `withSha256`, on a second one for the SHA-256. `stopped` is
    // asked from those threads between blocks.
    BackgroundDigests(std::vector<std::wstring> paths, bool withSha256,
                      std::function<bool()> stopped);
    // Waits for the threads.
    ~BackgroundDigests() = default;
    BackgroundDigests(const BackgroundDigests&) = delete;
    BackgroundDigests& operator=(const BackgroundDigests&) = delete;

    struct Result {
        SequenceDigest md5;
        SequenceDigest sha256;  // empty unless asked for
    };
    // Waits for both digests; once only, on the thread that made the object.
    Result wait();

  private:
    Result result;
    std::jthread md5Thread;
    std::jthread sha256Thread;
};

}  // namespace norv::files
