#include "files/part_join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_copy.h"
#include "files/file_descriptor.h"
#include "text/utf8.h"

namespace norv::files {

namespace {

// Copies bytes [from, to) of `in` to the current position of `out`. The
// number of bytes copied, fewer when `in` ended early; -1 when reading or
// writing failed.
int64_t copyData(int in, int out, int64_t from, int64_t to) {
    if (::lseek(in, from, SEEK_SET) < 0) return -1;
    CopyFailure failure = CopyFailure::None;
    const int64_t copied = copyBytes(in, out, to - from, failure);
    return failure == CopyFailure::None ? copied : -1;
}

// A stop is looked at between steps of this many bytes, so that a part of
// gigabytes does not hold it up for seconds.
constexpr int64_t kJoinStep = int64_t{8} << 20;

// Appends the first `size` bytes of `in` (fewer if it has shrunk since) to
// `out`. A hole of `in` (a range the file system reports as never written)
// becomes a skip of `out`'s position, so a sparse part joins in time
// proportional to its data; the caller sets the final length. False when
// reading or writing failed; a stop ends the part early with true, the
// caller asks again.
bool appendPart(int in, int out, int64_t size, const JoinCancelCheck& isCanceled) {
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
        const int64_t until = std::min<int64_t>(hole, offset + kJoinStep);
        const int64_t copied = copyData(in, out, offset, until);
        if (copied < 0) return false;
        // A part cut short is joined as it is now, never padded out.
        if (copied < until - offset) return true;
        offset = until;
        if (offset < size && isCanceled && isCanceled()) return true;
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
        if (!appendPart(in.get(), out.get(), info.st_size, isCanceled)) return;
    }
    // A part that ended in a hole left the position past the written bytes.
    // Should extending fail, the archive stays short for the size check.
    const off_t end = ::lseek(out.get(), 0, SEEK_CUR);
    if (end > 0) (void)::ftruncate(out.get(), end);
}

}  // namespace norv::files
