#include "files/part_join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_descriptor.h"
#include "text/utf8.h"

namespace norv::files {

namespace {

constexpr size_t kCopyBlock = 65536;

bool writeAll(int out, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(out, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Copies bytes [from, to) of `in` to the current position of `out`. The
// number of bytes copied, fewer when `in` ended early; -1 when reading or
// writing failed.
int64_t copyData(int in, int out, int64_t from, int64_t to, std::vector<char>& buffer) {
    if (::lseek(in, from, SEEK_SET) < 0) return -1;
    int64_t copied = 0;
    while (from + copied < to) {
        const auto want = static_cast<size_t>(
            std::min<int64_t>(to - from - copied, static_cast<int64_t>(buffer.size())));
        const ssize_t got = ::read(in, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0 || !writeAll(out, buffer.data(), static_cast<size_t>(got))) return -1;
        copied += got;
    }
    return copied;
}

// Appends the first `size` bytes of `in` (fewer if it has shrunk since) to
// `out`. A hole of `in` (a range the file system reports as never written)
// becomes a skip of `out`'s position, so a sparse part joins in time
// proportional to its data; the caller sets the final length. False when
// reading or writing failed.
bool appendPart(int in, int out, int64_t size, std::vector<char>& buffer) {
    int64_t offset = 0;
    while (offset < size) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        // ENXIO: only a hole is left. Other errors: the file system knows no
        // holes, so everything is data.
        if (data < 0) data = errno == ENXIO ? size : offset;
        data = std::min<int64_t>(data, size);
        if (data > offset) {
            if (::lseek(out, data - offset, SEEK_CUR) < 0) return false;
            offset = data;
            continue;
        }
        off_t hole = ::lseek(in, offset, SEEK_HOLE);
        if (hole <= offset || hole > size) hole = size;
        const int64_t copied = copyData(in, out, offset, hole, buffer);
        if (copied < 0) return false;
        // A part cut short is joined as it is now, never padded out.
        if (copied < hole - offset) return true;
        offset = hole;
    }
    return true;
}

}  // namespace

void joinParts(const std::wstring& archive, const std::vector<std::wstring>& parts,
               const JoinCancelCheck& isCanceled, const JoinProgress& progress) {
    const std::string archivePath = text::toUtf8(archive);
    ::unlink(archivePath.c_str());
    const FileDescriptor out(archivePath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!out.valid()) return;

    std::vector<char> buffer(kCopyBlock);
    const auto count = static_cast<int32_t>(parts.size());
    for (int32_t index = 0; index < count; ++index) {
        if (isCanceled && isCanceled()) break;
        if (progress) progress(index, count);
        const FileDescriptor in(text::toUtf8(parts[index]), O_RDONLY);
        if (!in.valid()) continue;
        struct stat info {};
        if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // After a failed read or write the archive must stay short: filling in
        // the length below would hide the loss from the caller's size check.
        if (!appendPart(in.get(), out.get(), info.st_size, buffer)) return;
    }
    // A part that ended in a hole left the position past the written bytes.
    // Should extending fail, the archive stays short for the size check.
    const off_t end = ::lseek(out.get(), 0, SEEK_CUR);
    if (end > 0) (void)::ftruncate(out.get(), end);
}

}  // namespace norv::files
