#include "files/part_join.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "files/file_copy.h"
#include "files/file_descriptor.h"
#include "files/native_path.h"

namespace norv::files {

namespace {

// Copies bytes [from, to) of `in` to the current position of `out`. The
// number of bytes copied, fewer when `in` ended early; -1 when reading or
// writing failed.
int64_t copyData(int in, int out, int64_t from, int64_t to) {
    if (seekTo(in, from) < 0) return -1;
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
        const int64_t data = dataFrom(in, offset, size);
        if (data > offset) {
            if (seekBy(out, data - offset) < 0) return false;
            offset = data;
            continue;
        }
        const int64_t hole = holeFrom(in, offset, size);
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
    const std::filesystem::path archivePath = nativePath(archive);
    std::error_code ignored;
    std::filesystem::remove(archivePath, ignored);
    const FileDescriptor out(archivePath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!out.valid()) return;

    const auto count = static_cast<int32_t>(parts.size());
    for (int32_t index = 0; index < count; ++index) {
        if (isCanceled && isCanceled()) break;
        if (progress) progress(index, count);
        const FileDescriptor in(nativePath(parts[index]), O_RDONLY);
        if (!in.valid()) continue;
        const int64_t size = regularFileSize(in.get());
        if (size < 0) continue;
        // After a failed read or write the archive must stay short: filling in
        // the length below would hide the loss from the caller's size check.
        if (!appendPart(in.get(), out.get(), size, isCanceled)) return;
    }
    // A part that ended in a hole left the position past the written bytes.
    // Should extending fail, the archive stays short for the size check.
    const int64_t end = seekBy(out.get(), 0);
    if (end > 0) (void)setFileLength(out.get(), end);
}

}  // namespace norv::files
