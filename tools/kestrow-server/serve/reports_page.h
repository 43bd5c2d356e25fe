// The reports page, /reports/: for each product and UTC day of the last
// kReportsPageDays, how many launchers started, downloaded, extracted and
// started setup, the failures by their text and the crash reports, with a
// chart. Off unless `serve` is given an access token; the token comes as
// the query parameter "token" or as "Authorization: Bearer <token>".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "store/report_funnel.h"
#include "store/report_store.h"

namespace kestrow::server {

inline constexpr int kReportsPageDays = 14;

// The whole page for the funnel of the days from `firstDay` to `lastDay`
// (both "YYYY-MM-DD"); `source` names the store for the reader.
std::string reportsPageHtml(const std::vector<FunnelDay>& funnel, const std::string& firstDay,
                            const std::string& lastDay, const std::string& source);

// Any thread: each answer reads the store through a connection of its own.
class ReportsPage {
  public:
    // `token` must not be empty.
    ReportsPage(ReportStoreLocation location, std::string token);

    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType;
        bool asksForToken = false;  // 401: the answer names the Bearer scheme
    };

    // The page for `givenToken` (none when the request carried no token):
    // 401 without a token, 403 with a wrong one, 503 when the store cannot
    // be read.
    Answer answer(const std::optional<std::string>& givenToken,
                  std::chrono::system_clock::time_point now) const;

  private:
    bool tokenMatches(const std::string& given) const;

    ReportStoreLocation location;
    std::string token;
};

}  // namespace kestrow::server
