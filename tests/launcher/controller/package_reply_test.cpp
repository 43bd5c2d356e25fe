/*
 * Tests how a package reply is read, judged and placed on disk. ReadPackageReply turns decoded
 * JSON into parallel per-part vectors (URLs, MD5s, SHA-256s, sizes) plus the pid, file name,
 * product name and signature fields. JudgePackageReply gives a verdict on the reply's file name
 * and on the part names taken from its URLs. DownloadPath joins a folder and a part name. The
 * reading tests go from JSON text through the read helper, while the verdict test builds replies
 * directly.
 */
#include "controller/package_reply.h"

#include <gtest/gtest.h>

#include "norvcore/norv_api.h"

namespace {

// Decodes with NorvAPI::JsonDecode and then reads the result, so each reading test covers both
// steps together.
PackageReply read(const wchar_t* json) { return ReadPackageReply(NorvAPI::JsonDecode(json)); }

TEST(PackageReply, PartsFollowTheirPositionAsANumber) {
    // The decoder orders element names as text ("10" before "2").
    std::wstring json = L"{\"pid\":\"P\",\"fname\":\"p.zip\",\"urls\":[";
    // Twelve parts are needed so that positions 10 to 12 exist and would sort before 2 if placed
    // by name as text.
    for (int i = 1; i <= 12; ++i) {
        if (i > 1) json += L",";
        // Each URL and MD5 carries its 1-based position, so index i must hold i + 1.
        json += L"{\"url\":\"http://h/p.zip.part" + std::to_wstring(i) + L"\",\"md5\":\"m" +
                std::to_wstring(i) + L"\"}";
    }
    json += L"]}";
    const PackageReply reply = read(json.c_str());
    // ASSERT rather than EXPECT, so the loop below never indexes past a shorter vector.
    ASSERT_EQ(reply.partUrls.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(reply.partUrls[i], L"http://h/p.zip.part" + std::to_wstring(i + 1));
        EXPECT_EQ(reply.partMd5s[i], L"m" + std::to_wstring(i + 1));
    }
}

TEST(PackageReply, AnObjectOfPartsIsOrderedByTheLeadingNumberOfItsNames) {
    // Names are ordered by their leading number: "10b" counts as 10 and follows "9", and "x", with
    // no leading digits, sorts before both. A part lacking url or md5 leaves an empty string at
    // its index, so both vectors keep three entries.
    const PackageReply reply = read(
        LR"({"pid":"P","fname":"p.zip","pname":"名","urls":{"10b":{"url":"u10"},"9":{"url":"u9","md5":"m9"},"x":{"md5":"mx"}}})");
    EXPECT_EQ(reply.partUrls, (std::vector<std::wstring>{L"", L"u9", L"u10"}));
    EXPECT_EQ(reply.partMd5s, (std::vector<std::wstring>{L"mx", L"m9", L""}));
    EXPECT_EQ(reply.pname, L"名");
}

TEST(PackageReply, TheSignedFieldsFollowTheirPart) {
    const PackageReply reply = read(
        LR"({"pid":"P","fname":"p.zip","expires":1700000000,"sig":"c2ln","urls":[)"
        LR"({"url":"u1","md5":"m1","sha256":"s1","size":10},{"url":"u2","md5":"m2"},)"
        LR"({"url":"u3","md5":"m3","size":"7","sha256":"s3"}]})");
    // A field that a part lacks becomes an empty string at that part's index. A size given as the
    // number 10 or as the string "7" is read as text either way, as is the numeric expires.
    EXPECT_EQ(reply.partSha256s, (std::vector<std::wstring>{L"s1", L"", L"s3"}));
    EXPECT_EQ(reply.partSizes, (std::vector<std::wstring>{L"10", L"", L"7"}));
    EXPECT_EQ(reply.expires, L"1700000000");
    EXPECT_EQ(reply.sig, L"c2ln");
    // With no expires or sig both stay empty, and a single part without sha256 still gives one
    // empty entry.
    const PackageReply unsigned_ = read(LR"({"pid":"P","fname":"p.zip","urls":[{"url":"u"}]})");
    EXPECT_EQ(unsigned_.expires, L"");
    EXPECT_EQ(unsigned_.sig, L"");
    EXPECT_EQ(unsigned_.partSha256s, std::vector<std::wstring>{L""});
}

TEST(PackageReply, VerdictsOfReplies) {
    struct Case {
        const wchar_t* name;
        PackageReply reply;
        PackageReplyVerdict verdict;
    };
    // Builds a reply with pid "P", an empty third field and one MD5 "m" per URL, so only the file
    // name and URLs vary between cases.
    auto reply = [](std::wstring fname, std::vector<std::wstring> urls) {
        return PackageReply{L"P", std::move(fname), L"", urls,
                            std::vector<std::wstring>(urls.size(), L"m")};
    };
    // The part name is the last path segment of its URL, skipping a trailing slash. It is unsafe
    // when it clashes with the archive name ("pkg.zip"), the folder ("pkg") or the record file
    // ("pkg.xml"), or when two URLs give the same name ("a/1" and "b/1"). Lengths are counted in
    // UTF-8 bytes: 247 letters plus ".zip" make 251 bytes and pass, one more fails, and 84
    // three-byte characters make 252 and fail.
    const std::vector<Case> cases = {
        {L"usable", reply(L"pkg.zip", {L"http://h/a/pkg.zip.001", L"http://h/b/pkg.zip.002"}),
         PackageReplyVerdict::Usable},
        {L"part name from a URL ending in /", reply(L"pkg.zip", {L"http://h/pkg.zip.001/"}),
         PackageReplyVerdict::Usable},
        {L"no parts", reply(L"pkg.zip", {}), PackageReplyVerdict::NoParts},
        {L"no pid", PackageReply{L"", L"pkg.zip", L"", {L"http://h/1"}, {L"m"}},
         PackageReplyVerdict::Incomplete},
        {L"no fname", reply(L"", {L"http://h/1"}), PackageReplyVerdict::Incomplete},
        {L"fname ..", reply(L"..", {L"http://h/1"}), PackageReplyVerdict::UnsafeNames},
        {L"fname .", reply(L".", {L"http://h/1"}), PackageReplyVerdict::UnsafeNames},
        {L"fname with a separator", reply(L"a/pkg.zip", {L"http://h/1"}),
         PackageReplyVerdict::UnsafeNames},
        {L"fname with a backslash", reply(L"a\\pkg.zip", {L"http://h/1"}),
         PackageReplyVerdict::UnsafeNames},
        {L"fname with NUL", reply(std::wstring(L"pkg\0.zip", 8), {L"http://h/1"}),
         PackageReplyVerdict::UnsafeNames},
        {L"part ..", reply(L"pkg.zip", {L"http://h/x/.."}), PackageReplyVerdict::UnsafeNames},
        {L"part URL of slashes only", reply(L"pkg.zip", {L"//"}), PackageReplyVerdict::UnsafeNames},
        {L"part URL with NUL", reply(L"pkg.zip", {std::wstring(L"http://h/a\0/b", 13)}),
         PackageReplyVerdict::UnsafeNames},
        {L"part named as the archive", reply(L"pkg.zip", {L"http://h/pkg.zip"}),
         PackageReplyVerdict::UnsafeNames},
        {L"part named as the extraction folder", reply(L"pkg.zip", {L"http://h/pkg"}),
         PackageReplyVerdict::UnsafeNames},
        {L"part named as the record file", reply(L"pkg.zip", {L"http://h/pkg.xml"}),
         PackageReplyVerdict::UnsafeNames},
        {L"two parts of one name", reply(L"pkg.zip", {L"http://h/a/1", L"http://h/b/1"}),
         PackageReplyVerdict::UnsafeNames},
        // A file name holds at most 255 bytes; the record file adds ".xml" to
        // the base name, a range file a digit to the part's name.
        {L"fname of 251 bytes", reply(std::wstring(247, L'a') + L".zip", {L"http://h/1"}),
         PackageReplyVerdict::Usable},
        {L"fname of 252 bytes", reply(std::wstring(248, L'a') + L".zip", {L"http://h/1"}),
         PackageReplyVerdict::UnsafeNames},
        {L"fname of 84 three-byte characters", reply(std::wstring(84, L'包'), {L"http://h/1"}),
         PackageReplyVerdict::UnsafeNames},
        {L"part name of 251 bytes", reply(L"pkg.zip", {L"http://h/" + std::wstring(251, L'b')}),
         PackageReplyVerdict::Usable},
        {L"part name of 252 bytes", reply(L"pkg.zip", {L"http://h/" + std::wstring(252, L'b')}),
         PackageReplyVerdict::UnsafeNames},
    };
    // The case name goes into the failure message, so a failing row shows which case it is.
    for (const Case& c : cases) EXPECT_EQ(JudgePackageReply(c.reply), c.verdict) << c.name;
}

TEST(PackageReply, DownloadPathsHaveSingleSeparators) {
    EXPECT_EQ(DownloadPath(L"/data/dl", L"p.1"), L"/data/dl/p.1");
    EXPECT_EQ(DownloadPath(L"/data/dl/", L"p.1"), L"/data/dl/p.1");
    EXPECT_EQ(DownloadPath(L"/", L"p.1"), L"/p.1");
    // Runs of separators collapse anywhere, including a leading "//", and the root "/" gives
    // "/p.1" rather than "//p.1".
    EXPECT_EQ(DownloadPath(L"//data//dl///", L"p.1"), L"/data/dl/p.1");
}

}  // namespace
