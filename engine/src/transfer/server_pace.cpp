/*
 * Keeps, for each server origin, the fastest range rate noted so far and the source that reached
 * it. note fills that table, and fasterThan reads it to find another origin far ahead of a given
 * rate.
 */
#include "transfer/server_pace.h"

#include "transfer/mirror_book.h"

namespace norv::transfer {

void ServerPace::note(const std::string& source, double bytes, double seconds) {
    if (seconds <= 0) return;
    Best& best = bestOf[MirrorBook::originOf(source)];
    // A first note for an origin is kept even at rate 0, because an empty source marks the slot as
    // unset.
    if (best.source.empty() || bytes / seconds > best.rate) best = {bytes / seconds, source};
}

std::string ServerPace::fasterThan(const std::string& source, double rate) const {
    const std::string own = MirrorBook::originOf(source);
    const Best* fastest = nullptr;
    for (const auto& [origin, best] : bestOf)
        if (origin != own && best.rate > rate * kSlowerBy &&
            (!fastest || best.rate > fastest->rate))
            fastest = &best;
    return fastest ? fastest->source : std::string();
}

}  // namespace norv::transfer
