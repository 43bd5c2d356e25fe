// The MD5 of a file's bytes, by which a downloaded part is checked against
// the digest the server announced.
#pragma once

#include <string>

namespace norv::files {

// 32 lowercase hexadecimal digits of the MD5 of the file's bytes, read block
// by block; an empty text when the path is no regular file, cannot be opened,
// or a read fails. Any thread.
std::string fileMd5(const std::wstring& path);

}  // namespace norv::files
