// The kestrow program from start to end, in the lines front-end. It runs from
// a copy in a sandbox folder, which is then its program folder, with HOME and
// XDG_CONFIG_HOME in the sandbox too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_variable.h"
#include "support/shell_command.h"
#include "support/ui/virtual_display.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellOutput;
using testsupport::shellQuoted;
using testsupport::writeFile;

const std::string kSettingsBox =
    "messagebox caption error\n"
    "messagebox icon warning\n"
    "messagebox text It found errors on loading config.xml, the program will exit.\n";
// The start-up failure box that follows, with the texts of a catalogue that
// was not loaded yet: empty.
const std::string kEmptyFailureBox =
    "messagebox caption\n"
    "messagebox icon warning\n"
    "messagebox text\n";

class KestrowProgram : public ::testing::Test {
  protected:
    KestrowProgram() {
        fs::create_directories(program);
        fs::create_directories(home);
        fs::copy_file(KESTROW_PROGRAM, program / "kestrow");
        fs::copy_file(NORVCORE_LIBRARY, program / fs::path(NORVCORE_LIBRARY).filename());
    }

    // Runs the program without input (the end of input asks its window to
    // close) and returns what it printed, then "exit <status>".
    std::string run(const std::string& kestrowUi = "lines") {
        const std::string command =
            "cd " + shellQuoted(sandbox.path()) + " && env HOME=" + shellQuoted(home) +
            " XDG_CONFIG_HOME=" + shellQuoted(home / ".config") + " KESTROW_UI=" + kestrowUi +
            " timeout 60 " + shellQuoted(program / "kestrow") + " </dev/null 2>" +
            shellQuoted(sandbox / "stderr") + "; echo \"exit $?\"";
        return shellOutput(command);
    }

    testsupport::Sandbox sandbox;
    fs::path program = sandbox / "program";
    fs::path home = sandbox / "home";
};

TEST_F(KestrowProgram, WithoutUsableSettingsShowsTheSettingsMessageAndEnds) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no settings file
    } cases[] = {
        {"no settings file", nullptr},
        {"not well-formed", "<config><entry>"},
        {"another root", "<settings/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(program / "config.xml");
        if (c.content) writeFile(program / "config.xml", c.content);
        const std::set<std::string> before = testsupport::folderTree(sandbox.path());
        const std::string output = run();
        EXPECT_EQ(output.rfind("window show Kestrow\n", 0), 0u) << output;
        EXPECT_NE(output.find("\n" + kSettingsBox + kEmptyFailureBox + "window hide\nexit 0\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(readFile(sandbox / "stderr"), "");
        fs::remove(sandbox / "stderr");
        EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
    }
}

// The version note as the build writes it: name "Kestrow", then the four
// numbers of the project's version.
TEST(KestrowProgramFile, CarriesTheProjectVersion) {
    const uint32_t parts[] = {PROJECT_VERSION_PARTS};
    std::string note("Kestrow", 8);
    note.append(reinterpret_cast<const char*>(parts), sizeof parts);
    EXPECT_NE(readFile(KESTROW_PROGRAM).find(note), std::string::npos);
}

// A machine without graphics libraries must still load the program: every
// library that it needs, readelf lists.
TEST(KestrowProgramFile, NeedsNoQtXOrGlLibrary) {
    const std::string dynamic = shellOutput("readelf -d " + shellQuoted(KESTROW_PROGRAM));
    std::vector<std::string> needed;
    std::istringstream lines(dynamic);
    const std::string marker = "Shared library: [";
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find(marker);
        if (line.find("(NEEDED)") == std::string::npos || start == std::string::npos) continue;
        const auto name = start + marker.size();
        needed.push_back(line.substr(name, line.find(']', name) - name));
    }
    // The listing was read at all.
    ASSERT_NE(std::find(needed.begin(), needed.end(), "libnorvcore.so"), needed.end()) << dynamic;
    for (const std::string& library : needed) {
        for (const char* graphical :
             {"libQt", "libGL", "libEGL", "libOpenGL", "libX", "libxcb", "libwayland"}) {
            EXPECT_NE(library.rfind(graphical, 0), 0u) << library;
        }
    }
}

TEST_F(KestrowProgram, AFrontEndThatCannotStartEndsWithAMessageAndStatus2) {
    // No display for the desktop front-end to open.
    testsupport::ScopedVariable display("DISPLAY", nullptr);
    testsupport::ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    testsupport::ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    const struct {
        const char* kestrowUi;
        bool desktopModule;  // beside the program
        const char* message;
    } cases[] = {
        {"paper", false, "KESTROW_UI must be desktop, terminal or lines, not paper"},
        {"desktop", false,
         "KESTROW_UI=desktop, but the desktop front-end's module cannot be loaded"},
        {"desktop", true, "KESTROW_UI=desktop, but no display can be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(program / fs::path(KESTROW_DESKTOP_MODULE).filename());
        if (c.desktopModule) {
            fs::copy_file(KESTROW_DESKTOP_MODULE,
                          program / fs::path(KESTROW_DESKTOP_MODULE).filename());
        }
        EXPECT_EQ(run(c.kestrowUi), "exit 2\n");
        EXPECT_NE(readFile(sandbox / "stderr").find(c.message), std::string::npos)
            << readFile(sandbox / "stderr");
    }
}

// A server or a minimal container: a display may be there, but not the
// desktop module (nor the libraries it needs).
TEST_F(KestrowProgram, WithoutItsDesktopModuleOnADisplayRunsTheLinesFrontEnd) {
    if (const auto why = testsupport::VirtualDisplay::unavailable()) GTEST_SKIP() << *why;
    testsupport::VirtualDisplay display(640, 480);
    testsupport::ScopedVariable variable("DISPLAY", display.name().c_str());
    const std::string output = run("");
    EXPECT_EQ(output.rfind("window show Kestrow\n", 0), 0u) << output;
    EXPECT_NE(output.find(kSettingsBox), std::string::npos) << output;
    EXPECT_EQ(readFile(sandbox / "stderr"), "");
}

}  // namespace
