// Joining the downloaded part files, in order, into the one archive file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norv::files {

// Asked before each part and between steps of a part; true stops the join
// there.
using JoinCancelCheck = std::function<bool()>;
// Told (part index from 0, part count) before each part is copied.
using JoinProgress = std::function<void(int32_t index, int32_t count)>;

// Replaces `archive` with the concatenation of `parts`. A part that cannot be
// opened is left out; a cancel leaves the parts copied so far. There is no
// result: the caller compares the archive's size with the sum of the parts'
// sizes, which a missing part, a failed write or a cancel makes differ (an
// archive that cannot be created stays absent). Holes of sparse parts stay
// holes. Runs on the calling thread, which also runs both callbacks (either
// may be empty).
void joinParts(const std::wstring& archive, const std::vector<std::wstring>& parts,
               const JoinCancelCheck& isCanceled, const JoinProgress& progress);

}  // namespace norv::files
