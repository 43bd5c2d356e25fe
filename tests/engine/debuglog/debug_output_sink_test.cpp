/*
 * Tests DebugOutputSink, which sends wide debug text to the file its setting names, to standard
 * error when the setting is "stderr", or to a receiver set with redirect. Each test builds its own
 * sink on a sandbox file and checks the bytes that arrive. The text must be appended as UTF-8
 * after what the file held, and lost without any folder being made when the file cannot be opened.
 * A receiver takes the text until an empty one is set, and lines written by several threads at
 * once are never torn.
 */
#include "debuglog/debug_output_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "norvcore/debug_output.h"
#include "testkit/sandbox.h"

namespace norv::debuglog {
namespace {

TEST(DebugOutputSink, FileSettingAppendsEveryPieceAtOnce) {
    testsupport::Sandbox sandbox;
    const auto file = sandbox / "debug.txt";
    // The file gets content first, so the test can tell that the sink appends rather than
    // truncates.
    testsupport::writeFile(file, "earlier\n");
    DebugOutputSink sink(file.string());
    sink.write(L"caf\u00e9 ");
    sink.write(L"\u4e2d\n");
    // Readable while the sink is still open: nothing waits in a buffer.
    EXPECT_EQ(testsupport::readFile(file), "earlier\ncaf\xC3\xA9 \xE4\xB8\xAD\n");
}

TEST(DebugOutputSink, StderrSettingWritesToStandardError) {
    DebugOutputSink sink("stderr");
    ::testing::internal::CaptureStderr();
    sink.write(L"to stderr\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST(DebugOutputSink, OffByDefault) {
    // When this variable is set, the channel would write to standard error and the empty
    // expectation could not hold.
    if (std::getenv("KESTROW_DEBUG_OUTPUT")) GTEST_SKIP() << "the channel is switched on here";
    ::testing::internal::CaptureStderr();
    NorvDebugOutput::Write(L"nowhere\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DebugOutputSink, FileThatCannotBeOpenedLosesTheText) {
    testsupport::Sandbox sandbox;
    // The folder "missing" is never created, so opening the file must fail.
    const auto file = sandbox / "missing" / "debug.txt";
    DebugOutputSink sink(file.string());
    sink.write(L"lost");
    // The sink must not create the parent folder to make the write succeed.
    EXPECT_FALSE(std::filesystem::exists(sandbox / "missing"));
}

TEST(DebugOutputSink, ReceiverTakesTheTextUntilRemoved) {
    testsupport::Sandbox sandbox;
    const auto file = sandbox / "debug.txt";
    DebugOutputSink sink(file.string());
    std::vector<std::wstring> taken;
    sink.redirect([&](std::wstring_view text) { taken.emplace_back(text); });
    sink.write(L"a");
    sink.write(L"b");
    // An empty function removes the receiver, and text goes to the file again.
    sink.redirect({});
    sink.write(L"c");
    EXPECT_EQ(taken, (std::vector<std::wstring>{L"a", L"b"}));
    // Only "c" is in the file, because text a receiver took never reached the file as well.
    EXPECT_EQ(testsupport::readFile(file), "c");
}

TEST(DebugOutputSink, PiecesOfThreadsNeverInterleave) {
    testsupport::Sandbox sandbox;
    const auto file = sandbox / "debug.txt";
    constexpr int kThreads = 4;
    constexpr int kPieces = 500;
    {
        DebugOutputSink sink(file.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&sink, t] {
                const std::wstring line = L"thread " + std::to_wstring(t) + L" " +
                                          std::wstring(200, static_cast<wchar_t>(L'a' + t)) + L"\n";
                for (int i = 0; i < kPieces; ++i) sink.write(line);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::istringstream lines(testsupport::readFile(file));
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        expected.insert("thread " + std::to_string(t) + " " + std::string(200, 'a' + t));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(expected.count(line)) << "a torn line: " << line.substr(0, 40);
    // 4 threads times 500 writes gives 2000 lines, so none is lost.
    EXPECT_EQ(count, kThreads * kPieces);
}

}  // namespace
}  // namespace norv::debuglog
