#include "files/background_digests.h"

#include <utility>

namespace norv::files {

BackgroundDigests::BackgroundDigests(std::vector<std::wstring> paths, bool withSha256,
                                     std::function<bool()> stopped) {
    // Each thread writes only its own half of the result, read after the join.
    if (withSha256)
        sha256Thread = std::jthread([this, paths, stopped] {
            result.sha256 = filesDigest(paths, digest::DigestKind::Sha256, stopped);
        });
    md5Thread = std::jthread([this, paths = std::move(paths), stopped = std::move(stopped)] {
        result.md5 = filesDigest(paths, digest::DigestKind::Md5, stopped);
    });
}

BackgroundDigests::Result BackgroundDigests::wait() {
    if (md5Thread.joinable()) md5Thread.join();
    if (sha256Thread.joinable()) sha256Thread.join();
    return std::move(result);
}

}  // namespace norv::files
