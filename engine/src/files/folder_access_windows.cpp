/*
 * Probes the folder by trying to create a uniquely named temporary file in it; success means files
 * can be created there.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "files/folder_access.h"

namespace norv::files {

bool mayCreateFilesIn(const std::filesystem::path& folder) {
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep probes from different threads and processes from
    // colliding, since CREATE_NEW fails on a name that already exists.
    const std::filesystem::path probe =
        folder / (L".kestrow-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                  std::to_wstring(counter.fetch_add(1)));
    // Gone again when the handle closes, also should the process die first.
    const HANDLE handle =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

}  // namespace norv::files
