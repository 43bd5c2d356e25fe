#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "support/file_lock_holder.h"

namespace testsupport {

namespace {

// The whole file, so that the range overlaps any lock another opening takes.
bool lockWhole(int descriptor, bool take) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    OVERLAPPED start{};
    return take ? LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &start) != 0
                : UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &start) != 0;
}

}  // namespace

FileLockHolder::FileLockHolder(const std::filesystem::path& file)
    : descriptor(_wopen(file.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE)) {}

FileLockHolder::~FileLockHolder() {
    if (descriptor >= 0) _close(descriptor);
}

bool FileLockHolder::take() { return descriptor >= 0 && lockWhole(descriptor, true); }

void FileLockHolder::release() {
    if (descriptor >= 0) lockWhole(descriptor, false);
}

}  // namespace testsupport
