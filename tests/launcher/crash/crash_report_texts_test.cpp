/*
 * Checks the crash texts and the reporter's command line as plain functions. The message is
 * Chinese only when the whole language value is "chinese" in any letter case, and English
 * otherwise. The report URL replaces every case-sensitive "get_package" with "send_crash_report".
 * Reporter arguments must read back exactly as they were written, and anything but the flag
 * followed by exactly four values is rejected.
 */
#include "crash/crash_report_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash/crash_reporter_arguments.h"

namespace {

const std::wstring kChinese = L"程序遭遇一个错误，将自动退出。";
const std::wstring kEnglish = L"An error happened, the application will exit automatically.";

// The cases with a trailing space, a missing letter or the word doubled show that the whole value
// must match; a match on a prefix is not enough.
TEST(CrashMessage, ChineseInAnyLetterCaseElseEnglish) {
    const struct {
        std::wstring language;
        const std::wstring& message;
    } cases[] = {
        {L"chinese", kChinese}, {L"CHINESE", kChinese}, {L"ChInEsE", kChinese},
        {L"", kEnglish},        {L"english", kEnglish}, {L"chinese ", kEnglish},
        {L"chines", kEnglish},  {L"中文", kEnglish},    {L"chinesechinese", kEnglish},
    };
    for (const auto& c : cases) {
        // The wide language is narrowed one element at a time, only for the failure message.
        EXPECT_EQ(CrashMessageFor(c.language), c.message)
            << std::string(c.language.begin(), c.language.end());
    }
}

// The doubled "get_packageget_package" case shows that adjacent occurrences are both replaced, and
// "GET_PACKAGE" shows that the match is case-sensitive.
TEST(CrashReportUrl, ReplacesEveryGetPackage) {
    const struct {
        std::wstring entry;
        std::wstring url;
    } cases[] = {
        {L"http://h/api/get_package", L"http://h/api/send_crash_report"},
        {L"http://h/get_package/x?a=get_package",
         L"http://h/send_crash_report/x?a=send_crash_report"},
        {L"http://h/get_packageget_package", L"http://h/send_crash_reportsend_crash_report"},
        {L"http://h/api/report", L"http://h/api/report"},
        {L"http://h/GET_PACKAGE", L"http://h/GET_PACKAGE"},
        {L"get_packag", L"get_packag"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CrashReportUrl(c.entry), c.url);
    }
}

// The pointers point into `arguments`, which must outlive the returned vector; "kestrow" fills
// argv[0] as a program name would.
std::vector<const char*> withProgram(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"kestrow"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return argv;
}

TEST(CrashReporterArguments, CommandLineReadsBackExactly) {
    // An empty field, an entry containing '?', '&' and a space, and non-ASCII text must all
    // survive the round trip.
    const CrashReporterArguments sent{"DumpFile.dmp", L"", L"http://h/get_package?a=1&b= 2",
                                      L"中文"};
    const std::vector<std::string> commandLine = CrashReporterCommandLine(sent);
    const std::vector<const char*> argv = withProgram(commandLine);
    const auto read = ParseCrashReporterArguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dumpFile, sent.dumpFile);
    EXPECT_EQ(read->pid, sent.pid);
    EXPECT_EQ(read->entry, sent.entry);
    EXPECT_EQ(read->language, sent.language);
}

// The rejected lists cover no arguments, the flag alone, one value too few, one too many, a
// different flag, and the flag in second place.
TEST(CrashReporterArguments, OtherCommandLinesAreNoReporterRole) {
    const std::vector<std::vector<std::string>> others = {
        {},
        {"--kestrow-crash-reporter"},
        {"--kestrow-crash-reporter", "DumpFile.dmp", "pid", "entry"},
        {"--kestrow-crash-reporter", "DumpFile.dmp", "pid", "entry", "language", "more"},
        {"/S", "DumpFile.dmp", "pid", "entry", "language"},
        {"DumpFile.dmp", "--kestrow-crash-reporter", "pid", "entry", "language"},
    };
    for (const auto& arguments : others) {
        const std::vector<const char*> argv = withProgram(arguments);
        EXPECT_FALSE(ParseCrashReporterArguments(static_cast<int>(argv.size()), argv.data()))
            << arguments.size() << " arguments";
    }
}

}  // namespace
