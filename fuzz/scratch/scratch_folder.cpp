/*
 * Keeps one temporary folder per process, made by mkdtemp under the system temp directory on first
 * use and removed with everything in it at static destruction. scratchFolder makes per-entry
 * subfolders inside it. writeScratchFile replaces a file's bytes. Both abort on any failure.
 */
#include "scratch/scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrow::fuzz {

namespace {

struct Scratch {
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrow-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then names the folder it created.
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // Errors are ignored, so a failed clean-up at exit does not turn a finished run into a
        // crash.
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

}  // namespace

std::filesystem::path scratchFolder(const std::string& entry) {
    static const Scratch scratch;
    const std::filesystem::path folder = scratch.path / entry;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) std::abort();
    return folder;
}

void writeScratchFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    // A zero size skips fwrite, so an empty input is never passed as data; the file is still
    // truncated to empty by "wb".
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
}

}  // namespace kestrow::fuzz
