/*
 * Builds the reports page and controls access to it. A request gets in with a bearer token that
 * matches the configured token or with a session cookie from PageSessions; otherwise it gets a
 * login form with 401 or 403. On access, answer() reads the funnel for the last kReportsPageDays
 * UTC days from the report store and renders one section per product. logIn() and endSessions()
 * answer with a 303 back to the page that sets or clears the session cookie. revealsToken() lets
 * the server spot the token in text it would otherwise log or accept.
 */
#include "serve/reports_page.h"

#include <map>

#include "serve/form_fields.h"
#include "serve/funnel_chart.h"
#include "serve/html_text.h"
#include "store/utc_timestamp.h"

namespace kestrow::server {

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kText[] = "text/plain; charset=utf-8";

constexpr char kStyle[] = R"css(
body { font-family: "DejaVu Sans", sans-serif; margin: 24px 32px; color: #222; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 1px solid #ccd; padding-bottom: 4px; }
h3 { font-size: 15px; margin: 16px 0 6px; }
p.source { color: #555; margin: 0 0 12px; }
svg.chart { width: 100%; max-width: 1000px; height: auto; display: block; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { border: 1px solid #d0d4da; padding: 3px 10px; text-align: right; }
th { background: #eef1f5; }
td.text, th.text { text-align: left; max-width: 600px; overflow-wrap: anywhere; }
)css";

// Values are escaped; an absent value shows the `absent` text in italics.
std::string shownField(const std::optional<std::string>& value, const char* absent) {
    return value ? htmlEscaped(*value) : std::string("<em>") + absent + "</em>";
}

std::string productSection(const std::optional<std::string>& pid,
                           const std::vector<FunnelDay>& days) {
    // The data attributes carry the raw values, with an empty string for a product without id.
    std::string html = "<section class=\"product\" data-pid=\"" + htmlEscaped(pid.value_or("")) +
                       "\">\n<h2>Product " + shownField(pid, "without id") + "</h2>\n";
    html += funnelChart(days);
    html += "<table class=\"funnel\">\n<tr><th>Day</th>";
    for (const FunnelStep& step : kFunnelSteps) html += std::string("<th>") + step.title + "</th>";
    html += "</tr>\n";
    for (const FunnelDay& day : days) {
        html +=
            "<tr data-day=\"" + htmlEscaped(day.day) + "\"><td>" + htmlEscaped(day.day) + "</td>";
        // Each step holds a pointer to the count member it shows, so the columns follow the order
        // of kFunnelSteps.
        for (const FunnelStep& step : kFunnelSteps)
            html += std::string("<td data-step=\"") + step.name + "\">" +
                    std::to_string(day.*step.count) + "</td>";
        html += "</tr>\n";
    }
    html += "</table>\n<h3>Failures</h3>\n";
    std::string failures;
    for (const FunnelDay& day : days)
        for (const auto& [text, reports] : day.failures)
            failures += "<tr data-day=\"" + htmlEscaped(day.day) + "\"><td>" +
                        htmlEscaped(day.day) + "</td><td class=\"text\">" +
                        shownField(text, "no text") + "</td><td data-failures=\"" +
                        htmlEscaped(text.value_or("")) + "\">" + std::to_string(reports) +
                        "</td></tr>\n";
    // The failures table is added only when some day has at least one failure row.
    if (failures.empty())
        html += "<p class=\"no-failures\">None reported.</p>\n";
    else
        html +=
            "<table class=\"failures\">\n<tr><th>Day</th><th class=\"text\">Text</th>"
            "<th>Reports</th></tr>\n" +
            failures + "</table>\n";
    return html + "</section>\n";
}

}  // namespace

std::string reportsPageHtml(const std::vector<FunnelDay>& funnel, const std::string& firstDay,
                            const std::string& lastDay, const std::string& source) {
    std::string html =
        std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
        "<title>Launcher reports</title><style>" + kStyle +
        "</style></head>\n<body>\n<h1>Launcher reports</h1>\n<p class=\"source\">" + "UTC days " +
        htmlEscaped(firstDay) + " to " + htmlEscaped(lastDay) + ", from " + htmlEscaped(source) +
        ". A launcher is counted once per step and day, told apart by its "
        "computer name and network address.</p>\n";
    // The funnel comes ordered by product, then day.
    std::map<std::optional<std::string>, std::vector<FunnelDay>> byProduct;
    // A product without id sorts first, because an empty optional orders before any value.
    for (const FunnelDay& day : funnel) byProduct[day.pid].push_back(day);
    for (const auto& [pid, days] : byProduct) html += productSection(pid, days);
    if (byProduct.empty()) html += "<p class=\"empty\">No reports on these days.</p>\n";
    // Ends every browser's session, a stolen cookie's too.
    html +=
        "<form method=\"post\" action=\"\" class=\"end-sessions\"><button type=\"submit\" "
        "name=\"end_sessions\" value=\"1\">End all sessions</button></form>\n";
    return html + "</body></html>\n";
}

namespace {

// Every byte is looked at, so the time taken does not tell how much of a
// guess was right.
bool sameSecret(const std::string& given, const std::string& secret) {
    // A difference in length alone makes the result false. The loop still runs over every given
    // byte and wraps the secret's index.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
    return difference == 0;
}

std::string sessionCookie(const std::string& value, std::chrono::seconds maxAge) {
    // The cookie is sent back only under /reports, is hidden from scripts, and is not sent with
    // requests from other sites. A Max-Age of 0 makes the browser drop it.
    return std::string(ReportsPage::kCookieName) + "=" + value +
           "; Path=/reports; Max-Age=" + std::to_string(maxAge.count()) +
           "; HttpOnly; SameSite=Strict";
}

ReportsPage::Answer loginForm(int status, const std::string& message) {
    ReportsPage::Answer answer;
    answer.status = status;
    answer.contentType = kHtml;
    // Only a 401 asks for the token. The server turns that into a WWW-Authenticate header.
    answer.asksForToken = status == 401;
    answer.body = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
                  "<title>Launcher reports</title><style>" + kStyle +
                  "</style></head>\n<body>\n<h1>Launcher reports</h1>\n<p class=\"login\">" +
                  htmlEscaped(message) +
                  "</p>\n<form method=\"post\" action=\"\"><label>Access token "
                  "<input type=\"password\" name=\"token\" autocomplete=\"current-password\" "
                  "autofocus></label> <button type=\"submit\">Open</button></form>\n"
                  "</body></html>\n";
    return answer;
}

}  // namespace

ReportsPage::Now ReportsPage::Now::current() {
    // Wall time gives the UTC days; steady time is what PageSessions compares against.
    return {std::chrono::system_clock::now(), PageSessions::Clock::now()};
}

ReportsPage::ReportsPage(ReportStoreLocation location, std::string token)
    : location(std::move(location)), token(std::move(token)) {}

int ReportsPage::refusal(const Credentials& credentials, const Now& now) const {
    // 401 means no credential was sent, 403 means one was sent but neither credential matched, and
    // 0 grants access.
    if (!credentials.bearer && !credentials.cookie) return 401;
    const bool granted = (credentials.bearer && sameSecret(*credentials.bearer, token)) ||
                         (credentials.cookie && sessions.isOpen(*credentials.cookie, now.steady));
    return granted ? 0 : 403;
}

ReportsPage::Answer ReportsPage::answer(const Credentials& credentials, const Now& now) const {
    if (const int refused = refusal(credentials, now))
        return refused == 401
                   ? loginForm(401, "This page needs its access token.")
                   : loginForm(403, "Wrong access token, or the page was opened too long ago.");
    // The range ends today and starts kReportsPageDays - 1 whole days before, so it covers
    // kReportsPageDays UTC days including today.
    const std::string lastDay = utcTimestamp(now.wall).substr(0, 10);
    const std::string firstDay =
        utcTimestamp(now.wall - std::chrono::hours(24) * (kReportsPageDays - 1)).substr(0, 10);
    try {
        // The store is opened for reading on every request; a failure to open or read it becomes a
        // 503 with the reason.
        const auto store = openReportStore(location, ReportStore::Access::Read);
        return {200,
                reportsPageHtml(store->funnel(firstDay), firstDay, lastDay, location.shown()),
                kHtml,
                false,
                {}};
    } catch (const std::exception& error) {
        return {503,
                std::string("the reports cannot be read: ") + error.what() + "\n",
                kText,
                false,
                {}};
    }
}

ReportsPage::Answer ReportsPage::logIn(const std::optional<std::string>& given,
                                       const std::string& page, const Now& now) {
    // A missing or wrong token gets the form again with 403, and no session is opened.
    if (!given || !sameSecret(*given, token)) return loginForm(403, "Wrong access token.");
    // The 303 sends the browser back to the page with a GET, so a reload does not post the token
    // again.
    Answer answer{303, "", kText, false, {}};
    answer.headers.emplace_back("Location", page);
    answer.headers.emplace_back("Set-Cookie",
                                sessionCookie(sessions.open(now.steady), kPageSessionLength));
    return answer;
}

ReportsPage::Answer ReportsPage::endSessions(const Credentials& credentials,
                                             const std::string& page, const Now& now) {
    if (const int refused = refusal(credentials, now))
        return loginForm(refused, "Ending the sessions needs the access token.");
    // Every session ends, including ones held by other browsers.
    sessions.endAll();
    Answer answer{303, "", kText, false, {}};
    answer.headers.emplace_back("Location", page);
    answer.headers.emplace_back("Set-Cookie", sessionCookie("", std::chrono::seconds(0)));
    return answer;
}

bool ReportsPage::revealsToken(std::string_view text) const {
    // The raw text is searched, and then both decodings of it, so a token hidden by
    // percent-encoding is still found.
    return text.find(token) != std::string_view::npos ||
           percentDecoded(text, false).find(token) != std::string::npos ||
           percentDecoded(text, true).find(token) != std::string::npos;
}

}  // namespace kestrow::server
