// The digests of a file's bytes, by which a downloaded part is checked
// against what the server announced.
#pragma once

#include <functional>
#include <string>

#include "digest/hex_digest.h"

namespace norv::files {

// The lowercase hexadecimal digest of the file's bytes, read block by block;
// an empty text when the path is no regular file, cannot be opened, a read
// fails, or `stopped` (asked between blocks; may be empty) returned true.
// Any thread.
std::string fileDigest(const std::wstring& path, digest::DigestKind kind,
                       const std::function<bool()>& stopped = {});

}  // namespace norv::files
