// The digests of a file's bytes, by which a downloaded part is checked
// against what the server announced.
#pragma once

#include <string>

#include "digest/hex_digest.h"

namespace norv::files {

// The lowercase hexadecimal digest of the file's bytes, read block by block;
// an empty text when the path is no regular file, cannot be opened, or a read
// fails. Any thread.
std::string fileDigest(const std::wstring& path, digest::DigestKind kind);

}  // namespace norv::files
