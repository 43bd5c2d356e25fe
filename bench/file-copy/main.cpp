// Times copying one file of SIZE MiB (default 256) into a new one, three runs
// each, in a temporary folder:
//   loop <block>  the join's copyThroughMemory with that block size
//   join          copyBytes as the join calls it (copy_file_range on Linux)
//   system        std::filesystem::copy_file (CopyFileW on Windows)
//   file-copy-bench [SIZE_MIB] [FOLDER]
// Prints one line per way: name, best MiB/s, median MiB/s. The first runs
// warm the page cache, so the figures measure the copy, not the disk.
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/file_copy.h"
#include "files/file_descriptor.h"

namespace fs = std::filesystem;
using norv::files::CopyFailure;
using norv::files::FileDescriptor;

namespace {

constexpr int kRuns = 3;

bool copyWith(const fs::path& from, const fs::path& to,
              const std::function<int64_t(int, int, int64_t, CopyFailure&)>& copy, int64_t size) {
    const FileDescriptor in(from, O_RDONLY);
    const FileDescriptor out(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CopyFailure failure = CopyFailure::None;
    return in.valid() && out.valid() && copy(in.get(), out.get(), size, failure) == size &&
           failure == CopyFailure::None;
}

void report(const char* name, std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    std::printf("%-14s best %8.1f MiB/s  median %8.1f MiB/s\n", name, rates.back(),
                rates[rates.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const fs::path folder =
        (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) / "kestrow-file-copy-bench";
    fs::create_directories(folder);
    const fs::path source = folder / "source";
    const int64_t size = mib << 20;
    {
        std::vector<char> block(1 << 20);
        std::mt19937 random(7);
        for (char& c : block) c = static_cast<char>(random());
        const FileDescriptor out(source, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size()))
            if (!norv::files::writeAll(out.get(), block.data(), block.size())) return 1;
    }
    const fs::path target = folder / "target";
    const auto measure = [&](const char* name, const std::function<bool()>& copyOnce) {
        std::vector<double> rates;
        for (int run = 0; run < kRuns; ++run) {
            fs::remove(target);
            const auto start = std::chrono::steady_clock::now();
            if (!copyOnce()) {
                std::printf("%-14s failed\n", name);
                return;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            rates.push_back(static_cast<double>(mib) / took.count());
        }
        report(name, rates);
    };
    for (const size_t block : {size_t{64} << 10, size_t{1} << 20, size_t{4} << 20}) {
        const std::string name = "loop " + std::to_string(block >> 10) + " KiB";
        measure(name.c_str(), [&] {
            return copyWith(
                source, target,
                [block](int in, int out, int64_t length, CopyFailure& failure) {
                    return norv::files::copyThroughMemory(in, out, length, block, failure);
                },
                size);
        });
    }
    measure("join", [&] { return copyWith(source, target, norv::files::copyBytes, size); });
    measure("system", [&] {
        std::error_code error;
        return fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    });
    fs::remove_all(folder);
    return 0;
}
