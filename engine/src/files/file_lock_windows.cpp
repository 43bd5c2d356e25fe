#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>

#include "files/file_lock_system.h"

namespace norv::files {

namespace {

std::string lastErrorText() {
    return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace

int openLockFile(const std::filesystem::path& file, std::string& error) {
    // Shared for reading and writing: the lock, not the open, keeps the
    // next taker waiting; a taker that opened first must still get to try.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastErrorText();
        return -1;
    }
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), O_RDWR | O_BINARY);
    if (descriptor < 0) {
        error = "no descriptor left";
        ::CloseHandle(handle);
    }
    return descriptor;
}

LockAttempt tryLockOnce(int descriptor, std::string& error) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    // The whole file and beyond, as flock locks the whole file. The lock ends
    // when the handle closes, also when its process ends.
    OVERLAPPED from{};
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &from))
        return LockAttempt::Locked;
    if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING)
        return LockAttempt::Busy;
    error = lastErrorText();
    return LockAttempt::Refused;
}

}  // namespace norv::files
