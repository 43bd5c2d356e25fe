#include "files/file_replace.h"

#include <string>
#include <system_error>

#include "files/file_replace_system.h"
#include "files/native_path.h"

namespace norv::files {

namespace {

constexpr const char* kTemporaryMark = ".tmp-";

// The writer's process id in a temporary file's name "<file>.tmp-<pid>-<n>",
// or 0 when `name` is no such name of `file`.
int64_t writerOf(const std::string& name, const std::string& file) {
    const std::string prefix = file + kTemporaryMark;
    if (!name.starts_with(prefix)) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    constexpr size_t kMaxPidDigits = 9;
    if (dash == 0 || dash > kMaxPidDigits || dash + 1 >= rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos)
        return 0;
    return std::stoll(rest.substr(0, dash));
}

}  // namespace

std::filesystem::path temporaryName(const std::filesystem::path& file, unsigned n) {
    std::filesystem::path name = file;
    name += kTemporaryMark + std::to_string(ownProcessId()) + "-" + std::to_string(n);
    return name;
}

void removeAbandonedTemporaries(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const std::string name = pathForMessage(file.filename());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const int64_t writer = writerOf(pathForMessage(entry.path().filename()), name);
        // A writer that still runs may be about to rename its file.
        if (writer <= 0 || processMayRun(writer)) continue;
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace norv::files
