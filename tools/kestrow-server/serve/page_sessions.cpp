/*
 * Keeps the reports page's open sessions in a map from random cookie value to end time, guarded by
 * one mutex so any thread may call it. open() first drops ended sessions, then ends the
 * earliest-ending one when the map is full, and then adds a fresh value that lasts
 * kPageSessionLength. isOpen() checks a value against its end, and endAll() clears every session.
 */
#include "serve/page_sessions.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace kestrow::server {

namespace {

std::string randomHex(size_t bytes) {
    std::random_device device;
    std::string text;
    // Four random bytes go into each eight-digit hex word, so 16 bytes gives four words, a
    // 32-character value.
    for (size_t i = 0; i < bytes; i += 4) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(device()));
        text += word;
    }
    return text;
}

}  // namespace

std::string PageSessions::open(Clock::time_point now) {
    std::string value = randomHex(16);
    std::lock_guard guard(lock);
    // Ended sessions are dropped before the count is checked, so only sessions still open take up
    // room.
    std::erase_if(ends, [&](const auto& session) { return session.second <= now; });
    if (ends.size() >= kPageSessionsKept)
        ends.erase(std::min_element(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        }));
    ends[value] = now + kPageSessionLength;
    return value;
}

bool PageSessions::isOpen(const std::string& value, Clock::time_point now) const {
    std::lock_guard guard(lock);
    const auto it = ends.find(value);
    // A session is ended at exactly its end time.
    return it != ends.end() && now < it->second;
}

void PageSessions::endAll() {
    std::lock_guard guard(lock);
    ends.clear();
}

}  // namespace kestrow::server
