// The reports page, /reports/: for each product and UTC day of the last
// kReportsPageDays, how many launchers started, downloaded, extracted and
// started setup, the failures by their text and the crash reports, with a
// chart. Off unless `serve` is given an access token; the token comes as
// "Authorization: Bearer <token>", or through the page's form, which opens
// a session (page_sessions.h) and sets its cookie (HttpOnly,
// SameSite=Strict), which opens the page until the session ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/page_sessions.h"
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

    // When an answer is given: the wall clock names the days shown, the
    // steady one ends sessions.
    struct Now {
        std::chrono::system_clock::time_point wall;
        PageSessions::Clock::time_point steady;
        static Now current();
    };

    // The page: 401 with the form without credentials, 403 with the form for
    // wrong ones (or a session that has ended), 503 when the store cannot be
    // read.
    Answer answer(const Credentials& credentials, const Now& now) const;

    // The form's post: the right token gets 303 to `page` with a new
    // session's cookie, which holds a value of this server's own, never the
    // token; anything else 403 with the form.
    Answer logIn(const std::optional<std::string>& token, const std::string& page, const Now& now);

    // Ends every session, for whoever may see the page: 303 to `page`, with
    // the cookie removed. 401 or 403 with the form as answer() gives them.
    Answer endSessions(const Credentials& credentials, const std::string& page, const Now& now);

    // Whether the text holds the token, as sent or percent-decoded.
    bool revealsToken(std::string_view text) const;

  private:
    // 0 (granted), 401 or 403.
    int refusal(const Credentials& credentials, const Now& now) const;

    ReportStoreLocation location;
    std::string token;
    PageSessions sessions;
};

}  // namespace kestrow::server
