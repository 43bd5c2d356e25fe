// The reports page: who may see it, and what a real browser shows of a
// known set of reports (headless Chromium from Debian; scripts/install-deps
// installs it), on each store. The screenshots stay in the build folder.
#include "serve/reports_page.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

#include "norvcore/norv_api.h"
#include "png_pixels.h"
#include "report_store_fixture.h"
#include "serve/funnel_chart.h"
#include "server_fixture.h"
#include "store/utc_timestamp.h"
#include "support/shell_command.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using servertest::StoreKind;
using testsupport::shellQuoted;

// The token each page server here is started with. Later tests search the access log and
// Set-Cookie for this exact text and for its percent-encoded form.
constexpr char kToken[] = "page-token-42";
constexpr char kChromium[] = "/usr/bin/chromium";

// Chromium with everything of its own in `home`, talking to nothing but the
// page's address; what it printed.
std::string runChromium(const fs::path& home, const std::string& what, const std::string& url) {
    // HOME and the XDG folders point into `home`, so profile, config and cache are the test's own.
    // The flags turn off the browser's background traffic, and the window size fixes the 1200 by
    // 900 screenshot checked later. `timeout 90` ends a browser that hangs. Standard error is
    // dropped, so the result is only what the browser prints, such as the dumped DOM.
    return testsupport::shellOutput(
        "HOME=" + shellQuoted(home.string()) +
        " XDG_CONFIG_HOME=" + shellQuoted((home / "config").string()) +
        " XDG_CACHE_HOME=" + shellQuoted((home / "cache").string()) + " timeout 90 " + kChromium +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --hide-scrollbars --user-data-dir=" +
        shellQuoted((home / "profile").string()) + " --window-size=1200,900 " + what + " " +
        shellQuoted(url) + " 2>/dev/null");
}

// The text of the first element that matches, tags stripped.
std::string cellText(const std::string& dom, const std::string& pattern) {
    // Gives capture group 1 of the first match, so every pattern must have a group. When nothing
    // matches it gives "(missing)", which a failed expectation prints.
    std::smatch found;
    if (!std::regex_search(dom, found, std::regex(pattern))) return "(missing)";
    return found[1].str();
}

class ReportsPageTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    // Runs after all members are built, so the server the posts go to is already listening and its
    // store is empty.
    ReportsPageTest() {
        // Three launchers start; a and b download; a extracts and starts
        // setup; c fails twice the same way; one crash report.
        for (const wchar_t* pc : {L"a", L"b", L"c"}) post(1, pc);
        post(1, L"a");  // a second Start of a: still one launcher
        for (const wchar_t* pc : {L"a", L"b"}) post(7, pc);
        post(22, L"a");
        post(23, L"a", L"/home/a/KestrowDownload/pkg/setup.exe");
        // Two identical failures make one row with the count 2. The text has characters that HTML
        // must escape, and characters outside ASCII.
        post(18, L"c", L"ERROR_MD5 <&> \x4E0B\x8F7D");
        post(18, L"c", L"ERROR_MD5 <&> \x4E0B\x8F7D");
        RequestParamList crash;
        crash.Add(L"pid", L"7", 1);
        testsupport::writeFile(sandbox / "DumpFile.dmp", "dump");
        // One crash report with a 4-byte dump, which gives the crashes count of 1.
        NorvAPI::POST(server->wideUrl("/send_crash_report").c_str(), &crash,
                      (sandbox / "DumpFile.dmp").c_str());
        // Every report above is in the store before a test reads the page.
        server->flushReports();
    }

    void post(int event, const wchar_t* pc, const std::wstring& msg = L"") {
        // Each event carries the same logid and the given pc; the server must answer with the body
        // "ok\n".
        EXPECT_EQ(servertest::postEvent(*server, event, 0, 0, msg, L"1714557600", pc), L"ok\n");
    }

    testsupport::Sandbox sandbox;
    kestrow::server::PackageDescription description =
        servertest::packSample(sandbox.path(), "7", 60000);
    servertest::TestReportStore store{GetParam(), sandbox.path()};
    // Started with reportsToken set, which turns the page on.
    std::unique_ptr<servertest::RunningServer> server = std::make_unique<servertest::RunningServer>(
        sandbox.path(), store.location(),
        [](kestrow::server::ServeOptions& options) { options.reportsToken = kToken; });
};

TEST_P(ReportsPageTest, OnlyTheTokenOpensThePage) {
    httplib::Client client("127.0.0.1", server->port());
    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
    };
    // No credentials get 401, and a wrong token or an unknown cookie gets 403. The Bearer scheme
    // name may be in any case and followed by one or more spaces. Another scheme, or no space
    // after the name, counts as no credentials (401). A token in the query string gets 400,
    // whatever its name or value.
    const Case cases[] = {
        {"/reports/", {}, 401},
        {"/reports/", {{"Authorization", "Bearer wrong"}}, 403},
        {"/reports/", {{"Authorization", std::string("Bearer ") + kToken + "x"}}, 403},
        {"/reports/", {{"Cookie", "kestrow_reports=guessed"}}, 403},
        {"/reports/", {{"Authorization", std::string("Bearer ") + kToken}}, 200},
        {"/reports", {{"Authorization", std::string("Bearer ") + kToken}}, 200},
        // The scheme's name is case-insensitive.
        {"/reports/", {{"Authorization", std::string("bearer ") + kToken}}, 200},
        {"/reports/", {{"Authorization", std::string("BEARER  ") + kToken}}, 200},
        {"/reports/", {{"Authorization", std::string("Basic ") + kToken}}, 401},
        {"/reports/", {{"Authorization", std::string("Bearer") + kToken}}, 401},
        // Never from the address, which ends up in logs and histories.
        {std::string("/reports/?token=") + kToken, {}, 400},
        {"/reports/?token=wrong", {}, 400},
        {std::string("/reports/?Token=") + kToken, {}, 400},
        {std::string("/reports/?access_token=") + kToken, {}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = client.Get(c.target, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // Every answer, refusals included, carries Cache-Control: no-store. WWW-Authenticate comes
        // only with 401.
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(answer->has_header("WWW-Authenticate"), c.status == 401);
        // Only a 200 shows the reports; ERROR_MD5 comes from the fixture's failure reports.
        EXPECT_EQ(answer->body.find("ERROR_MD5") != std::string::npos, c.status == 200);
        // The token's form comes with every refusal of a token.
        EXPECT_EQ(answer->body.find("name=\"token\"") != std::string::npos,
                  c.status == 401 || c.status == 403);
    }
    // Without a token the page is off.
    server = std::make_unique<servertest::RunningServer>(sandbox.path(), store.location());
    // The assignment destroys the old server, and the new one has its own port, so a new client is
    // needed. Without reportsToken the page answers 404, even to the right token.
    httplib::Client off("127.0.0.1", server->port());
    EXPECT_EQ(off.Get("/reports/", {{"Authorization", std::string("Bearer ") + kToken}})->status,
              404);
}

TEST_P(ReportsPageTest, TheFormSetsACookieThatOpensThePage) {
    httplib::Client client("127.0.0.1", server->port());
    // A wrong token in the form gets 403 and no cookie.
    const auto wrong = client.Post("/reports/", "token=wrong", "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));

    const auto right = client.Post("/reports/", std::string("token=") + kToken,
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(right);
    // The right token is answered with 303 to /reports/, so a browser follows with a GET that
    // carries the new cookie.
    EXPECT_EQ(right->status, 303);
    EXPECT_EQ(right->get_header_value("Location"), "/reports/");
    EXPECT_EQ(right->get_header_value("Cache-Control"), "no-store");
    const std::string cookie = right->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    // The cookie holds a value of the server's own, not the token.
    EXPECT_EQ(cookie.find(kToken), std::string::npos) << cookie;
    ASSERT_TRUE(cookie.starts_with("kestrow_reports=")) << cookie;
    // Keeps only name=value and drops the attributes, which is what a browser sends back.
    const std::string value = cookie.substr(0, cookie.find(';'));

    // The session cookie is found even when other cookies come before it in the same header.
    const auto page = client.Get("/reports/", {{"Cookie", "other=1; " + value}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("ERROR_MD5"), std::string::npos);

    // A restart ends the cookie.
    server = std::make_unique<servertest::RunningServer>(
        sandbox.path(), store.location(),
        [](kestrow::server::ServeOptions& options) { options.reportsToken = kToken; });
    httplib::Client restarted("127.0.0.1", server->port());
    // Sessions belong to the server that made them. Under the new server the old value is as
    // unknown as a guessed one: 403, not 401.
    EXPECT_EQ(restarted.Get("/reports/", {{"Cookie", value}})->status, 403);
}

TEST_P(ReportsPageTest, TheAccessLogNeverHoldsTheToken) {
    server = std::make_unique<servertest::RunningServer>(
        sandbox.path(), store.location(), [](kestrow::server::ServeOptions& options) {
            options.reportsToken = kToken;
            // The access log is written in the parent folder of the packages.
            options.accessLog = options.packages.parent_path() / "access.log";
        });
    std::string encoded;
    // Percent-encodes every byte of the token, for example 'p' as %70, so the log is also searched
    // for a form that decodes back to the token.
    for (const char c : std::string(kToken)) {
        // Three characters of "%XX" plus the NUL that snprintf writes.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        encoded += escape;
    }
    const std::string token = kToken;
    httplib::Client client("127.0.0.1", server->port());
    // Wherever a client puts the token, under whatever name.
    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
    };
    // The token appears as a query value under several names, encoded, as a bare query, as a path
    // segment, inside another page's parameter and in a Range header. The last case sends it
    // properly in Authorization, which must open the page.
    const Case cases[] = {
        {"/reports/?x=1&token=" + token, {}, 400},
        {"/reports/?Token=" + token, {}, 400},
        {"/reports/?access_token=" + token, {}, 400},
        {"/reports/?access_token=" + encoded, {}, 400},
        {"/reports/?" + token, {}, 400},
        {"/reports/" + token, {}, 404},
        {"/reports/" + encoded + "/x", {}, 404},
        {"/parts/7/" + token, {}, 404},
        {"/brisko_page/v/7?k=" + encoded, {}, 200},
        {"/parts/7/x", {{"Range", "bytes=" + token}}, 404},
        {"/reports/", {{"Authorization", "Bearer " + token}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = client.Get(c.target, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    // The login form's body holds the token too, and the log must not hold it from there either.
    EXPECT_EQ(
        client.Post("/reports/", "token=" + token, "application/x-www-form-urlencoded")->status,
        303);
    server->stop();
    const std::string log = testsupport::readFile(server->accessLog());
    // Neither the token nor its encoded form may appear anywhere in the log.
    EXPECT_EQ(log.find(kToken), std::string::npos) << log;
    EXPECT_EQ(log.find(encoded), std::string::npos) << log;
    // What holds no token is written as sent.
    EXPECT_NE(log.find("GET /reports/?x=(hidden)&token=(hidden) 400"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /reports/(hidden)/x 404"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /parts/7/x 404 bytes=13 range=(hidden)"), std::string::npos) << log;
    // A form login is logged by method, path and status only.
    EXPECT_NE(log.find("POST /reports/ 303"), std::string::npos) << log;
}

TEST_P(ReportsPageTest, AllSessionsEndAtOnce) {
    httplib::Client client("127.0.0.1", server->port());
    // Logs in through the form and returns the cookie's name=value.
    const auto logIn = [&] {
        const auto answer = client.Post("/reports/", std::string("token=") + kToken,
                                        "application/x-www-form-urlencoded");
        EXPECT_EQ(answer->status, 303);
        const std::string cookie = answer->get_header_value("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    };
    const std::string laptop = logIn();
    const std::string stolen = logIn();
    // Each login makes a session with its own value.
    EXPECT_NE(laptop, stolen);
    const auto status = [&](const std::string& cookie) {
        return client.Get("/reports/", {{"Cookie", cookie}})->status;
    };
    EXPECT_EQ(status(laptop), 200);
    EXPECT_EQ(status(stolen), 200);
    const auto endSessions = [&](const httplib::Headers& headers) {
        return client.Post("/reports/", headers, "end_sessions=1",
                           "application/x-www-form-urlencoded");
    };
    // Ending sessions needs credentials: a request with none gets 401, and the other session still
    // works.
    EXPECT_EQ(endSessions({})->status, 401);
    EXPECT_EQ(status(stolen), 200);
    const auto ended = endSessions({{"Cookie", laptop}});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 303);
    // Max-Age=0 tells the browser to drop its cookie.
    EXPECT_NE(ended->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    // Ending with one cookie ends every session, the stolen one too. An ended cookie can no longer
    // end anything (403).
    EXPECT_EQ(status(laptop), 403);
    EXPECT_EQ(status(stolen), 403);
    EXPECT_EQ(endSessions({{"Cookie", stolen}})->status, 403);
    // The token opens a new one, and ends them too.
    const std::string again = logIn();
    EXPECT_EQ(status(again), 200);
    // A Bearer header can end the sessions as well.
    EXPECT_EQ(endSessions({{"Authorization", std::string("Bearer ") + kToken}})->status, 303);
    EXPECT_EQ(status(again), 403);
}

TEST_P(ReportsPageTest, ABrowserShowsTheFunnelAndItsChart) {
    // The browser opens the page as a person does, through its form: a page
    // on another port of 127.0.0.1 (the same site, so the cookie goes along)
    // posts the token, and the server sends the browser on to the page.
    httplib::Server login;
    // The form submits itself as soon as the page loads, posting the token to the reports page.
    const std::string form = "<!DOCTYPE html><html><body><form method=\"post\" action=\"" +
                             server->url("/reports/") + "\"><input name=\"token\" value=\"" +
                             kToken +
                             "\"></form><script>document.forms[0].submit()</script></body></html>";
    login.Get("/login", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(form, "text/html");
    });
    // bind_to_any_port picks a free port. The loop waits until the server is running, so it is
    // serving before the browser starts.
    const int loginPort = login.bind_to_any_port("127.0.0.1");
    std::thread loginThread([&] { login.listen_after_bind(); });
    while (!login.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stops and joins the login server on every way out of the test, a failed ASSERT that returns
    // early included. Joining without the stop would block for ever.
    struct Stop {
        httplib::Server& server;
        std::thread& thread;
        ~Stop() {
            server.stop();
            thread.join();
        }
    } stopLogin{login, loginThread};
    const std::string url = "http://127.0.0.1:" + std::to_string(loginPort) + "/login";
    // --virtual-time-budget gives the script time to submit the form and follow the 303 before the
    // DOM is dumped.
    const std::string dom =
        runChromium(sandbox / "chromium", "--virtual-time-budget=5000 --dump-dom", url);
    ASSERT_NE(dom.find("<h1>Launcher reports</h1>"), std::string::npos) << dom;

    // The reports were posted while the fixture was built, so they fall under today's UTC date:
    // the first 10 characters of the timestamp.
    const std::string today =
        kestrow::server::utcTimestamp(std::chrono::system_clock::now()).substr(0, 10);
    // The non-greedy .*? keeps each match on the first cell of the step after the start of today's
    // row.
    const std::string row = "<tr data-day=\"" + today + "\">.*?";
    // Counts from the fixture: 3 started though a started twice, 2 downloaded, 1 extracted, 1
    // setup and 1 crash.
    const std::pair<const char*, const char*> counts[] = {{"started", "3"},
                                                          {"downloaded", "2"},
                                                          {"extracted", "1"},
                                                          {"setup", "1"},
                                                          {"crashes", "1"}};
    for (const auto& [step, count] : counts)
        EXPECT_EQ(cellText(dom, row + "<td data-step=\"" + step + "\">(\\d+)</td>"), count) << step;
    // The failure text shows with <&> escaped as HTML entities, and its count of 2 is in the next
    // cell.
    EXPECT_EQ(cellText(dom,
                       "<td class=\"text\">ERROR_MD5 &lt;&amp;&gt; \xE4\xB8\x8B\xE8\xBD\xBD</td>"
                       "<td[^>]*>(\\d+)</td>"),
              "2");
    EXPECT_NE(dom.find("<svg class=\"chart\""), std::string::npos);

    // storeName is given a TestParamInfo with index 0 only to reuse the store's name, so each
    // store gets a screenshot of its own.
    const fs::path screenshot = fs::path(REPORTS_PAGE_SCREENSHOTS) /
                                ("reports-page-" + servertest::storeName({GetParam(), 0}) + ".png");
    // The old file is removed first, so a run that makes no screenshot cannot pass on a stale one.
    fs::remove(screenshot);
    runChromium(sandbox / "chromium",
                "--virtual-time-budget=5000 --screenshot=" + shellQuoted(screenshot.string()), url);
    const std::optional<servertest::PngPixels> image = servertest::readPngPixels(screenshot);
    ASSERT_TRUE(image) << "no screenshot at " << screenshot;
    EXPECT_EQ(image->width, 1200u);
    EXPECT_EQ(image->height, 900u);
    // Not blank: every bar's color is on screen, in more than a sliver.
    for (const kestrow::server::FunnelStep& step : kestrow::server::kFunnelSteps) {
        // The step's color is read as a hex number after its first character, then split into
        // bytes. For example 0x3366CC gives red 0x33, green 0x66 and blue 0xCC.
        const unsigned color = std::stoul(step.color + 1, nullptr, 16);
        const servertest::Rgb rgb{static_cast<uint8_t>(color >> 16),
                                  static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
        // More than 200 pixels close to this color, within 6.
        EXPECT_GT(image->countNear(rgb, 6), 200u) << step.name;
    }
    // Counts exactly white pixels. Of the 1,080,000 pixels in 1200 by 900, more than 54,000 (one
    // twentieth) must be something else.
    const size_t white = image->countNear({255, 255, 255}, 0);
    EXPECT_GT(image->pixels.size() - white, image->pixels.size() / 20);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportsPageTest, servertest::kBothStores, servertest::storeName);

// The cookie's Max-Age is kept on the server as well: a cookie kept past it
// (a browser that ignores it, a copy) opens nothing.
TEST(ReportsPageSession, EndsWithItsCookiesMaxAge) {
    testsupport::Sandbox sandbox;
    const auto location = kestrow::server::ReportStoreLocation::sqlite(sandbox / "reports.db");
    // A Record open creates the file with its schema; the handle is dropped at once.
    kestrow::server::openReportStore(location, kestrow::server::ReportStore::Access::Record);
    kestrow::server::ReportsPage page(location, kToken);
    using Now = kestrow::server::ReportsPage::Now;
    // Now holds both a wall time and a steady time; later() moves both by the same amount.
    const Now start = Now::current();
    const auto later = [&](std::chrono::seconds after) {
        return Now{start.wall + after, start.steady + after};
    };
    const auto login = page.logIn(std::string(kToken), "/reports/", start);
    ASSERT_EQ(login.status, 303);
    std::string cookie;
    for (const auto& [name, value] : login.headers)
        if (name == "Set-Cookie") cookie = value;
    // The cookie's Max-Age must be the session length in seconds, followed by ';'.
    const std::string maxAge =
        "Max-Age=" + std::to_string(kestrow::server::kPageSessionLength.count()) + ";";
    EXPECT_NE(cookie.find(maxAge), std::string::npos) << cookie;
    kestrow::server::ReportsPage::Credentials credentials;
    // Takes the text between the first '=' and the first ';': the session value without the
    // cookie's name.
    credentials.cookie =
        cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
    const auto length = kestrow::server::kPageSessionLength;
    // One second before the length the page still opens, at exactly the length it gives 403, and
    // far beyond it too.
    EXPECT_EQ(page.answer(credentials, later(length - std::chrono::seconds(1))).status, 200);
    EXPECT_EQ(page.answer(credentials, later(length)).status, 403);
    EXPECT_EQ(page.answer(credentials, later(length * 100)).status, 403);
}

}  // namespace
