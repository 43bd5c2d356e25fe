// The extension of a file path, by which the queue picks the extractor.
#pragma once

#include <string>

namespace norv::files {

// The text after the last full stop of the whole path ("/dl/pkg.part.rar"
// gives "rar", "/dl.old/pkg" gives "old/pkg", "pkg." gives ""); the whole
// path when it holds no full stop.
std::wstring extension(const std::wstring& path);

}  // namespace norv::files
