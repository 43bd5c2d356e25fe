// The digests of a file's bytes, by which a downloaded part is checked
// against what the server announced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "digest/hex_digest.h"

namespace norv::files {

// The lowercase hexadecimal digest of the file's bytes, read block by block;
// an empty text when the path is no regular file, cannot be opened, a read
// fails, or `stopped` (asked between blocks; may be empty) returned true.
// Any thread.
std::string fileDigest(const std::wstring& path, digest::DigestKind kind,
                       const std::function<bool()>& stopped = {});

struct SequenceDigest {
    std::string hex;    // empty when the digest failed or was stopped
    int64_t bytes = 0;  // how many bytes it covers
};

// The digest of the files' bytes one after the other, as if they were one
// file; a path that is no readable regular file adds nothing, as the range
// join skips it. An empty hex when a read fails or `stopped` returned true.
// Any thread.
SequenceDigest filesDigest(const std::vector<std::wstring>& paths, digest::DigestKind kind,
                           const std::function<bool()>& stopped = {});

}  // namespace norv::files
