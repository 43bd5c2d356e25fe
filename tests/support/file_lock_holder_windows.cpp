/*
 * Holds an exclusive LockFileEx lock for tests. The file is opened through CreateFileW, then
 * wrapped in a C runtime descriptor so the class keeps the same int field as on Linux. Locking and
 * unlocking go back to the Windows handle through _get_osfhandle.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "support/file_lock_holder.h"

namespace testsupport {

namespace {

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

int openShared(const std::filesystem::path& file) {
    // The share flags let other openings of the file, read, write or delete, coexist with this
    // one, so that only the byte-range lock can conflict; OPEN_ALWAYS creates the file when it is
    // missing.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // From here on the descriptor owns the handle and _close closes both; when wrapping fails, the
    // handle is closed here instead.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), O_RDWR);
    if (descriptor < 0) ::CloseHandle(handle);
    return descriptor;
}

}  // namespace

FileLockHolder::FileLockHolder(const std::filesystem::path& file) : descriptor(openShared(file)) {}

FileLockHolder::~FileLockHolder() {
    if (descriptor >= 0) ::_close(descriptor);
}

bool FileLockHolder::take() {
    // The zeroed OVERLAPPED gives a start offset of 0, and MAXDWORD for both length halves makes
    // the locked range span the whole possible file.
    OVERLAPPED from{};
    return descriptor >= 0 &&
           ::LockFileEx(handleOf(descriptor), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                        0, MAXDWORD, MAXDWORD, &from);
}

void FileLockHolder::release() {
    OVERLAPPED from{};
    if (descriptor >= 0) ::UnlockFileEx(handleOf(descriptor), 0, MAXDWORD, MAXDWORD, &from);
}

}  // namespace testsupport
