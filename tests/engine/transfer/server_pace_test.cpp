// Which server a lagging range moves to: only one of another origin, and
// only one far faster than the range.
#include "transfer/server_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norv::transfer {
namespace {

TEST(ServerPace, ARangeLagsOnlyBehindAnotherServerFarFasterThanIt) {
    struct Noted {
        std::string source;
        double bytes;
        double seconds;
    };
    const struct {
        const char* name;
        std::vector<Noted> noted;
        double rate;  // of the range on http://slow:80
        std::string faster;
    } cases[] = {
        {"no other server", {{"http://slow:80/p", 100, 1}}, 1, ""},
        {"another nine times as fast", {{"http://fast:81/p", 900, 1}}, 100, "http://fast:81/p"},
        {"another only five times as fast", {{"http://fast:81/p", 500, 1}}, 100, ""},
        {"the same server under another path", {{"http://slow:80/q", 1e6, 1}}, 100, ""},
        {"the best of each server counts, and the fastest wins",
         {{"http://a:81/p", 1000, 1}, {"http://b:82/p", 200, 1}, {"http://b:82/q", 5000, 2}},
         100,
         "http://b:82/q"},
        {"a range that completed early counts over its own time",
         {{"http://fast:81/p", 100, 0.1}},
         100,
         "http://fast:81/p"},
        {"nothing over no time says nothing", {{"http://fast:81/p", 0, 0}}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerPace pace;
        for (const Noted& noted : c.noted) pace.note(noted.source, noted.bytes, noted.seconds);
        EXPECT_EQ(pace.fasterThan("http://slow:80/p", c.rate), c.faster);
    }
}

}  // namespace
}  // namespace norv::transfer
