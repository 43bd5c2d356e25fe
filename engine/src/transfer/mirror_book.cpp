/*
 * Keeps two things per server origin: a standing that usable() reads to choose which of a part's
 * URLs to fetch from, and the count of parallel ranges the origin honoured. noteFailed,
 * noteCheckFailed and noteCheckPassed move the standings, and noteRangesHonoured and honoursRanges
 * track the range probes. Every member except originOf takes the one lock, so standingOf expects
 * that lock to be held already.
 */
#include "transfer/mirror_book.h"

#include <algorithm>

namespace norv::transfer {

std::string MirrorBook::originOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t pathStart = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, pathStart);
}

MirrorBook::Standing MirrorBook::standingOf(const std::string& url) const {
    const auto found = standings.find(originOf(url));
    // An origin never noted counts as good.
    return found == standings.end() ? Standing::Good : found->second;
}

std::vector<std::string> MirrorBook::usable(const std::vector<std::string>& urls) const {
    // Zero or one URL has no alternative, so it is returned before locking.
    if (urls.size() < 2) return urls;
    std::lock_guard guard(lock);
    std::vector<std::string> good;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(good),
                 [this](const std::string& url) { return standingOf(url) == Standing::Good; });
    if (!good.empty()) return good;
    const auto suspect = std::ranges::find_if(
        urls, [this](const std::string& url) { return standingOf(url) == Standing::Suspect; });
    if (suspect != urls.end()) return {*suspect};
    return urls;
}

void MirrorBook::noteFailed(const std::string& url) {
    std::lock_guard guard(lock);
    Standing& standing = standings[originOf(url)];
    if (standing != Standing::Dropped) standing = Standing::Failed;
}

void MirrorBook::noteCheckFailed(const std::set<std::string>& sent) {
    std::lock_guard guard(lock);
    std::set<std::string> origins;
    for (const std::string& url : sent) origins.insert(originOf(url));
    for (const std::string& origin : origins) {
        Standing& standing = standings[origin];
        // With one origin, its bytes alone failed the check, so it is dropped; with several, each
        // origin not already dropped becomes suspect.
        standing = origins.size() == 1             ? Standing::Dropped
                   : standing == Standing::Dropped ? Standing::Dropped
                                                   : Standing::Suspect;
    }
}

void MirrorBook::noteCheckPassed(const std::set<std::string>& sent) {
    std::lock_guard guard(lock);
    for (const std::string& url : sent) standings[originOf(url)] = Standing::Good;
}

void MirrorBook::noteRangesHonoured(const std::string& url, int32_t asked, int32_t honoured) {
    const std::string origin = originOf(url);
    std::lock_guard guard(lock);
    // Only a probe where more than one request was asked and all were honoured is kept, and the
    // larger count stays: 4 of 4 after 2 of 2 keeps 4, while 3 of 4 forgets the origin.
    if (asked > 1 && honoured >= asked)
        rangesHonoured[origin] = std::max(rangesHonoured[origin], asked);
    else
        rangesHonoured.erase(origin);
}

bool MirrorBook::honoursRanges(const std::string& url, int32_t wanted) const {
    std::lock_guard guard(lock);
    const auto found = rangesHonoured.find(originOf(url));
    return found != rangesHonoured.end() && found->second >= wanted;
}

}  // namespace norv::transfer
