#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/file_stamp.h"

namespace norv::files {

namespace {

// FILETIME counts 100 ns from 1601; the stamp counts nanoseconds from 1970.
constexpr int64_t kFrom1601To1970 = 116'444'736'000'000'000;

int64_t nanoseconds(int64_t fileTime) { return (fileTime - kFrom1601To1970) * 100; }

int64_t nanoseconds(const FILETIME& time) {
    return nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                            time.dwLowDateTime));
}

FileStamp stampOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return {};
    // The change time (any write or attribute change) is not part of the
    // information above; a file system without it gives the last write.
    FILE_BASIC_INFO basic{};
    const int64_t changed =
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
            ? nanoseconds(basic.ChangeTime.QuadPart)
            : nanoseconds(info.ftLastWriteTime);
    return {
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
        nanoseconds(info.ftLastWriteTime), static_cast<int64_t>(info.dwVolumeSerialNumber),
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                             info.nFileIndexLow),
        changed};
}

// The file itself, not what a link or junction there points to.
HANDLE openItself(const std::filesystem::path& path, DWORD rights, DWORD sharing) {
    return ::CreateFileW(path.c_str(), rights, sharing, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileStamp stampAt(const std::filesystem::path& path) {
    const HANDLE handle = openItself(path, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileStamp stamp = stampOfHandle(handle);
    ::CloseHandle(handle);
    return stamp;
}

FileStamp stampOf(int descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    return handle == INVALID_HANDLE_VALUE ? FileStamp{} : stampOfHandle(handle);
}

int openAccepted(const std::filesystem::path& path,
                 const std::function<bool(const FileStamp&)>& accept) {
    // Others may read (and so run) the file, but none may write, rename or
    // remove it while the handle is open: what is checked is what runs.
    const HANDLE handle = openItself(path, GENERIC_READ, FILE_SHARE_READ);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const FileStamp stamp = stampOfHandle(handle);
    if (!stamp.known() || !accept(stamp)) {
        ::CloseHandle(handle);
        return -1;
    }
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), O_RDONLY | O_BINARY);
    if (descriptor < 0) ::CloseHandle(handle);
    return descriptor;
}

}  // namespace norv::files
