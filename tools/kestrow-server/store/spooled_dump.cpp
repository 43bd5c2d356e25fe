#include "store/spooled_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command/command_error.h"

namespace kestrow::server {

std::shared_ptr<SpooledDump> SpooledDump::create(const std::filesystem::path& folder) {
    std::string name = (folder / "kestrow-dump-XXXXXX").string();
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw CommandError("cannot make a file for a crash dump in " + folder.string() + ": " +
                           std::strerror(errno));
    // Unlinked at once: the file lives as long as the descriptor.
    ::unlink(name.c_str());
    return std::shared_ptr<SpooledDump>(new SpooledDump(descriptor));
}

std::shared_ptr<SpooledDump> SpooledDump::fromBytes(std::string_view bytes) {
    auto dump = create(std::filesystem::temp_directory_path());
    if (!dump->append(bytes)) throw CommandError("cannot write a crash dump");
    return dump;
}

SpooledDump::~SpooledDump() { ::close(descriptor); }

bool SpooledDump::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done =
            ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(written));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        written += static_cast<uint64_t>(done);
        bytes.remove_prefix(static_cast<size_t>(done));
    }
    return true;
}

void SpooledDump::readPieces(const std::function<void(std::string_view piece)>& take) const {
    std::string piece(static_cast<size_t>(std::min<uint64_t>(written, kReadPiece)), '\0');
    for (uint64_t at = 0; at < written;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(written - at, kReadPiece));
        const ssize_t got = ::pread(descriptor, piece.data(), size, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw CommandError("cannot read a spooled crash dump");
        take(std::string_view(piece.data(), static_cast<size_t>(got)));
        at += static_cast<uint64_t>(got);
    }
}

std::string SpooledDump::bytes() const {
    std::string text(written, '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got =
            ::pread(descriptor, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw CommandError("cannot read a spooled crash dump");
        done += static_cast<size_t>(got);
    }
    return text;
}

}  // namespace kestrow::server
