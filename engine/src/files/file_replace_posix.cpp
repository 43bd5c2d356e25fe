#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "files/file_replace.h"

namespace norv::files {
namespace {

bool writeAll(int descriptor, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

constexpr const char* kTemporaryMark = ".tmp-";

// The writer's process id in a temporary file's name "<file>.tmp-<pid>-<n>",
// or 0 when `name` is no such name of `file`.
pid_t writerOf(const std::string& name, const std::string& file) {
    const std::string prefix = file + kTemporaryMark;
    if (!name.starts_with(prefix)) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    constexpr size_t kMaxPidDigits = 9;
    if (dash == 0 || dash > kMaxPidDigits || dash + 1 >= rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos)
        return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

// Creates "<file>.tmp-<pid>-<n>" exclusively. open() with mode 0666 lets the
// umask decide a new file's permissions, which mkstemp (always 0600) would
// not; a name left over by an earlier crashed process is skipped.
int createTemporaryNextTo(const std::filesystem::path& file, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = file.string() + kTemporaryMark + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

}  // namespace

bool replaceFileContent(const std::filesystem::path& file, std::string_view content) {
    std::string temporary;
    const int descriptor = createTemporaryNextTo(file, temporary);
    if (descriptor < 0) return false;

    struct stat existing {};
    const bool keepMode = ::stat(file.c_str(), &existing) == 0;
    const bool written = (!keepMode || ::fchmod(descriptor, existing.st_mode & 07777) == 0) &&
                         writeAll(descriptor, content) && ::fsync(descriptor) == 0;
    // close() can be where a full disk or a network file system reports the failed write.
    const bool closed = ::close(descriptor) == 0;
    if (written && closed && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

void removeAbandonedTemporaries(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const std::string name = file.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const pid_t writer = writerOf(entry.path().filename().string(), name);
        // A writer that still runs may be about to rename its file.
        if (writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace norv::files
