// kestrow as a person at a desktop uses it: the desktop front-end on an X
// display of the test's own, the shipped window package with its skin, and
// the buttons pressed with the pointer (xdotool), from the first window to
// the setup program having run.
#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <sstream>

#include "endtoend_fixture.h"
#include "scriptui/layout_description.h"
#include "support/eventually.h"
#include "support/installed_program.h"
#include "support/ui/virtual_display.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;

struct Finished {
    std::optional<int> status;
    std::string output;
    std::string errors;
};

// Runs a program on the display to its end.
Finished runOn(const std::string& display, const std::vector<std::string>& commandLine) {
    testsupport::ChildProcess::Options options;
    options.commandLine = commandLine;
    options.environment = {"DISPLAY=" + display};
    options.captureOutput = true;
    options.captureErrors = true;
    testsupport::ChildProcess child(options);
    const std::optional<int> status = child.wait(30s);
    return {status, child.output(), child.errors()};
}

class DesktopWindow : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (const auto why = testsupport::VirtualDisplay::unavailable()) GTEST_SKIP() << *why;
        if (!testsupport::installedProgram("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    }

    // What `xdotool <arguments>` prints on the test's display.
    std::string xdotool(const std::string& display, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return runOn(display, arguments).output;
    }

    // The shipped skin's window.
    LayoutWindowDescription shippedWindow() {
        std::string error;
        const auto windows = readLayout(kestrow.folder / "xar/Kestrow/layout/layout.xml", error);
        if (!windows || windows->empty()) {
            ADD_FAILURE() << "the shipped layout does not load: " << error;
            return {};
        }
        return windows->front();
    }

    // Where the shipped skin puts a control.
    WindowBounds placeOf(const std::string& control) {
        for (const auto& each : shippedWindow().controls)
            if (each.name == control && each.placement) return *each.placement;
        ADD_FAILURE() << "the shipped skin does not place " << control;
        return {};
    }

    // The X window of kestrow that has the skin's size; empty while there is
    // none. While kestrow starts, its own dialog may be on screen for a moment
    // before the skin's window takes its place.
    std::string skinWindow(const std::string& display) {
        const WindowBounds size = shippedWindow().bounds;
        std::istringstream found(
            xdotool(display, {"search", "--onlyvisible", "--class", "kestrow"}));
        for (std::string id; std::getline(found, id);) {
            const std::string geometry = xdotool(display, {"getwindowgeometry", "--shell", id});
            if (geometry.find("WIDTH=" + std::to_string(size.width) + "\n") != std::string::npos &&
                geometry.find("HEIGHT=" + std::to_string(size.height) + "\n") != std::string::npos)
                return id;
        }
        return "";
    }
};

// How many different colours a picture has: a blank or failed capture has one.
size_t coloursIn(const QImage& picture) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
    return colours.size();
}

TEST_F(DesktopWindow, ADownloadAndItsSetupFromRealPointerClicks) {
    packDemo(300000, "128K");
    ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    kestrow.installWindowPackage(KESTROW_WINDOW_PACKAGE);
    testsupport::VirtualDisplay display(1024, 768);
    const auto program =
        kestrow.startDesktop(display.name(), {"--silent", "two words"}, sandbox / "stderr");

    // What the person sees, kept in the build folder for whoever looks at a
    // failed run. The window may be mapped a moment before it can be read back.
    const fs::path screenshot = fs::path(KESTROW_BUILD_FOLDER) / "desktop-window.png";
    fs::remove(screenshot);
    Finished grab;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string window = skinWindow(display.name());
            if (window.empty()) return false;
            grab = runOn(display.name(), {SCREEN_GRAB_PROGRAM, screenshot.string(), window});
            return grab.status == 0;
        },
        30s, 100ms))
        << grab.errors << readFile(sandbox / "stderr");
    const QImage picture(QString::fromStdString(screenshot.string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 200);
    EXPECT_GT(coloursIn(picture), 16u) << "the window looks blank: " << screenshot;

    // Install takes the primary button's place once the package is extracted,
    // and the download button there stays disabled until then: one spot to
    // press for both.
    const WindowBounds start = placeOf("ButtonStart");
    const WindowBounds setup = placeOf("ButtonSetup");
    ASSERT_EQ(start, setup);
    // Pressed until setup has run: a press that comes before the window
    // takes input, or while Download is disabled, does nothing.
    const fs::path extracted = downloads / "demo";
    EXPECT_TRUE(eventually(
        [&] {
            const std::string window = skinWindow(display.name());
            if (!window.empty())
                xdotool(
                    display.name(),
                    {"mousemove", "--window", window, std::to_string(start.left + start.width / 2),
                     std::to_string(start.top + start.height / 2), "click", "1"});
            return fs::exists(record);
        },
        60s, 200ms))
        << readFile(sandbox / "stderr");
    EXPECT_EQ(program->wait(30s), 0) << readFile(sandbox / "stderr");
    EXPECT_TRUE(eventually([&] { return readFile(record) == "--silent\ntwo words\n"; }))
        << readFile(record);
    expectSameTree(product, extracted);
}

}  // namespace
}  // namespace endtoend
