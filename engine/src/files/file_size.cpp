#include "files/file_size.h"

#include <fcntl.h>

#include "files/file_descriptor.h"
#include "files/native_path.h"

namespace norv::files {

int64_t fileSize(const std::wstring& path) {
    // Opened rather than only looked up: a file the process cannot read has
    // no bytes it could join or hash.
    const FileDescriptor file(nativePath(path), O_RDONLY);
    const int64_t size = file.valid() ? regularFileSize(file.get()) : -1;
    return size < 0 ? 0 : size;
}

}  // namespace norv::files
