// NorvAPI: program folder, file content and existence, free disk space.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "norvcore/norv_api.h"
#include "support/program_folder.h"
#include "support/text_encoding.h"

using norvcore::Utf8FromWide;
using norvcore::WideFromUtf8;

std::wstring NorvAPI::GetAppPath() { return WideFromUtf8(norvcore::ProgramFolder().string()); }

std::wstring NorvAPI::GetFileContent(const wchar_t* path) {
    if (!path) return {};
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(std::fopen(Utf8FromWide(path).c_str(), "rb"));
    if (!file) return {};

    // The whole file is decoded at once: a UTF-8 sequence may span any block boundary.
    std::string bytes;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, got);
    // A read error (a folder, an I/O fault) gives nothing rather than a partial text.
    if (std::ferror(file.get())) return {};
    return WideFromUtf8(bytes);
}

bool NorvAPI::FileExists(const wchar_t* path) {
    if (!path || !*path) return false;
    std::error_code error;
    return std::filesystem::exists(Utf8FromWide(path), error);
}

int64_t NorvAPI::DiskSpace(const std::wstring& path) {
    std::filesystem::path probe = Utf8FromWide(path);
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
