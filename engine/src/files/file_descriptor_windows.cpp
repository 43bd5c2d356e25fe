/*
 * Gives Windows the same descriptor functions. A file is opened with CreateFileW and its handle
 * wrapped in a C runtime descriptor, from which each function looks the handle up again. Reads go
 * straight to ReadFile, while writes, seeks and truncation go through the runtime. Files are taken
 * to have no holes.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "files/file_descriptor.h"

namespace norv::files {

namespace {

// CreateFileW rather than _wopen: other processes may still rename or remove
// the file while it is open (as on Linux), and reading sequentially is said
// to the cache manager.
HANDLE openHandle(const std::filesystem::path& path, int flags) {
    // The low access bits choose the rights; any other value, O_RDONLY included, only reads.
    const int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    const DWORD rights = access == O_WRONLY ? GENERIC_WRITE
                         : access == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                            : GENERIC_READ;
    // O_CREAT with O_EXCL fails on an existing file, and with O_TRUNC it empties one. O_CREAT
    // alone opens or creates the file, and O_TRUNC alone needs the file to exist.
    DWORD disposition = OPEN_EXISTING;
    if ((flags & O_CREAT) && (flags & O_EXCL))
        disposition = CREATE_NEW;
    else if ((flags & O_CREAT) && (flags & O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (flags & O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (flags & O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    const DWORD attributes =
        FILE_ATTRIBUTE_NORMAL | (access == O_RDONLY ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
    return ::CreateFileW(path.c_str(), rights,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, attributes, nullptr);
}

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

}  // namespace

FileDescriptor::FileDescriptor(const std::filesystem::path& path, int flags, int /*mode*/)
    : descriptor(-1) {
    const HANDLE handle = openHandle(path, flags);
    if (handle == INVALID_HANDLE_VALUE) return;
    // O_BINARY stops newline translation; O_APPEND is handed to the runtime, which applies it in
    // its writes.
    descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (flags & (O_RDONLY | O_WRONLY | O_RDWR | O_APPEND)) | O_BINARY);
    // With no descriptor, nothing owns the handle, so it is closed here; once it is wrapped,
    // _close in the destructor closes it.
    if (descriptor < 0) ::CloseHandle(handle);
}

FileDescriptor::~FileDescriptor() {
    if (descriptor >= 0) ::_close(descriptor);
}

int64_t regularFileSize(int descriptor) {
    const HANDLE handle = handleOf(descriptor);
    LARGE_INTEGER size{};
    // Only a disk file counts, not a pipe or a console; a directory is rejected next.
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(handle, &size))
        return -1;
    return size.QuadPart;
}

int64_t readSome(int descriptor, char* buffer, size_t length) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so one call reads at most 1 GiB and callers loop for the rest.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!::ReadFile(handleOf(descriptor), buffer, want, &got, nullptr))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

bool writeAll(int descriptor, const char* data, size_t length) {
    // Through the runtime, which keeps an O_APPEND descriptor's writes at the end.
    while (length > 0) {
        const int written =
            ::_write(descriptor, data, static_cast<unsigned>(std::min<size_t>(length, 1u << 30)));
        // A zero return also counts as failure, so a write that makes no progress cannot loop
        // forever.
        if (written <= 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int64_t seekTo(int descriptor, int64_t offset) { return ::_lseeki64(descriptor, offset, SEEK_SET); }

int64_t seekBy(int descriptor, int64_t delta) { return ::_lseeki64(descriptor, delta, SEEK_CUR); }

bool setFileLength(int descriptor, int64_t length) { return ::_chsize_s(descriptor, length) == 0; }

// Parts are written front to back and never sparse here: all of a file is data.
int64_t dataFrom(int /*descriptor*/, int64_t offset, int64_t /*end*/) { return offset; }

// There is no hole before `end`, so the data run that starts at `offset` reaches `end`.
int64_t holeFrom(int /*descriptor*/, int64_t /*offset*/, int64_t end) { return end; }

}  // namespace norv::files
