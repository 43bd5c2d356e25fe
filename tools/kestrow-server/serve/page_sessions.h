// The sessions of the reports page: the values of the cookies its form
// hands out, each with its end. A session ends when its cookie's Max-Age
// has passed, or when all are ended at once, whatever the browser keeps.
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace kestrow::server {

// How long a session lasts: the cookie's Max-Age.
inline constexpr std::chrono::seconds kPageSessionLength{12 * 60 * 60};
// Sessions open at once, at most; a new one past this ends the one that
// ends first.
inline constexpr size_t kPageSessionsKept = 64;

class PageSessions {
  public:
    using Clock = std::chrono::steady_clock;

    // A new session from `now`: the cookie's value, random.
    std::string open(Clock::time_point now);
    // Whether the value names a session that has not ended by `now`.
    bool isOpen(const std::string& value, Clock::time_point now) const;
    void endAll();

  private:
    mutable std::mutex lock;
    std::map<std::string, Clock::time_point> ends;  // by value
};

}  // namespace kestrow::server
