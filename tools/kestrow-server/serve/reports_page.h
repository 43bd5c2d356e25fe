// The reports page, /reports/: for each product and UTC day of the last
// kReportsPageDays, how many launchers started, downloaded, extracted and
// started setup, the failures by their text and the crash reports, with a
// chart. Off unless `serve` is given an access token; the token comes as
// "Authorization: Bearer <token>", or through the page's form, which sets a
// cookie (HttpOnly, SameSite=Strict) that opens the page from then on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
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

    // The cookie that the form sets.
    static constexpr char kCookieName[] = "kestrow_reports";

    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType;
        bool asksForToken = false;  // 401: the answer names the Bearer scheme
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // What a request shows to open the page.
    struct Credentials {
        std::optional<std::string> bearer;  // from "Authorization: Bearer <token>"
        std::optional<std::string> cookie;  // the value of the kCookieName cookie
    };

    // The page: 401 with the form without credentials, 403 with the form for
    // wrong ones, 503 when the store cannot be read.
    Answer answer(const Credentials& credentials, std::chrono::system_clock::time_point now) const;

    // The form's post: the right token gets 303 to `page` with the cookie,
    // which holds a value of this server's own, never the token; anything
    // else 403 with the form.
    Answer logIn(const std::optional<std::string>& token, const std::string& page) const;

  private:
    ReportStoreLocation location;
    std::string token;
    // The cookie's value: random, made at start, so a restart ends every
    // cookie.
    std::string cookieValue;
};

}  // namespace kestrow::server
