/*
 * shutdownCommandLine maps KESTROW_SHUTDOWN_COMMAND to a command line. When the variable is unset,
 * the line powers off with systemctl. When it is set, its text is handed to /bin/sh. request()
 * runs that command and reports whether its exit status was zero.
 */
#include "system/system_shutdown.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scoped_variable.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace {

using testsupport::ScopedVariable;

using CommandLine = std::vector<std::string>;

TEST(SystemShutdown, ConfiguredCommandReplacesThePowerOff) {
    EXPECT_EQ(shutdownCommandLine(nullptr), (CommandLine{"systemctl", "poweroff"}));
    EXPECT_EQ(shutdownCommandLine("true"), (CommandLine{"/bin/sh", "-c", "true"}));
    // Set but empty still replaces it: only an unset variable powers off.
    EXPECT_EQ(shutdownCommandLine(""), (CommandLine{"/bin/sh", "-c", ""}));
}

TEST(SystemShutdown, RequestRunsTheConfiguredCommandAndReportsItsStatus) {
    testsupport::Sandbox sandbox;
    const std::string marker = (sandbox / "requested").string();
    const auto shutdown = makeSystemShutdown();
    struct Case {
        std::string command;
        bool result;
    };
    const std::vector<Case> cases = {
        {"echo requested > '" + marker + "'", true},
        {"exit 3", false},
    };
    for (const Case& test : cases) {
        // The variable is set for one pass of the loop and restored when the pass ends.
        ScopedVariable command("KESTROW_SHUTDOWN_COMMAND", test.command.c_str());
        // Never reach the real power-off, whatever happened to the variable.
        const char* set = std::getenv("KESTROW_SHUTDOWN_COMMAND");
        // An ASSERT stops this test before request() whenever the variable is not exactly as set,
        // so the machine is never powered off.
        ASSERT_TRUE(set != nullptr && test.command == set);
        EXPECT_EQ(shutdown->request(), test.result) << test.command;
    }
    // Only the first case writes the marker. "exit 3" writes nothing and gives false.
    EXPECT_EQ(testsupport::readFile(sandbox / "requested"), "requested\n");
}

}  // namespace
