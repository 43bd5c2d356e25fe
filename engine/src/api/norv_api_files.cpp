// NorvAPI: program folder, file content and existence, free disk space.
#include <filesystem>
#include <string>

#include "api/program_folder.h"
#include "files/file_bytes.h"
#include "files/native_path.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"

using norv::text::fromUtf8;

std::wstring NorvAPI::GetAppPath() { return norv::files::widePath(norv::api::programFolder()); }

std::wstring NorvAPI::GetFileContent(const wchar_t* path) {
    if (!path) return {};
    // Decoded as a whole: a UTF-8 sequence may span any block boundary of the read.
    return fromUtf8(
        norv::files::readFileBytes(norv::files::nativePath(path)).value_or(std::string()));
}

bool NorvAPI::FileExists(const wchar_t* path) {
    if (!path || !*path) return false;
    std::error_code error;
    return std::filesystem::exists(norv::files::nativePath(path), error);
}

int64_t NorvAPI::DiskSpace(const std::wstring& path) {
    std::filesystem::path probe = norv::files::nativePath(path);
    std::error_code error;
    // A download folder is often not created yet: its file system is the one
    // of the nearest folder above it that exists.
    while (!probe.empty()) {
        if (std::filesystem::exists(probe, error)) {
            const std::filesystem::space_info space = std::filesystem::space(probe, error);
            return error ? 0 : static_cast<int64_t>(space.free);
        }
        std::filesystem::path parent = probe.parent_path();
        if (parent == probe) break;
        probe = std::move(parent);
    }
    return 0;
}
