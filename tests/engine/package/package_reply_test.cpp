// The package reply as every downloading program reads and judges it: parts in
// their numeric order, the signed fields beside them, the verdicts on names
// and sizes, and the download's own file names, which no URL can choose.
#include <gtest/gtest.h>

#include <set>

#include "norvcore/norv_api.h"
#include "norvcore/norv_package_reply.h"

namespace {

NorvPackageReply read(const wchar_t* json) {
    return NorvPackageReply::FromReply(NorvAPI::JsonDecode(json));
}

std::vector<std::wstring> urlsOf(const NorvPackageReply& reply) {
    std::vector<std::wstring> urls;
    for (const NorvPackagePart& part : reply.parts) urls.push_back(part.url);
    return urls;
}

TEST(PackageReply, PartsFollowTheirPositionAsANumber) {
    // The decoder orders element names as text ("10" before "2").
    std::wstring json = L"{\"pid\":\"P\",\"fname\":\"p.zip\",\"urls\":[";
    for (int i = 1; i <= 12; ++i) {
        if (i > 1) json += L",";
        json += L"{\"url\":\"http://h/p.zip.part" + std::to_wstring(i) + L"\",\"md5\":\"m" +
                std::to_wstring(i) + L"\"}";
    }
    json += L"]}";
    const NorvPackageReply reply = read(json.c_str());
    ASSERT_EQ(reply.parts.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(reply.parts[i].url, L"http://h/p.zip.part" + std::to_wstring(i + 1));
        EXPECT_EQ(reply.parts[i].md5, L"m" + std::to_wstring(i + 1));
    }
}

TEST(PackageReply, AnObjectOfPartsIsOrderedByTheLeadingNumberOfItsNames) {
    const NorvPackageReply reply = read(
        LR"({"pid":"P","fname":"p.zip","pname":"名","urls":{"10b":{"url":"u10"},"9":{"url":"u9","md5":"m9"},"x":{"md5":"mx"}}})");
    EXPECT_EQ(urlsOf(reply), (std::vector<std::wstring>{L"", L"u9", L"u10"}));
    EXPECT_EQ(reply.parts[0].md5, L"mx");
    EXPECT_EQ(reply.pname, L"名");
}

TEST(PackageReply, TheSignedFieldsAreReadAsWritten) {
    const NorvPackageReply reply = read(
        LR"({"pid":"P","fname":"p.zip","signed":1690000000,"expires":1700000000,)"
        LR"("fsha256":"ab","fsize":17,"sig":"c2ln","urls":[)"
        LR"({"url":"u1","md5":"m1","sha256":"s1","size":10},{"url":"u2","md5":"m2"},)"
        LR"({"url":"u3","md5":"m3","size":"7","sha256":"s3"}]})");
    EXPECT_EQ(reply.parts[0].sha256, L"s1");
    EXPECT_EQ(reply.parts[1].sha256, L"");
    EXPECT_EQ(reply.parts[2].size, L"7");
    EXPECT_EQ(reply.partSize(0), 10);
    EXPECT_EQ(reply.partSize(1), std::nullopt);
    EXPECT_EQ(reply.signedAt, L"1690000000");
    EXPECT_EQ(reply.expires, L"1700000000");
    EXPECT_EQ(reply.archiveSha256, L"ab");
    EXPECT_EQ(reply.joinedSize(), 17);
    EXPECT_EQ(reply.sig, L"c2ln");
}

TEST(PackageReply, ADescriptionNamesItsPartFilesUnderTheBaseUrl) {
    const NorvPackageReply reply = NorvPackageReply::FromDescription(
        NorvAPI::JsonDecode(
            LR"({"pid":"P","fname":"p.zip","parts":[{"file":"p.zip.part1","md5":"m","size":3},{"md5":"n"}]})"),
        L"http://127.0.0.1:1/pkg//");
    EXPECT_EQ(urlsOf(reply), (std::vector<std::wstring>{L"http://127.0.0.1:1/pkg/p.zip.part1", L""}));
    EXPECT_EQ(reply.partSize(0), 3);
}

TEST(PackageReply, MirrorsComeFromThePartAndFromTheWholePackage) {
    const struct {
        const char* name;
        const wchar_t* json;
        std::vector<std::vector<std::wstring>> mirrors;  // per part
    } cases[] = {
        {"no mirrors",
         LR"({"pid":"P","fname":"p.zip","urls":[{"url":"http://a/p.zip.part1","md5":"m"}]})",
         {{}}},
        {"a part's own, in order",
         LR"({"pid":"P","fname":"p.zip","urls":[{"url":"http://a/1","md5":"m",
             "mirrors":["http://b/1","http://c:81/x/1"]},{"url":"http://a/2","md5":"n"}]})",
         {{L"http://b/1", L"http://c:81/x/1"}, {}}},
        {"the package's bases take each part's file name",
         LR"({"pid":"P","fname":"p.zip","mirrors":["http://b/pkg/","https://c/q"],
             "urls":[{"url":"http://a/parts/7/p.zip.part1?t=1","md5":"m"},
                     {"url":"http://a/parts/7/p.zip.part2","md5":"n"}]})",
         {{L"http://b/pkg/p.zip.part1", L"https://c/q/p.zip.part1"},
          {L"http://b/pkg/p.zip.part2", L"https://c/q/p.zip.part2"}}},
        {"a URL once, and never the part's own",
         LR"({"pid":"P","fname":"p.zip","mirrors":["http://b","http://a"],
             "urls":[{"url":"http://a/f","md5":"m","mirrors":["http://b/f","http://a/f"]}]})",
         {{L"http://b/f"}}},
        {"an entry that is no string is kept empty, for the verdict",
         LR"({"pid":"P","fname":"p.zip","urls":[{"url":"http://a/f","md5":"m",
             "mirrors":[{"url":"http://b/f"}]}]})",
         {{L""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NorvPackageReply reply = read(c.json);
        ASSERT_EQ(reply.parts.size(), c.mirrors.size());
        for (size_t i = 0; i < c.mirrors.size(); ++i)
            EXPECT_EQ(reply.parts[i].mirrors, c.mirrors[i]) << "part " << i + 1;
    }
    EXPECT_EQ(read(cases[4].json).judge(), NorvPackageVerdict::Incomplete);
    EXPECT_EQ(read(cases[2].json).judge(), NorvPackageVerdict::Usable);

    // A package description's mirrors are bases under which its files lie.
    const NorvPackageReply described = NorvPackageReply::FromDescription(
        NorvAPI::JsonDecode(
            LR"({"pid":"P","fname":"p.zip","parts":[{"file":"p.zip.part1","md5":"m"}],
                 "mirrors":["http://b/7/"]})"),
        L"http://a/7");
    ASSERT_EQ(described.parts.size(), 1u);
    EXPECT_EQ(described.parts[0].mirrors, std::vector<std::wstring>{L"http://b/7/p.zip.part1"});
}

// The mirror list lies outside the signed text: whoever writes the reply may
// name as many servers as 16 MiB hold. A part keeps the first 16 named, and
// all parts together no more than 64 servers that none of the parts' own URLs
// is on; a list of one URL many times is that URL once.
TEST(PackageReply, ALongMirrorListIsCutToTheFirstServersNamed) {
    const auto server = [](int n) { return L"http://m" + std::to_wstring(n) + L":80"; };
    // Six parts on server "a", each naming 20 servers of its own (and "a"
    // again, and the first part's first mirror 500 times); the package's
    // bases name 40 more servers.
    std::wstring json = LR"({"pid":"P","fname":"p.zip","mirrors":[)";
    for (int n = 1000; n < 1040; ++n) json += (n > 1000 ? L"," : L"") + (L"\"" + server(n) + L"\"");
    json += LR"(],"urls":[)";
    for (int part = 0; part < 6; ++part) {
        const std::wstring file = L"/p.zip.part" + std::to_wstring(part + 1);
        json += (part > 0 ? L"," : L"") +
                (LR"({"url":"http://a)" + file + LR"(","md5":"m","mirrors":[)");
        json += L"\"http://a/elsewhere" + file + L"\"";
        for (int i = 0; i < 500; ++i) json += L",\"" + server(0) + L"/p.zip.part1\"";
        for (int n = 0; n < 20; ++n) json += L",\"" + server(part * 20 + n) + file + L"\"";
        json += L"]}";
    }
    json += L"]}";
    const NorvPackageReply reply = read(json.c_str());
    ASSERT_EQ(reply.parts.size(), 6u);
    std::set<std::wstring> servers;
    for (size_t part = 0; part < reply.parts.size(); ++part) {
        SCOPED_TRACE(part + 1);
        const std::vector<std::wstring>& mirrors = reply.parts[part].mirrors;
        EXPECT_EQ(mirrors.size(), part < 4 ? 16u : part == 4 ? 9u : 2u);
        EXPECT_EQ(std::set<std::wstring>(mirrors.begin(), mirrors.end()).size(), mirrors.size());
        // The part's own server is always taken, first, as named.
        ASSERT_FALSE(mirrors.empty());
        EXPECT_EQ(mirrors.front(), L"http://a/elsewhere/p.zip.part" + std::to_wstring(part + 1));
        for (const std::wstring& url : mirrors)
            if (!url.starts_with(L"http://a/")) servers.insert(url.substr(0, url.find(L'/', 7)));
    }
    // Each part: its own server "a", m0 (once), then its own servers up to
    // 16: m1 to m14, m20 to m33, m40 to m53, m60 to m73; the fifth m80 to
    // m86, the 64th server; the package's bases come after every part's own
    // mirrors and find no room.
    EXPECT_EQ(reply.parts[0].mirrors[1], server(0) + L"/p.zip.part1");
    EXPECT_EQ(reply.parts[0].mirrors[15], server(14) + L"/p.zip.part1");
    EXPECT_EQ(reply.parts[3].mirrors.back(), server(73) + L"/p.zip.part4");
    EXPECT_EQ(reply.parts[4].mirrors.back(), server(86) + L"/p.zip.part5");
    EXPECT_EQ(reply.parts[5].mirrors.back(), server(0) + L"/p.zip.part1");
    EXPECT_EQ(servers.size(), 64u);
    EXPECT_EQ(reply.judge(), NorvPackageVerdict::Usable);
}

TEST(PackageReply, VerdictsOfReplies) {
    struct Case {
        const wchar_t* name;
        NorvPackageReply reply;
        NorvPackageVerdict verdict;
    };
    auto reply = [](std::wstring fname, std::vector<std::wstring> urls,
                    std::vector<std::wstring> sizes = {}, std::wstring archiveSize = L"") {
        NorvPackageReply made{L"P", std::move(fname), L"", {}};
        for (size_t i = 0; i < urls.size(); ++i)
            made.parts.push_back({urls[i], L"m", L"", i < sizes.size() ? sizes[i] : L""});
        made.archiveSize = std::move(archiveSize);
        return made;
    };
    NorvPackageReply noPid = reply(L"pkg.zip", {L"http://h/1"});
    noPid.pid.clear();
    const std::vector<Case> cases = {
        {L"usable", reply(L"pkg.zip", {L"http://h/a/pkg.zip.001", L"http://h/b/pkg.zip.002"}),
         NorvPackageVerdict::Usable},
        // Part files are named by the download itself: what a URL ends in
        // does not matter.
        {L"URLs ending in names of the download's files",
         reply(L"pkg.zip", {L"http://h/pkg.zip", L"http://h/pkg.xml", L"http://h/..", L"//"}),
         NorvPackageVerdict::Usable},
        {L"two parts of one URL", reply(L"pkg.zip", {L"http://h/1", L"http://h/1"}),
         NorvPackageVerdict::Usable},
        {L"no parts", reply(L"pkg.zip", {}), NorvPackageVerdict::NoParts},
        {L"no pid", noPid, NorvPackageVerdict::Incomplete},
        {L"no fname", reply(L"", {L"http://h/1"}), NorvPackageVerdict::Incomplete},
        {L"a part without URL", reply(L"pkg.zip", {L"http://h/1", L""}),
         NorvPackageVerdict::Incomplete},
        {L"part URL with NUL", reply(L"pkg.zip", {std::wstring(L"http://h/a\0/b", 13)}),
         NorvPackageVerdict::Incomplete},
        {L"fname ..", reply(L"..", {L"http://h/1"}), NorvPackageVerdict::UnsafeNames},
        {L"fname .", reply(L".", {L"http://h/1"}), NorvPackageVerdict::UnsafeNames},
        {L"fname starting with a dot", reply(L".zip", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname with a separator", reply(L"a/pkg.zip", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname with a backslash", reply(L"a\\pkg.zip", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname with NUL", reply(std::wstring(L"pkg\0.zip", 8), {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname that is the record file", reply(L"pkg.xml", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname that is the parts' folder", reply(L"pkg.parts", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        // A file name holds at most 255 bytes; the parts' folder adds
        // ".parts" to the base name.
        {L"fname of 249 bytes", reply(std::wstring(245, L'a') + L".zip", {L"http://h/1"}),
         NorvPackageVerdict::Usable},
        {L"fname of 250 bytes", reply(std::wstring(246, L'a') + L".zip", {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"fname of 84 three-byte characters", reply(std::wstring(84, L'包'), {L"http://h/1"}),
         NorvPackageVerdict::UnsafeNames},
        {L"sizes and the archive size that is their sum",
         reply(L"pkg.zip", {L"http://h/1", L"http://h/2"}, {L"3", L"4"}, L"7"),
         NorvPackageVerdict::Usable},
        {L"some parts without size", reply(L"pkg.zip", {L"http://h/1", L"http://h/2"}, {L"3"}),
         NorvPackageVerdict::Usable},
        {L"a size of 0", reply(L"pkg.zip", {L"http://h/1"}, {L"0"}), NorvPackageVerdict::BadSizes},
        {L"a negative size", reply(L"pkg.zip", {L"http://h/1"}, {L"-4"}),
         NorvPackageVerdict::BadSizes},
        {L"a size that is no whole number", reply(L"pkg.zip", {L"http://h/1"}, {L"1e3"}),
         NorvPackageVerdict::BadSizes},
        {L"a size beyond 64 bits",
         reply(L"pkg.zip", {L"http://h/1"}, {L"99999999999999999999"}),
         NorvPackageVerdict::BadSizes},
        {L"an archive size that is not the sum",
         reply(L"pkg.zip", {L"http://h/1", L"http://h/2"}, {L"3", L"4"}, L"8"),
         NorvPackageVerdict::BadSizes},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reply.judge(), c.verdict) << c.name;
}

TEST(PackageReply, PartFilesLieInTheDownloadsOwnFolderWhateverTheUrls) {
    NorvPackageReply reply = read(
        LR"({"pid":"P","fname":"pkg.v2.zip","urls":[{"url":"http://h/victim.txt","md5":"m"},)"
        LR"({"url":"http://h/notes","md5":"m"}]})");
    EXPECT_EQ(reply.partPath(L"/data/dl/", 0), L"/data/dl/pkg.parts/1.part");
    EXPECT_EQ(reply.partPath(L"/data/dl", 1), L"/data/dl/pkg.parts/2.part");
    // A range file adds its number: "1.part0" is never another part's name.
    EXPECT_NE(reply.partPath(L"/d", 0) + L"0", reply.partPath(L"/d", 9));
}

TEST(PackageReply, DownloadPathsHaveSingleSeparators) {
    EXPECT_EQ(NorvDownloadPath(L"/data/dl", L"p.1"), L"/data/dl/p.1");
    EXPECT_EQ(NorvDownloadPath(L"/data/dl/", L"p.1"), L"/data/dl/p.1");
    EXPECT_EQ(NorvDownloadPath(L"/", L"p.1"), L"/p.1");
    EXPECT_EQ(NorvDownloadPath(L"//data//dl///", L"p.1"), L"/data/dl/p.1");
}

}  // namespace
