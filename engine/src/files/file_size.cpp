#include "files/file_size.h"

#include <sys/stat.h>

#include "files/file_descriptor.h"
#include "text/utf8.h"

namespace norv::files {

int64_t fileSize(const std::wstring& path) {
    // Opened rather than only looked up: a file the process cannot read has
    // no bytes it could join or hash.
    const FileDescriptor file(text::toUtf8(path), O_RDONLY);
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int64_t>(info.st_size);
}

}  // namespace norv::files
