/*
 * On Windows, a configured KESTROW_SHUTDOWN_COMMAND becomes three parts: an absolute interpreter
 * path, "/c", and the command. request() runs it and reports whether it exited with status zero.
 * With no command, the line is empty, and the system's own shutdown request is used instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "support/scoped_variable.h"
#include "system/system_shutdown.h"
#include "testkit/sandbox.h"

namespace {

using testsupport::ScopedVariable;

TEST(SystemShutdownWindows, TheConfiguredCommandRunsThroughTheCommandInterpreter) {
    const std::vector<std::string> line = shutdownCommandLine("exit 0");
    ASSERT_EQ(line.size(), 3u);
    EXPECT_TRUE(pathFromWide(wideFromUtf8(line[0])).is_absolute()) << line[0];
    EXPECT_EQ(line[1], "/c");
    EXPECT_EQ(line[2], "exit 0");
    // No command: the system's own request, never a command line.
    EXPECT_TRUE(shutdownCommandLine(nullptr).empty());
}

TEST(SystemShutdownWindows, RequestRunsTheConfiguredCommandAndReportsItsStatus) {
    testsupport::Sandbox sandbox;
    const std::string marker = utf8FromWide(wideFromPath(sandbox.path() / L"requested"));
    const auto shutdown = makeSystemShutdown();
    const struct {
        std::string command;
        bool result;
    } cases[] = {
        {"echo requested> \"" + marker + "\"", true},
        {"exit 3", false},
    };
    for (const auto& test : cases) {
        ScopedVariable command("KESTROW_SHUTDOWN_COMMAND", test.command.c_str());
        // Never reach the real power-off, whatever happened to the variable.
        const char* set = std::getenv("KESTROW_SHUTDOWN_COMMAND");
        // An ASSERT stops this test before request() whenever the variable is not exactly as set,
        // so the real shutdown is never requested.
        ASSERT_TRUE(set != nullptr && test.command == set);
        EXPECT_EQ(shutdown->request(), test.result) << test.command;
    }
    // The interpreter's echo ends its line with "\r\n". Only the first case writes the marker.
    EXPECT_EQ(testsupport::readFile(pathFromWide(wideFromUtf8(marker))), "requested\r\n");
}

}  // namespace
