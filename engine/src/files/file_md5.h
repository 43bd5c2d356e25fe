// The MD5 of a file's bytes, by which a downloaded part is checked against
// the digest the server announced.
#pragma once

#include <string>

#include "files/file_digest.h"

namespace norv::files {

// 32 lowercase hexadecimal digits of the MD5 of the file's bytes; an empty
// text as fileDigest gives it. Any thread.
inline std::string fileMd5(const std::wstring& path, const std::function<bool()>& stopped = {}) {
    return fileDigest(path, digest::DigestKind::Md5, stopped);
}

}  // namespace norv::files
