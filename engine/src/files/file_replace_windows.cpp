#include <windows.h>

#include <algorithm>
#include <atomic>

#include "files/file_replace.h"
#include "files/file_replace_system.h"

namespace norv::files {
namespace {

// Creates "<file>.tmp-<pid>-<n>" exclusively; a name left over by an earlier
// crashed process is skipped.
HANDLE createTemporaryNextTo(const std::filesystem::path& file, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = temporaryName(file, counter.fetch_add(1));
        const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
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

// ReplaceFileW keeps the replaced file's attributes and security, as the
// Linux side keeps its permission bits; it needs an existing file, so a new
// one is moved into place. Both leave the old content where they fail.
bool moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file) {
    if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ::ReplaceFileW(file.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr))
        return true;
    return ::MoveFileExW(temporary.c_str(), file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool processMayRun(int64_t processId) {
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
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
