/*
 * Tests NorvAPI::JsonDecode, which turns JSON text into a JsonMap keyed by member name, or by
 * array index written as text. Scalars have kind 1, their source text as value and no children.
 * Arrays and non-empty objects have kind 2, an empty value and their contents in children. Keys
 * come out in text order, so "10" sorts before "2". Malformed input, or input that nests too deep,
 * yields an empty map.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvcore/norv_api.h"

namespace {

// The keys are returned in the map's own iteration order, so the tests can check how they are
// sorted.
std::vector<std::wstring> keysOf(const JsonMap& map) {
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// The trace narrows each wide unit to a char, which is readable for the ASCII keys used here. A
// failed ASSERT returns only from this helper.
void expectScalar(const JsonMap& map, const std::wstring& key, const std::wstring& text) {
    SCOPED_TRACE(std::string(key.begin(), key.end()));
    auto it = map.find(key);
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->second.value, text);
    EXPECT_EQ(it->second.kind, 1);
    EXPECT_TRUE(it->second.children.empty());
}

TEST(JsonDecode, ConvertsMembersArraysAndEmptyValues) {
    const JsonMap map =
        NorvAPI::JsonDecode(LR"({"pname":"abc","urls":["u1","u2"],"n":5,"o":{},"a":[]})");
    EXPECT_EQ(keysOf(map), (std::vector<std::wstring>{L"a", L"n", L"o", L"pname", L"urls"}));
    expectScalar(map, L"pname", L"abc");
    expectScalar(map, L"n", L"5");
    // An empty object or an empty array arrives as a kind-1 entry with empty text, not as kind 2.
    expectScalar(map, L"o", L"");
    expectScalar(map, L"a", L"");
    const JSONVAL& urls = map.at(L"urls");
    EXPECT_EQ(urls.kind, 2);
    EXPECT_EQ(urls.value, L"");
    EXPECT_EQ(keysOf(urls.children), (std::vector<std::wstring>{L"0", L"1"}));
    expectScalar(urls.children, L"0", L"u1");
    expectScalar(urls.children, L"1", L"u2");
}

// Each text fails in some way: null, empty or blank input, trailing content, a bare scalar at the
// top level, a bad escape, single quotes, or a raw control character inside a string.
TEST(JsonDecode, WhatIsNoObjectOrArrayGivesAnEmptyMap) {
    const wchar_t* texts[] = {
        nullptr,       L"",
        L"   ",        L"{",
        LR"({"a":})",  LR"({"a":1,})",
        L"{} x",       L"42",
        LR"("abc")",   L"true",
        L"[1 2]",      LR"(["\x"])",
        LR"({'a':1})", L"{\"a\":\"\u0001\"}",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(text ? std::string(text, text + wcslen(text)) : "null");
        EXPECT_TRUE(NorvAPI::JsonDecode(text).empty());
    }
}

TEST(JsonDecode, ArraysAreNumberedFromZeroOnEveryLevel) {
    const JsonMap top = NorvAPI::JsonDecode(LR"(["x",["a","b"],[["c"]]])");
    EXPECT_EQ(keysOf(top), (std::vector<std::wstring>{L"0", L"1", L"2"}));
    expectScalar(top, L"0", L"x");
    expectScalar(top.at(L"1").children, L"0", L"a");
    expectScalar(top.at(L"1").children, L"1", L"b");
    expectScalar(top.at(L"2").children.at(L"0").children, L"0", L"c");

    // The package reply's shape: parts as objects in an array, past ten.
    std::wstring parts;
    for (int i = 0; i < 12; ++i)
        parts += (i ? L"," : L"") + std::wstring(LR"({"url":"u)") + std::to_wstring(i) +
                 LR"(","md5":"m"})";
    const JsonMap reply = NorvAPI::JsonDecode((LR"({"urls":[)" + parts + L"]}").c_str());
    const JsonMap& urls = reply.at(L"urls").children;
    ASSERT_EQ(urls.size(), 12u);
    // Keys sort as text, "0","1","10","11","2", so the third key is "10".
    EXPECT_EQ(keysOf(urls)[2], L"10");  // ordered as text
    expectScalar(urls.at(L"11").children, L"url", L"u11");
    expectScalar(urls.at(L"11").children, L"md5", L"m");
}

// Numbers keep their source spelling (-1.5e3 is not normalised), while escapes inside strings are
// decoded.
TEST(JsonDecode, ScalarsArriveAsTheirText) {
    const JsonMap map =
        NorvAPI::JsonDecode(LR"({"t":true,"f":false,"z":null,"num":-1.5e3,"s":" q\"\\/\n "})");
    expectScalar(map, L"t", L"true");
    expectScalar(map, L"f", L"false");
    expectScalar(map, L"z", L"null");
    expectScalar(map, L"num", L"-1.5e3");
    expectScalar(map, L"s", L" q\"\\/\n ");
}

// The later duplicate replaces the whole entry, kind and children included: "a" keeps only "b",
// and "c" loses its object.
TEST(JsonDecode, RepeatedNameKeepsTheLastValueWhole) {
    const JsonMap map = NorvAPI::JsonDecode(LR"({"a":1,"a":{"b":2},"c":{"d":1},"c":3})");
    ASSERT_EQ(map.at(L"a").kind, 2);
    EXPECT_EQ(keysOf(map.at(L"a").children), std::vector<std::wstring>{L"b"});
    expectScalar(map, L"c", L"3");
}

TEST(JsonDecode, TextArrivesAsTheRightCharacters) {
    const JsonMap map = NorvAPI::JsonDecode(
        L"{\"s\":\"\\u00e9\\u4e2d\\ud83d\\ude00\",\"\\u00fc\":\"raw \u00e9\u4e2d\U0001F600\"}");
    expectScalar(map, L"s", L"\u00e9\u4e2d\U0001F600");
    expectScalar(map, L"\u00fc", L"raw \u00e9\u4e2d\U0001F600");
}

// 100 levels still decode. A million opening brackets must give an empty map rather than crash,
// and brackets inside a string do not count toward the depth.
TEST(JsonDecode, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const int depth = 100;
    const JsonMap nested = NorvAPI::JsonDecode(
        (std::wstring(depth, L'[') + L"\"in\"" + std::wstring(depth, L']')).c_str());
    const JsonMap* level = &nested;
    // Walks down through 99 levels of the "0" child to reach the innermost array.
    for (int i = 1; i < depth; ++i) level = &level->at(L"0").children;
    expectScalar(*level, L"0", L"in");

    const size_t hostile = 1'000'000;
    EXPECT_TRUE(
        NorvAPI::JsonDecode((std::wstring(hostile, L'[') + std::wstring(hostile, L']')).c_str())
            .empty());
    // Brackets inside strings are text, not nesting.
    const std::wstring inString = L"{\"s\":\"" + std::wstring(2000, L'[') + L"\"}";
    expectScalar(NorvAPI::JsonDecode(inString.c_str()), L"s", std::wstring(2000, L'['));
}

}  // namespace
