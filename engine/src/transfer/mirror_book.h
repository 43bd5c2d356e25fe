// What a download has learnt of the servers that hold its parts (mirrors),
// shared by the missions of one queue run: a server that failed a request or
// stalled is not asked again while others can serve, and one whose bytes
// failed a part's check is dropped; one that honoured every range probe is
// not probed again. Servers are told apart by their origin (scheme, host and
// port), so what was found for a part holds for the next.
//
// Threads: any; one lock guards all it holds.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace norv::transfer {

class MirrorBook {
  public:
    // Of a part's URLs (in preference order), those to fetch from now: the
    // ones in good standing; without any, the first whose bytes were in a
    // part that failed its check beside another's, alone, so that the next
    // check tells whether it is the bad one; without that either (every
    // server failed or was dropped), all of them again, in order, so that a
    // download behaves as with a single server. A single URL is always
    // returned as it is.
    std::vector<std::string> usable(const std::vector<std::string>& urls) const;

    // The server failed a request (no connection, an error status, another
    // size, a short answer) or stalled: not asked again while others serve.
    void noteFailed(const std::string& url);

    // A part's check failed; `sent` are the URLs its bytes came from. One
    // server alone: dropped. Several: each becomes suspect (unless dropped).
    void noteCheckFailed(const std::set<std::string>& sent);
    // A part's check passed: the servers that sent its bytes are in good
    // standing.
    void noteCheckPassed(const std::set<std::string>& sent);

    // What the range probes told of the server of `url`: `asked` parallel
    // requests, `honoured` of them answered with their range. Only a server
    // that honoured every one is remembered; fewer may be a passing fault, so
    // it is probed again for the next part.
    void noteRangesHonoured(const std::string& url, int32_t asked, int32_t honoured);
    // True when the server of `url` honoured at least `wanted` parallel ranges
    // earlier in this run: its next part need not be probed.
    bool honoursRanges(const std::string& url, int32_t wanted) const;

    // "scheme://host:port" of a URL (the URL itself when it has no "://").
    static std::string originOf(const std::string& url);

  private:
    enum class Standing { Good, Failed, Suspect, Dropped };
    Standing standingOf(const std::string& url) const;

    mutable std::mutex lock;
    std::map<std::string, Standing> standings;
    std::map<std::string, int32_t> rangesHonoured;
};

}  // namespace norv::transfer
