// NorvAPI: program folder, file content and existence, free disk space.
#include <filesystem>
#include <string>

#include "api/program_folder.h"
#include "files/file_bytes.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"

using norv::text::fromUtf8;
using norv::text::toUtf8;

std::wstring NorvAPI::GetAppPath() { return fromUtf8(norv::api::programFolder().string()); }

std::wstring NorvAPI::GetFileContent(const wchar_t* path) {
    if (!path) return {};
    // Decoded as a whole: a UTF-8 sequence may span any block boundary of the read.
    return fromUtf8(norv::files::readFileBytes(toUtf8(path)).value_or(std::string()));
}

bool NorvAPI::FileExists(const wchar_t* path) {
    if (!path || !*path) return false;
    std::error_code error;
    return std::filesystem::exists(toUtf8(path), error);
}

int64_t NorvAPI::DiskSpace(const std::wstring& path) {
    std::filesystem::path probe = toUtf8(path);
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
