#include "files/file_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/utf8.h"

namespace norv::files {

int64_t fileSize(const std::wstring& path) {
    // Opened rather than only looked up: a file the process cannot read has
    // no bytes it could join or hash.
    const int descriptor = ::open(text::toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    struct stat info {};
    const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    ::close(descriptor);
    return regular ? static_cast<int64_t>(info.st_size) : 0;
}

}  // namespace norv::files
