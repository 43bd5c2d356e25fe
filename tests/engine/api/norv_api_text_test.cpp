/*
 * Tests NorvAPI's text helpers: Split, FormatSpace, Convert between wide text and UTF-8, and
 * RandStr with its MD5 form. Table cases stream their input when they fail. RandStr is also
 * checked against NOW, since calls within the same second give the same text and the digest form
 * hashes exactly that text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "digest/md5_digest.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"

namespace {

using norv::digest::md5Hex;
using norv::text::fromUtf8;
using norv::text::toUtf8;
using Pieces = std::vector<std::wstring>;

// Empty runs are dropped wherever they fall: "a&&b&" gives "a" and "b", with nothing for the
// doubled or the trailing delimiter.
TEST(NorvApiSplit, KeepsTheNonEmptyRunsBetweenDelimiters) {
    const struct {
        wchar_t delimiter;
        const wchar_t* text;
        Pieces pieces;
    } cases[] = {
        {L'&', L"a&&b&", {L"a", L"b"}},
        {L'/', L"/home//user/dl/x.rar", {L"home", L"user", L"dl", L"x.rar"}},
        {L'&', L"abc", {L"abc"}},
        {L'&', L"&&&", {}},
        {L'&', L"", {}},
        {L'&', nullptr, {}},
    };
    for (const auto& c : cases) {
        // The vector starts with "kept" so a Split that cleared or replaced it would fail.
        Pieces out{L"kept"};  // pieces are appended, never replace what is there
        NorvAPI::Split(c.delimiter, c.text, out);
        Pieces expected{L"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        // A null text is printed as "(null)", since streaming a null wchar_t pointer is undefined.
        EXPECT_EQ(out, expected) << (c.text ? c.text : L"(null)");
    }
}

TEST(NorvApiFormatSpace, ChoosesTheUnitAndOneDecimal) {
    // Below 1024 the count is whole bytes; from there it is divided by 1024 until under 1024 or GB
    // is reached. 1075 / 1024 = 1.0498 shows 1.0 and 1076 gives 1.1; 1048575 shows "1024.0 KB"
    // because the unit is chosen before rounding; the largest int64 over 2^30 rounds to
    // 8589934592.0.
    const struct {
        int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {-5, L"-5 Byte"},
        {0, L"0 Byte"},
        {1023, L"1023 Byte"},
        {1024, L"1.0 KB"},
        {1075, L"1.0 KB"},  // 1.0498...
        {1076, L"1.1 KB"},  // 1.0507...
        {1536, L"1.5 KB"},
        {1048575, L"1024.0 KB"},
        {1048576, L"1.0 MB"},
        {1073741823, L"1024.0 MB"},
        {1073741824, L"1.0 GB"},
        {5368709120, L"5.0 GB"},
        // 64-bit sizes are shown as they are, never cut to 32 bits.
        {-5000000000, L"-5000000000 Byte"},
        {std::numeric_limits<int64_t>::max(), L"8589934592.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(NorvAPI::FormatSpace(c.bytes), c.text) << c.bytes;
}

// Each case runs both directions; the last one holds a character outside the Basic Multilingual
// Plane, four bytes in UTF-8.
TEST(NorvApiConvert, GivesNewTerminatedCopiesInTheOtherEncoding) {
    const struct {
        const wchar_t* wide;
        const char* utf8;
    } cases[] = {
        {L"", ""},
        {L"D:/KestrowDownload", "D:/KestrowDownload"},
        {L"zo\u00EB \u20AC \U0001D11E", "zo\xC3\xAB \xE2\x82\xAC \xF0\x9D\x84\x9E"},
    };
    for (const auto& c : cases) {
        char* narrow = nullptr;
        NorvAPI::Convert(c.wide, narrow);
        EXPECT_STREQ(narrow, c.utf8);
        // Freed with delete[], so Convert must allocate its result with new[] and the caller owns
        // it.
        delete[] narrow;

        wchar_t* wide = nullptr;
        NorvAPI::Convert(c.utf8, wide);
        EXPECT_STREQ(wide, c.wide);
        delete[] wide;
    }
}

// A null input still yields a non-null empty string, so the caller can always free the result with
// delete[].
TEST(NorvApiConvert, NullInputGivesAnEmptyText) {
    char* narrow = nullptr;
    // The cast picks the overload; a bare nullptr would match both Convert functions.
    NorvAPI::Convert(static_cast<const wchar_t*>(nullptr), narrow);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "");
    delete[] narrow;

    wchar_t* wide = nullptr;
    NorvAPI::Convert(static_cast<const char*>(nullptr), wide);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"");
    delete[] wide;
}

const std::wstring kAlphabet =
    L"abcdefghijklmnopqrstuvwxyz0123456789~!@#$%^&*()_+-=`[]{}:;\"',.<>?\\/";

// An empty text also counts as lower hex, since find_first_not_of then returns npos.
bool isLowerHex(const std::wstring& text) {
    return text.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

// A second argument of 0 returns the drawn text; 1 returns the 32-character lowercase hex MD5 of
// it.
TEST(NorvApiRandStr, DrawsFromTheWholeAlphabetOrGivesItsMd5) {
    const std::wstring plain = NorvAPI::RandStr(8, 0);
    EXPECT_EQ(plain.size(), 8u);
    EXPECT_EQ(plain.find_first_not_of(kAlphabet), std::wstring::npos) << plain;

    const std::wstring hashed = NorvAPI::RandStr(8, 1);
    EXPECT_EQ(hashed.size(), 32u);
    EXPECT_TRUE(isLowerHex(hashed)) << hashed;

    // Long enough that missing any of the 67 characters would be a fault, not chance.
    const std::wstring many = NorvAPI::RandStr(5000, 0);
    // Comparing sets checks both that nothing outside the alphabet appears and that every
    // character appears; with uniform draws one character is missed with chance (66/67)^5000,
    // below one in 10^30.
    EXPECT_EQ(std::set<wchar_t>(many.begin(), many.end()),
              std::set<wchar_t>(kAlphabet.begin(), kAlphabet.end()));
}

TEST(NorvApiRandStr, NoLengthDrawsNothing) {
    EXPECT_EQ(NorvAPI::RandStr(0, 0), L"");
    EXPECT_EQ(NorvAPI::RandStr(-3, 0), L"");
    // A length of zero with the digest form still hashes, giving the MD5 of the empty text rather
    // than an empty string.
    EXPECT_EQ(NorvAPI::RandStr(0, 1), L"d41d8cd98f00b204e9800998ecf8427e");  // MD5 of ""
}

TEST(NorvApiRandStr, CallsWithinOneSecondAgreeAndTheDigestIsOfTheText) {
    // Retry when the calls straddle a second boundary.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int before = NorvAPI::NOW();
        const std::wstring first = NorvAPI::RandStr(16, 0);
        const std::wstring second = NorvAPI::RandStr(16, 0);
        const std::wstring digest = NorvAPI::RandStr(16, 1);
        // The three draws count only if NOW did not change, since the agreement holds within one
        // second.
        if (NorvAPI::NOW() != before) continue;

        EXPECT_EQ(first, second);
        // md5Hex hashes UTF-8 bytes, so the expected digest is of first's UTF-8 form, turned back
        // into wide text.
        EXPECT_EQ(digest, fromUtf8(md5Hex(toUtf8(first))));
        return;
    }
    FAIL() << "no two calls fell within one second";
}

}  // namespace
