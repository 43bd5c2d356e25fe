#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "files/file_descriptor.h"
#include "files/file_replace.h"
#include "files/file_replace_system.h"

namespace norv::files {
namespace {

// Creates "<file>.tmp-<pid>-<n>" exclusively. open() with mode 0666 lets the
// umask decide a new file's permissions, which mkstemp (always 0600) would
// not; a name left over by an earlier crashed process is skipped.
int createTemporaryNextTo(const std::filesystem::path& file, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = temporaryName(file, counter.fetch_add(1));
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

}  // namespace

bool processMayRun(int64_t processId) {
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

int64_t ownProcessId() { return ::getpid(); }

bool replaceFileContent(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path temporary;
    const int descriptor = createTemporaryNextTo(file, temporary);
    if (descriptor < 0) return false;

    struct stat existing {};
    const bool keepMode = ::stat(file.c_str(), &existing) == 0;
    const bool written = (!keepMode || ::fchmod(descriptor, existing.st_mode & 07777) == 0) &&
                         writeAll(descriptor, content.data(), content.size()) &&
                         ::fsync(descriptor) == 0;
    // close() can be where a full disk or a network file system reports the failed write.
    const bool closed = ::close(descriptor) == 0;
    if (written && closed && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace norv::files
