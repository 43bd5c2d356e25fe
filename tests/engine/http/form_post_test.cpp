/*
 * Tests NorvAPI::POST against a local test HTTP server and raw loopback sockets: each test fills a
 * RequestParamList, posts it, and checks both the returned text and what the server recorded.
 * Without a file path the fields go out URL-encoded in one body; with a path they go out as
 * multipart with the file first. Each failure tried here comes back as an empty text: an
 * unreadable file, a reply over norv::http::kReplyLimitBytes, a closed port or a silent server.
 * The clock checks bound how long each failure may take against norv::http::kTimeoutSeconds.
 */
#include "http/form_post.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "norvcore/norv_api.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

// A socket on 127.0.0.1 with a free port; listening or merely bound.
class LocalSocket {
  public:
    // Binding to port 0 (sin_port stays zero from the value-initialised address) lets the system
    // pick a free port, which getsockname then reads back; any failed step throws.
    explicit LocalSocket(bool listening) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            (listening && listen(fd, 4) != 0))
            throw std::runtime_error("no local socket");
        boundPort = ntohs(address.sin_port);
    }
    // Closing the socket frees the port, and the closed-port test relies on that.
    ~LocalSocket() { close(fd); }
    // Copying is deleted so that only one object ever closes the descriptor.
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    std::wstring url() const {
        return L"http://127.0.0.1:" + std::to_wstring(boundPort) + L"/posts/report";
    }

  private:
    int fd;
    int boundPort = 0;
};

class FormPostTest : public ::testing::Test {
  protected:
    // The server reports its URL in UTF-8, but POST takes wide text.
    std::wstring url(const std::string& path) const {
        return norv::text::fromUtf8(server.url(path));
    }

    testsupport::TestHttpServer server;
};

// Fields are sent sorted by name rather than in the order they were added, and the UTF-8 reply
// comes back decoded: "caf\xC3\xA9" becomes L"café".
TEST_F(FormPostTest, UrlEncodedBodyArrivesAsFormatted) {
    server.answerPosts("/posts/log", "{\"pname\":\"caf\xC3\xA9\"}");
    RequestParamList list;
    list.Add(L"pid", 7);
    list.Add(L"act", L"start", 5);
    list.Add(L"size", 2.5);
    list.Add(L"msg", L"a&b=c+d%e f", 11);

    EXPECT_EQ(NorvAPI::POST(url("/posts/log").c_str(), &list, nullptr),
              L"{\"pname\":\"caf\u00e9\"}");

    const auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].contentType, "application/x-www-form-urlencoded");
    // Reserved characters in the value are percent-encoded; a space becomes %20, not '+'. The
    // double is written with four decimals.
    EXPECT_EQ(posts[0].body, "act=start&msg=a%26b%3Dc%2Bd%25e%20f&pid=7&size=2.5000");
    const std::multimap<std::string, std::string> decoded = {
        {"act", "start"}, {"msg", "a&b=c+d%e f"}, {"pid", "7"}, {"size", "2.5000"}};
    // The server decodes the body back, which shows the encoding round-trips.
    EXPECT_EQ(posts[0].fields, decoded);
}

// In code-unit order "C" comes before the lowercase names, and the empty "mac" value is still sent
// as its own part.
TEST_F(FormPostTest, MultipartSendsTheFileFirstThenRawFieldsInNameOrder) {
    testsupport::Sandbox sandbox;
    // Every byte value, line breaks and boundary-like dashes included.
    std::string content = testsupport::patternContent(300 * 1024, 7) + "\r\n--\r\n";
    testsupport::writeFile(sandbox / "DumpFile.dmp", content);
    server.answerPosts("/posts/crash", "ok");
    RequestParamList list;
    list.Add(L"pc", L"host name", 9);
    list.Add(L"mac", L"", 0);
    list.Add(L"C", 3);
    list.Add(L"err", L"x&y=z", 5);

    const std::string file = (sandbox / "DumpFile.dmp").string();
    EXPECT_EQ(NorvAPI::POST(url("/posts/crash").c_str(), &list, file.c_str()), L"ok");

    const auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].contentType.rfind("multipart/form-data", 0), 0u);
    const auto& parts = posts[0].parts;
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "DumpFile.dmp");
    // EXPECT_TRUE prints only the note on a mismatch, not 300 KiB of content.
    EXPECT_TRUE(parts[0].content == content) << "the file part differs from the file";
    const std::pair<std::string, std::string> fields[] = {
        {"C", "3"}, {"err", "x&y=z"}, {"mac", ""}, {"pc", "host name"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i + 1].name, fields[i].first);
        EXPECT_EQ(parts[i + 1].content, fields[i].second);
        EXPECT_EQ(parts[i + 1].filename, "");
    }
}

// A path that does not exist yields an empty text, and no request reaches the server.
TEST_F(FormPostTest, UnreadableFileSendsNothing) {
    testsupport::Sandbox sandbox;
    server.answerPosts("/posts/crash", "ok");
    RequestParamList list;
    list.Add(L"pid", 1);
    const std::string missing = (sandbox / "DumpFile.dmp").string();
    EXPECT_EQ(NorvAPI::POST(url("/posts/crash").c_str(), &list, missing.c_str()), L"");
    EXPECT_TRUE(server.posts().empty());
}

// The ASCII 'a' gives one wide character per byte, so a reply of exactly the limit comes back
// whole, while one more byte gives nothing.
TEST_F(FormPostTest, ReplyBeyondTheLimitGivesAnEmptyText) {
    const size_t limit = norv::http::kReplyLimitBytes;
    server.answerPosts("/posts/whole", std::string(limit, 'a'));
    server.answerPosts("/posts/over", std::string(limit + 1, 'a'));
    RequestParamList list;
    EXPECT_EQ(NorvAPI::POST(url("/posts/whole").c_str(), &list, nullptr).size(), limit);
    EXPECT_EQ(NorvAPI::POST(url("/posts/over").c_str(), &list, nullptr), L"");
}

// A reply that never ends is cut at the limit, long before the time limit
// would end it; nothing of it is returned.
TEST_F(FormPostTest, EndlessReplyEndsAtTheLimit) {
    server.answerPostsEndlessly("/posts/endless");
    RequestParamList list;
    list.Add(L"v", 1);
    const auto start = Clock::now();
    EXPECT_EQ(NorvAPI::POST(url("/posts/endless").c_str(), &list, nullptr), L"");
    // The call must end at least 5 s before the time limit, so it is the size limit, not the
    // timeout, that cuts the reply.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(norv::http::kTimeoutSeconds - 5));
    // The request itself did arrive; only the reply was dropped.
    EXPECT_EQ(server.posts().size(), 1u);
}

TEST(FormPost, ClosedPortGivesAnEmptyTextAtOnce) {
    std::wstring url;
    {
        // The socket is only bound and is closed at the end of the scope, so the saved URL points
        // to a port that refuses connections.
        LocalSocket unused(false);
        url = unused.url();
    }
    RequestParamList list;
    list.Add(L"v", 1);
    const auto start = Clock::now();
    EXPECT_EQ(NorvAPI::POST(url.c_str(), &list, nullptr), L"");
    // A refused connection must fail quickly instead of waiting out the time limit.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Keeps the product's real time limit: a server that takes the connection and
// never answers costs the caller 30 s, not forever.
TEST(FormPost, SilentServerGivesAnEmptyTextAfterTheTimeLimit) {
    // Because it is listening, the kernel completes the connection, but nothing ever reads from it
    // or answers.
    LocalSocket silent(true);
    RequestParamList list;
    list.Add(L"v", 1);
    const auto start = Clock::now();
    EXPECT_EQ(NorvAPI::POST(silent.url().c_str(), &list, nullptr), L"");
    const auto waited = Clock::now() - start;
    // The wait must last at least the time limit minus 1 s and stay under the limit plus 15 s.
    EXPECT_GE(waited, std::chrono::seconds(norv::http::kTimeoutSeconds - 1));
    EXPECT_LT(waited, std::chrono::seconds(norv::http::kTimeoutSeconds + 15));
}

}  // namespace
