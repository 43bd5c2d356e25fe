// Where a mission's bytes come from when its file lies on several servers
// (mirrors): which of them answer, how a range moves off one that fails, and
// whose bytes a part holds when it is checked.
#include <algorithm>
#include <utility>

#include "core/engine_timing.h"
#include "mission/norv_mission_body.h"
#include "text/utf8.h"
#include "transfer/mirror_book.h"
#include "transfer/multi_transfer.h"
#include "transfer/range_transfer.h"
#include "transfer/remote_file.h"
#include "transfer/size_requests.h"

namespace norv::mission {

std::vector<std::string> NorvMissionBody::allSources() const {
    std::vector<std::string> sources = {text::toUtf8(url)};
    for (const std::wstring& mirror : mirrors) sources.push_back(text::toUtf8(mirror));
    return sources;
}

double NorvMissionBody::askSources(const std::vector<std::string>& sources, int64_t expected) {
    std::shared_ptr<transfer::MirrorBook> book;
    std::shared_ptr<transfer::ConnectionPool> pool;
    {
        std::lock_guard guard(textLock);
        book = mirrorBook;
        pool = connections;
    }
    const std::vector<std::string> asked =
        book && sources.size() > 1 ? book->usable(sources) : sources;
    // All at once: servers that never answer cost one deadline together.
    const std::vector<double> answers = transfer::remoteSizes(
        asked, [this] { return status.load() != ACCESSSING; }, pool.get());
    if (status.load() != ACCESSSING) return 0;
    std::vector<std::string> answering;
    double size = 0;
    double firstAnswer = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
        const double answered = answers[i];
        if (firstAnswer <= 0) firstAnswer = answered;
        // Without a size from the package, the first answer in the order of
        // preference sets it: a server that holds another file of that name
        // is not this part's.
        const double wanted = expected >= 0 ? static_cast<double>(expected) : size;
        if (answered > 0 && (wanted <= 0 || answered == wanted)) {
            size = answered;
            answering.push_back(asked[i]);
        } else if (book && asked.size() > 1) {
            book->noteFailed(asked[i]);
        }
    }
    std::lock_guard guard(textLock);
    answeringSources = answering;
    // Nothing that fits: the answer of the first source decides what failed,
    // as with a single server.
    return answering.empty() ? firstAnswer : size;
}

int32_t NorvMissionBody::rangesFrom(const std::string& source, int64_t size,
                                    transfer::MultiTransfer& multi) {
    // No more ranges than the part fills with ranges of the smallest size,
    // and no probe for ranges it will not use: a part too small for two is
    // one request, with nothing to probe for.
    const int64_t minimum = std::max<int64_t>(engineTiming().minRangeBytes.load(), 1);
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(size / minimum, maxConnections));
    if (wanted < 2) return 1;
    std::shared_ptr<transfer::MirrorBook> book;
    {
        std::lock_guard guard(textLock);
        book = mirrorBook;
    }
    // Probes cost a small part more than its bytes, and a server tells
    // nothing new for the next part of the run. A file shorter than a probe's
    // range is answered whole, so it is probed to be planned as one range.
    if (book && size >= transfer::kRangeProbeBytes && book->honoursRanges(source, wanted))
        return wanted;
    // A stop ends the probes: their answers then tell nothing of the server.
    const auto stopped = [this] { return status.load() != TESTING; };
    const int32_t count = transfer::countRanges(source, wanted, &multi, stopped);
    if (book && !stopped()) book->noteRangesHonoured(source, wanted, count);
    return count;
}

bool NorvMissionBody::moveRange(size_t slot, std::vector<transfer::RangeTransfer*>& run,
                                transfer::MultiTransfer& multi, const std::string& to) {
    transfer::RangeTransfer* from = run[slot];
    std::shared_ptr<transfer::MirrorBook> book;
    std::vector<std::string> sources;
    std::wstring target;
    {
        std::lock_guard guard(textLock);
        book = mirrorBook;
        sources = allSources();
        target = targetPath;
    }
    if (!book || sources.size() < 2) return false;
    book->noteFailed(from->source);
    const std::string failed = transfer::MirrorBook::originOf(from->source);
    const std::vector<std::string> usable = book->usable(sources);
    // Every server has failed once the failed one is offered again.
    const auto sameServer = [&failed](const std::string& source) {
        return transfer::MirrorBook::originOf(source) == failed;
    };
    if (usable.empty() || std::ranges::any_of(usable, sameServer)) return false;

    noteBytesFrom(*from);
    multi.remove(*from);
    from->closeFile();
    // The new transfer continues the range file where it ends.
    auto moved = std::make_unique<transfer::RangeTransfer>(connectTimeout, transferTimeout);
    const bool toUsable = std::ranges::find(usable, to) != usable.end();
    moved->setup(toUsable ? to : usable[slot % usable.size()], target,
                 static_cast<int64_t>(remoteSize.load()), from->index, plannedRanges.load());
    moved->capSpeed({runSpeedCap.load(), runReadBuffer.load()});
    std::shared_ptr<chunks::PartChunkCheck> check;
    {
        std::lock_guard guard(rangesLock);
        check = chunkCheck;
    }
    if (check) {
        const auto first = static_cast<uint64_t>(moved->firstByte());
        moved->watchChunks(
            check->streamFor(first, first + static_cast<uint64_t>(moved->expectedLength)));
    }
    multi.add(*moved);
    run[slot] = moved.get();
    std::lock_guard guard(rangesLock);
    ranges[slot] = std::move(moved);
    return true;
}

void NorvMissionBody::noteBytesFrom(const transfer::RangeTransfer& range) {
    if (range.bytesReceived.load() <= 0) return;
    std::lock_guard guard(textLock);
    bytesFrom.insert(range.source);
}

void NorvMissionBody::noteCheckOfSources(bool passed) {
    std::shared_ptr<transfer::MirrorBook> book;
    std::set<std::string> sent;
    {
        std::lock_guard guard(textLock);
        sent = std::exchange(bytesFrom, {});
        if (!mirrors.empty()) book = mirrorBook;
    }
    if (!book || sent.empty()) return;
    if (passed)
        book->noteCheckPassed(sent);
    else
        book->noteCheckFailed(sent);
}

}  // namespace norv::mission
