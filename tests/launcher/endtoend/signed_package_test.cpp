// kestrow with the publisher's public key against the kestrow-server program:
// a package packed with the publisher's key is downloaded and set up; a reply
// that the publisher did not sign as it is (another key, a changed part hash
// or product name, an expired signature, an unsigned server) is refused with
// the message, and nothing is downloaded. Without a key, a SHA-256 that the
// reply gives is still checked, and a part that fails it fails the download
// after the retries.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "endtoend_fixture.h"
#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "settings/ui_text_catalogue.h"
#include "support/eventually.h"
#include "support/file_lock_holder.h"
#include "support/shell_command.h"
#include "support/test_http_server.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

std::string englishText(const wchar_t* key) {
    UiTextCatalogue catalogue;
    catalogue.load(wideFromUtf8(KESTROW_UI_TEXTS), [](const std::wstring&, const std::wstring&) {});
    return utf8FromWide(catalogue.text(L"english", key));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The text of a JSON member's value as written, up to the next "," or "}".
std::string memberValue(const std::string& json, const std::string& member) {
    const size_t at = json.find("\"" + member + "\":") + member.size() + 3;
    return json.substr(at, json.find_first_of(",}", at) - at);
}

std::string utf8Of(const JsonMap& map, const wchar_t* name) {
    return utf8FromWide(map.at(name).value);
}

class SignedPackage : public EndToEnd {
  protected:
    // `kestrow-server keygen` into "<sandbox>/<folder>"; the public key line.
    std::string keygen(const std::string& folder) {
        runServerCommand({"keygen", "--out", (sandbox / folder).string()});
        std::string line = readFile(sandbox / folder / "publisher.pub");
        if (!line.empty()) line.pop_back();
        return line;
    }

    // package.json signed again by the openssl command line with another
    // expiry (and signing time), from its canonical text as the README
    // describes it: what a publisher with a server of their own does.
    std::string signedAgain(const std::string& json, int64_t expires,
                            std::optional<int64_t> signedAt = std::nullopt) const {
        const JsonMap package = NorvAPI::JsonDecode(wideFromUtf8(json).c_str());
        const std::string signedTime =
            signedAt ? std::to_string(*signedAt) : utf8Of(package, L"signed");
        std::string text =
            "kestrow-package-v2\npid=" + utf8Of(package, L"pid") +
            "\nfname=" + utf8Of(package, L"fname") + "\npname=" + utf8Of(package, L"pname") +
            "\nsigned=" + signedTime + "\nexpires=" + std::to_string(expires) +
            "\narchive=" + utf8Of(package, L"fsha256") + " " + utf8Of(package, L"fsize") + "\n";
        const JsonMap& parts = package.at(L"parts").children;
        for (size_t i = 0; i < parts.size(); ++i) {
            const JsonMap& part = parts.at(std::to_wstring(i)).children;
            text += "part=" + utf8Of(part, L"md5") + " " + utf8Of(part, L"sha256") + " " +
                    utf8Of(part, L"size") + "\n";
        }
        writeFile(sandbox / "canonical.txt", text);
        std::string sig = testsupport::shellOutput(
            "openssl pkeyutl -sign -rawin -inkey " + shellQuoted(privateKey.string()) + " -in " +
            shellQuoted((sandbox / "canonical.txt").string()) + " | openssl base64 -A");
        const std::string withTime =
            replaced(json, "\"signed\":" + memberValue(json, "signed"), "\"signed\":" + signedTime);
        const std::string withExpiry =
            replaced(withTime, "\"expires\":" + memberValue(json, "expires"),
                     "\"expires\":" + std::to_string(expires));
        return replaced(withExpiry, "\"sig\":" + memberValue(json, "sig"),
                        "\"sig\":\"" + sig + "\"");
    }

    // Runs kestrow until it ends at start-up with the refusal `message` and
    // then the failure box, having written nothing to the download folder.
    void expectRefused(const std::string& message, const std::string& errorName) {
        LinesPeer peer;
        const auto program = kestrow.startLines(peer, {}, sandbox / errorName);
        const std::string failure = "messagebox text " + englishText(L"ERROR_NO_NET");
        const Lines lines = peer.readUntil(failure, 20s);
        EXPECT_TRUE(contains(lines, "messagebox text " + message)) << testing::PrintToString(lines);
        EXPECT_EQ(program->wait(30s), 0);
        EXPECT_TRUE(testsupport::folderTree(downloads).empty());
    }

    fs::path privateKey = sandbox / "keys" / "publisher.key";
    fs::path description = packages / "demo" / "package.json";
    fs::path accessLog = sandbox / "access.log";
};

TEST_F(SignedPackage, ASignedPackageIsDownloadedAndSetUpWithThePublishersKey) {
    const std::string key = keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string(), "--valid-days", "2"});
    auto server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--packages", packages.string(), "--db", database.string()},
        sandbox / "server-stderr");
    kestrow.writeConfig(server->baseUrl() + "/get_package", "demo", downloads, "english", key);

    runToSetup({"signed"}, "stderr");

    expectSameTree(product, downloads / "demo");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "signed\n");
    // Once the archive holds the parts, their files go and so do their
    // records: a record never vouches for a file that is no longer there.
    EXPECT_FALSE(fs::exists(downloads / "demo.parts"));
    const std::string records = readFile(downloads / "demo.xml");
    EXPECT_EQ(records.find("demo.parts/"), std::string::npos) << records;

    // The same package signed by the openssl command line from the README's
    // canonical text is accepted too; the archive is on disk, so this run
    // only extracts it again.
    EXPECT_EQ(server->stop(), 0);
    writeFile(description, signedAgain(readFile(description), NorvAPI::NOW() + 3600));
    server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--packages", packages.string(), "--db", database.string()},
        sandbox / "server-stderr-2");
    kestrow.writeConfig(server->baseUrl() + "/get_package", "demo", downloads, "english", key);
    fs::remove_all(downloads / "demo");
    fs::remove(record);
    runToSetup({"signed by openssl"}, "stderr-2");
    expectSameTree(product, downloads / "demo");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "signed by openssl\n");
}

TEST_F(SignedPackage, WhatThePublisherDidNotSignIsRefusedWithTheMessageAndNothingDownloaded) {
    const std::string key = keygen("keys");
    const std::string otherKey = keygen("other");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    const std::string signedJson = readFile(description);
    const std::string sha256 = memberValue(signedJson, "sha256");
    struct Case {
        const char* name;
        std::function<std::string()> json;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"another key", [&] { return signedJson; }, otherKey},
        {"a part's hash changed in the reply",
         [&] {
             return replaced(signedJson, sha256,
                             "\"" + std::string(64, sha256[1] == '0' ? '1' : '0') + "\"");
         },
         key},
        {"another product name",
         [&] { return replaced(signedJson, "Demo product", "Demo product 2"); }, key},
        {"an expired reply", [&] { return signedAgain(signedJson, NorvAPI::NOW() - 60); }, key},
        {"an unsigned server",
         [&] { return replaced(signedJson, ",\"sig\":" + memberValue(signedJson, "sig"), ""); },
         key},
    };
    const std::string notSigned = "messagebox text " + englishText(L"ERROR_PACKAGE_NOT_SIGNED");
    const std::string failure = "messagebox text " + englishText(L"ERROR_NO_NET");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(description, c.json());
        ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                              "--access-log", accessLog.string()},
                             sandbox / "server-stderr");
        kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", c.key);
        LinesPeer peer;
        const auto program = kestrow.startLines(peer, {}, sandbox / "stderr");
        const Lines lines = peer.readUntil(failure, 20s);
        EXPECT_TRUE(contains(lines, notSigned)) << testing::PrintToString(lines);
        EXPECT_TRUE(contains(lines, failure)) << testing::PrintToString(lines);
        EXPECT_EQ(program->wait(30s), 0);
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(testsupport::folderTree(downloads).empty());
        EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
    }
}

// One key signs every product of a publisher. The reply of product "demo",
// signed and sound, handed to a launcher of another product by a server that
// answers its request: refused as unsigned, nothing downloaded.
TEST_F(SignedPackage, AReplySignedForAnotherProductOfThePublisherIsRefused) {
    const std::string key = keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    RequestParamList form;
    form.Add(L"v", L"demo", 4);
    const std::wstring demoReply =
        NorvAPI::POST(wideFromUtf8(server.baseUrl() + "/get_package").c_str(), &form, nullptr);
    ASSERT_NE(demoReply.find(L"\"sig\""), std::wstring::npos);
    testsupport::TestHttpServer otherServer;
    otherServer.answerPosts("/posts/get_package", utf8FromWide(demoReply));
    kestrow.writeConfig(otherServer.url("/posts/get_package"), "seven", downloads, "english", key);

    expectRefused(englishText(L"ERROR_PACKAGE_NOT_SIGNED"), "stderr");
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
}

// Once a reply was accepted, one signed before it (an older version the
// publisher replaced, still within its expiry) is refused with its message:
// nobody can hold the user on the older version.
TEST_F(SignedPackage, AReplySignedBeforeOneAcceptedIsRefused) {
    const std::string key = keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    const std::string newer = readFile(description);
    {
        ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                             sandbox / "server-stderr");
        kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", key);
        runToSetup({"newer"}, "stderr");
        EXPECT_EQ(server.stop(), 0);
    }
    const fs::path state = kestrow.home / ".local/state/kestrow/signing-times";
    EXPECT_NE(readFile(state).find(" " + memberValue(newer, "signed") + " demo\n"),
              std::string::npos)
        << readFile(state);
    fs::remove_all(downloads);
    fs::create_directories(downloads);

    const int64_t signedAt = std::stoll(memberValue(newer, "signed"));
    writeFile(description, signedAgain(newer, NorvAPI::NOW() + 3600, signedAt - 86400));
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr-2");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", key);
    expectRefused(englishText(L"ERROR_PACKAGE_SUPERSEDED"), "stderr-2");
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
}

// The record of signing times fails closed. Damaged, it once counted as
// empty (an older reply was accepted and its time written back); its lock
// held by another process, kestrow waited without end. Either way the reply
// is refused with the message that names the file, and nothing is fetched.
TEST_F(SignedPackage, ASigningStateThatCannotBeUsedRefusesTheReplyAndNamesTheFile) {
    const std::string key = keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", key);
    const fs::path state = kestrow.home / ".local/state/kestrow/signing-times";
    const fs::path lockFile = state.string() + ".lock";
    fs::create_directories(state.parent_path());
    testsupport::FileLockHolder otherLauncher(lockFile);
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string why;
    };
    const Case cases[] = {
        {"a line that does not read", [&] { writeFile(state, "what is this\n"); },
         state.string() +
             " is damaged (line 1 does not read): remove it to accept signed packages again"},
        // The wait is the product's 10 s, shortened by KESTROW_TEST_TIME_SCALE.
        {"the lock held by another process",
         [&] {
             fs::remove(state);
             ASSERT_TRUE(otherLauncher.take());
         },
         "the lock file " + lockFile.string() + " is held by another process (waited 0.5 s)"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        expectRefused(replaced(englishText(L"ERROR_SIGNING_STATE"), "%1", c.why),
                      "stderr-" + std::to_string(++run));
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
}

// NOW() is an int and wraps on 19 January 2038: with the clock on 1 January
// 2040, kestrow ran the setup of a reply that had expired the day before.
TEST_F(SignedPackage, AReplyExpiredIn2039IsRefusedWithTheClockIn2040) {
    const std::string key = keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    const std::string signedJson = readFile(description);
    const int64_t newYear2040 = 2208988800;
    kestrow.runFrom(kestrow.folder / "kestrow",
                    {"KESTROW_TEST_CLOCK=" + std::to_string(newYear2040)});
    writeFile(description, signedAgain(signedJson, newYear2040 - 86400));
    {
        ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                              "--access-log", accessLog.string()},
                             sandbox / "server-stderr");
        kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", key);
        expectRefused(englishText(L"ERROR_PACKAGE_NOT_SIGNED"), "stderr");
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
    }
    // The same clock lets a reply that runs a day past it through.
    writeFile(description, signedAgain(signedJson, newYear2040 + 86400));
    ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                         sandbox / "server-stderr-2");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads, "english", key);
    runToSetup({"in 2040"}, "stderr-2");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "in 2040\n");
}

TEST_F(SignedPackage, WithoutAKeyAPartThatFailsItsSha256FailsTheDownloadAfterTheRetries) {
    keygen("keys");
    packDemo(300000, "128K", {"--sign-key", privateKey.string()});
    const std::string signedJson = readFile(description);
    // The MD5 stays right: only the SHA-256 tells that these are not the bytes.
    const std::string sha256 = memberValue(signedJson, "sha256");
    writeFile(description, replaced(signedJson, sha256, "\"" + std::string(64, 'a') + "\""));
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);

    LinesPeer peer;
    const auto program = startAndPressStart(peer, {}, "stderr");
    const std::string outOfRetries = englishText(L"Out of retry times.");
    const Lines lines = peer.readUntil(
        [&](const std::string& line) {
            return line.starts_with("1008 caption") && line.find(outOfRetries) != std::string::npos;
        },
        60s);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(outOfRetries), std::string::npos) << testing::PrintToString(lines);
    EXPECT_FALSE(contains(lines, "1005 enabled 1"));
    peer.endInput();
    EXPECT_EQ(program->wait(30s), 0);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(fs::exists(downloads / "demo"));
    EXPECT_TRUE(contains(reportLinesIn(database), "18 0 0 " + outOfRetries));
    // The first part was fetched once and then again after each failed check.
    const uint64_t partSize = fs::file_size(packages / "demo" / "demo.zip.part1");
    uint64_t sent = 0;
    for (const PartAnswer& answer : partAnswersIn(readFile(accessLog), "demo.zip.part1"))
        sent += answer.sent;
    EXPECT_GE(sent, 6 * partSize);
}

}  // namespace
}  // namespace endtoend
