/*
 * Opens the file for reading with sharing that lets others read, write or delete it meanwhile. It
 * refuses anything that is not a plain disk file and reads the rest in 64 KiB blocks until
 * ReadFile reports zero bytes.
 */
#include <windows.h>

#include <memory>

#include "files/file_bytes.h"

namespace norv::files {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

}  // namespace

std::optional<std::string> readFileBytes(const std::filesystem::path& file, AtLink atLink) {
    const DWORD flags =
        FILE_FLAG_SEQUENTIAL_SCAN | (atLink == AtLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
    const Handle handle(opened);
    // A pipe or a device is refused like a folder; so is a link itself when
    // the caller refuses links.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(opened) != FILE_TYPE_DISK || !::GetFileInformationByHandle(opened, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::nullopt;

    std::string bytes;
    // The 64-bit size is built from its two halves and used only as a capacity hint: high 1 and
    // low 0 give 4 GiB.
    bytes.reserve((static_cast<size_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    char block[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(opened, block, sizeof block, &got, nullptr)) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(block, got);
    }
}

}  // namespace norv::files
