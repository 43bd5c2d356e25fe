#include <windows.h>

#include <algorithm>
#include <atomic>

#include "files/file_replace.h"
#include "files/file_replace_system.h"

namespace norv::files {
namespace {

// Numbers the temporary names of this process.
std::atomic<unsigned> counter{0};

// Creates "<file>.tmp-<pid>-<n>" exclusively; a name left over by an earlier
// crashed process is skipped.
HANDLE createTemporaryNextTo(const std::filesystem::path& file, std::filesystem::path& temporary) {
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = temporaryName(file, counter.fetch_add(1));
        const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE handle, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        if (!::WriteFile(handle, content.data(), chunk, &written, nullptr) || written == 0)
            return false;
        content.remove_prefix(written);
    }
    return true;
}

// MoveFileExW, which replaces the file in one step. With the old file still
// open by a reader, Windows refuses that; ReplaceFileW then moves the old
// file aside (to a name of ours, which the next clean-up also knows) and the
// new one in, and the old one goes once its reader closes it. The old file's
// attributes (hidden, system) go onto the new one first, as the Linux side
// keeps the permission bits; a read-only file stays as it is.
bool moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    if (attributes != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(
            temporary.c_str(),
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    if (::MoveFileExW(temporary.c_str(), file.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const std::filesystem::path aside = temporaryName(file, counter.fetch_add(1));
    if (!::ReplaceFileW(file.c_str(), temporary.c_str(), aside.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return false;
    ::DeleteFileW(aside.c_str());
    return true;
}

}  // namespace

bool processMayRun(int64_t processId) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    // No such process: the id is unused. Any other refusal (another user's
    // process) leaves it possibly running.
    if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

int64_t ownProcessId() { return ::GetCurrentProcessId(); }

bool replaceFileContent(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path temporary;
    const HANDLE handle = createTemporaryNextTo(file, temporary);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = writeAll(handle, content) && ::FlushFileBuffers(handle);
    const bool closed = ::CloseHandle(handle) != 0;
    if (written && closed && moveIntoPlace(temporary, file)) return true;
    ::DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace norv::files
