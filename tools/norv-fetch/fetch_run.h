// Runs one download queue from a package to the extracted package
// folder, the way the launcher drives it, printing progress lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "norvcore/norv_package_reply.h"
#include "norvcore/norv_queue.h"
#include "norvcore/norv_speed_limits.h"
#include "progress_lines.h"

namespace norvfetch {

enum class FetchOutcome { Extracted, Failed, Interrupted };

struct FetchResult {
    FetchOutcome outcome = FetchOutcome::Failed;
    std::string failure;  // the engine's failure text (UTF-8) when Failed
    std::string folder;   // the extraction folder
    // Of an update from a base archive: the archive's bytes copied from it,
    // and the rest (fetched).
    int64_t bytesReused = 0;
    int64_t bytesFetched = 0;
};

// Sets `queue` up for the package: initialised for `folder` (absolute) and
// the archive's name, with `limits`, one mission per part, and the chunk
// index where the package names one. `isSigned`: the package's signature
// was checked, so its archive digest may vouch for an archive on disk and
// its chunk index must match.
void planQueue(NorvQueue& queue, const NorvPackageReply& plan, const std::wstring& folder,
               const NorvSpeedLimits& limits, bool isSigned = false);

// Downloads, joins, checks and extracts the package into
// "<outFolder>/<archive base name>". `isSigned`: the package's signature was
// checked, so its archive digest may vouch for an archive already on disk.
// `limits`: how fast the parts may be fetched.
// Blocks until the queue has extracted the
// package, reported a failure, or `interrupted` (called on this thread about
// ten times a second) returned true. After a failure or an interruption the
// queue is stopped before returning, so the range files stay for a later run.
// `baseArchive`: an earlier version's archive to update from
// (NorvQueue::setBaseArchive).
FetchResult runFetch(const NorvPackageReply& plan, bool isSigned, const NorvSpeedLimits& limits,
                     const std::string& outFolder, const std::function<bool()>& interrupted,
                     ProgressLines& lines,
                     const std::string& baseArchive = {});

}  // namespace norvfetch
