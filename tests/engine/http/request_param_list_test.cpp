/*
 * Tests RequestParamList, which holds named text, integer or double fields. Format gives the
 * URL-encoded body, and Fields gives the raw name/value pairs used for multipart; both are sorted
 * by name in code-unit order. The DebugOutputCapture tests show that destroying a list writes each
 * text field's value as a line, in name order, and that a copied list owns its own values.
 */
#include "norvcore/request_param_list.h"

#include <gtest/gtest.h>

#include "support/debug_output_capture.h"

namespace {

using Fields = std::vector<std::pair<std::wstring, std::wstring>>;

// "C" sorts before "a" because uppercase code units are lower. An empty list formats to an empty
// string.
TEST(RequestParamList, FormatsFieldsInCodeUnitOrderByKind) {
    RequestParamList list;
    list.Add(L"b", L"start", 5);
    list.Add(L"a", 7);
    list.Add(L"C", 2.5);
    EXPECT_EQ(list.Format(), L"C=2.5000&a=7&b=start");
    EXPECT_EQ(list.Fields(), (Fields{{L"C", L"2.5000"}, {L"a", L"7"}, {L"b", L"start"}}));
    EXPECT_EQ(RequestParamList().Format(), L"");
}

// Only "new" is written on release: once "x" became an integer, it is no longer a text field.
TEST(RequestParamList, SecondAddReplacesValueAndKind) {
    testsupport::DebugOutputCapture capture;
    {
        RequestParamList list;
        list.Add(L"x", L"old", 3);
        list.Add(L"x", -12);
        EXPECT_EQ(list.Format(), L"x=-12");
        list.Add(L"y", 1.0);
        list.Add(L"y", L"new", 3);
        EXPECT_EQ(list.Format(), L"x=-12&y=new");
    }
    // The field that became an integer is no text any more.
    EXPECT_EQ(capture.pieces(), std::vector<std::wstring>{L"new\n"});
}

// The length caps the text: 3 takes "abc" from "abcdef", and 5 on "ab" stops at its end. Zero, a
// negative length and a null value all give an empty text.
TEST(RequestParamList, TextTakesAtMostItsLength) {
    struct Case {
        const wchar_t* value;
        int length;
        const wchar_t* sent;
    };
    const Case cases[] = {
        {L"abcdef", 3, L"abc"}, {L"ab", 5, L"ab"}, {L"abc", 0, L""},
        {L"abc", -1, L""},      {nullptr, 3, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        RequestParamList list;
        list.Add(L"t", c.value, c.length);
        EXPECT_EQ(list.Fields(), (Fields{{L"t", c.sent}}));
    }
}

// Doubles round to four decimals (1.23456 gives 1.2346), and integers cover the full 32-bit range.
TEST(RequestParamList, NumbersKeepTheirFormat) {
    struct Case {
        double value;
        const wchar_t* sent;
    };
    const Case cases[] = {
        {2.5, L"2.5000"},       {-0.125, L"-0.1250"}, {1.23456, L"1.2346"},
        {1e6, L"1000000.0000"}, {0.0, L"0.0000"},
    };
    for (const Case& c : cases) {
        RequestParamList list;
        list.Add(L"d", c.value);
        EXPECT_EQ(list.Format(), std::wstring(L"d=") + c.sent);
    }
    RequestParamList integers;
    integers.Add(L"max", 2147483647);
    integers.Add(L"min", -2147483647 - 1);
    EXPECT_EQ(integers.Format(), L"max=2147483647&min=-2147483648");
}

// Letters, digits and "-_.~" pass as they are. Every other character is percent-encoded as its
// UTF-8 bytes, so é becomes %C3%A9. Names are encoded too.
TEST(RequestParamList, FormatEncodesWhatWouldBreakTheBody) {
    struct Case {
        const wchar_t* value;
        const wchar_t* sent;
    };
    const Case cases[] = {
        {L"a&b=c", L"a%26b%3Dc"},
        {L"1+1%", L"1%2B1%25"},
        {L"/home/user/My Setup", L"%2Fhome%2Fuser%2FMy%20Setup"},
        {L"\u00e9\u4e2d", L"%C3%A9%E4%B8%AD"},
        {L"plain-Value_1.5~", L"plain-Value_1.5~"},
    };
    for (const Case& c : cases) {
        RequestParamList list;
        list.Add(L"v", c.value, 100);
        EXPECT_EQ(list.Format(), std::wstring(L"v=") + c.sent);
        // Multipart parts carry the value as it is.
        EXPECT_EQ(list.Fields(), (Fields{{L"v", c.value}}));
    }
    RequestParamList named;
    named.Add(L"a b", 1);
    EXPECT_EQ(named.Format(), L"a%20b=1");
}

// The copy is destroyed first and writes "changed" and "two". The original then writes "one" and
// "two"; integer and double fields write nothing.
TEST(RequestParamList, ReleaseWritesTextFieldsInNameOrder) {
    testsupport::DebugOutputCapture capture;
    {
        RequestParamList list;
        list.Add(L"b", L"two", 3);
        list.Add(L"n", 5);
        list.Add(L"a", L"one", 3);
        list.Add(L"d", 0.5);
        RequestParamList copy = list;
        copy.Add(L"a", L"changed", 7);
    }
    // The copy (released first) owns its own values.
    EXPECT_EQ(capture.pieces(),
              (std::vector<std::wstring>{L"changed\n", L"two\n", L"one\n", L"two\n"}));
}

}  // namespace
