// kestrow as a person at a desktop uses it: the desktop front-end on an X
// display of the test's own, the shipped window package with its skin, and
// the buttons pressed with the pointer (xdotool), from the first window to
// the setup program having run.
#include <gtest/gtest.h>

#include <QImage>
#include <csignal>
#include <set>
#include <sstream>

#include "endtoend_fixture.h"
#include "scriptui/layout_description.h"
#include "support/eventually.h"
#include "support/installed_program.h"
#include "support/private_session_bus.h"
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

TEST_F(DesktopWindow, ASecondStartGivesTheFirstWindowTheFocusAndShowsNothingOfItsOwn) {
    if (!testsupport::installedProgram("xwininfo"))
        GTEST_SKIP() << "x11-utils is not installed (scripts/install-deps installs it)";
    packDemo(300000, "128K");
    ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    kestrow.installWindowPackage(KESTROW_WINDOW_PACKAGE);
    testsupport::VirtualDisplay display(1024, 768);
    const auto first = kestrow.startDesktop(display.name(), {}, sandbox / "stderr");
    std::string window;
    ASSERT_TRUE(eventually(
        [&] {
            window = skinWindow(display.name());
            return !window.empty() && fs::exists(downloads / ".kestrow.lock");
        },
        30s, 100ms))
        << readFile(sandbox / "stderr");
    auto focus = [&] { return xdotool(display.name(), {"getwindowfocus"}); };
    // Another window has the focus: the screen's root window.
    const std::string rootInfo = runOn(display.name(), {"xwininfo", "-root"}).output;
    const size_t idAt = rootInfo.find("Window id: ");
    ASSERT_NE(idAt, std::string::npos) << rootInfo;
    const std::string root =
        std::to_string(std::stoul(rootInfo.substr(idAt + 11, 12), nullptr, 16));
    xdotool(display.name(), {"windowfocus", root});
    ASSERT_TRUE(eventually([&] { return focus() != window + "\n"; })) << focus();
    // The pointer passes over the window, as the user's would: without a
    // window manager the server takes a focus request only with a time later
    // than the last focus change, and Qt knows the time from its events.
    xdotool(display.name(), {"mousemove", "--window", window, "20", "20"});
    xdotool(display.name(), {"mousemove", "--window", window, "30", "30"});
    ASSERT_EQ(focus(), root + "\n");

    const auto second = kestrow.startDesktop(display.name(), {}, sandbox / "second-stderr");
    EXPECT_EQ(second->wait(30s), 0) << readFile(sandbox / "second-stderr");
    EXPECT_TRUE(eventually([&] { return focus() == window + "\n"; })) << focus();
    // The first window is kestrow's only one on the screen.
    EXPECT_EQ(xdotool(display.name(), {"search", "--onlyvisible", "--class", "kestrow"}),
              window + "\n");
    first->signal(SIGTERM);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(30s), 0);
}

// The accessibility bus of a session, as a desktop starts it: the bus
// launcher on the session bus, which starts the bus and the registry.
class AccessibilityBus {
  public:
    AccessibilityBus(const std::string& sessionBus, const fs::path& runtime) {
        testsupport::ChildProcess::Options options;
        options.commandLine = {kLauncher, "--launch-immediately"};
        options.environment = {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
                               "XDG_RUNTIME_DIR=" + runtime.string()};
        launcher = std::make_unique<testsupport::ChildProcess>(options);
    }
    // Asked to end, the launcher stops the bus it started (killed, it would
    // leave the bus running).
    ~AccessibilityBus() {
        launcher->signal(SIGTERM);
        launcher->wait(10s);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

  private:
    std::unique_ptr<testsupport::ChildProcess> launcher;
};

// One line of the probe's "state": a control as a screen reader reads it.
struct Read {
    std::string role, name, value;
    bool focused = false;
};

std::vector<Read> parseState(const std::string& text) {
    std::vector<Read> controls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() == 4)
            controls.push_back({fields[0], fields[1], fields[3], fields[2] == "1"});
    }
    return controls;
}

TEST_F(DesktopWindow, AScreenReaderReadsTheFocusTheProgressAndTheStatusAndHearsThemChange) {
    if (!fs::exists(AccessibilityBus::kLauncher))
        GTEST_SKIP() << "at-spi2-core is not installed (scripts/install-deps installs it)";
    if (runOn(":0", {"/usr/bin/python3", "-c", "import pyatspi"}).status != 0)
        GTEST_SKIP() << "python3-pyatspi is not installed (scripts/install-deps installs it)";
    packDemo(2000000, "1M");
    ServerProcess server(
        {"--packages", packages.string(), "--db", database.string(), "--throttle", "48K"},
        sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    kestrow.installWindowPackage(KESTROW_WINDOW_PACKAGE);
    testsupport::VirtualDisplay display(1024, 768);
    testsupport::PrivateSessionBus session;
    const fs::path runtime = kestrow.runtimeFolder();
    AccessibilityBus accessibility(session.address(), runtime);
    const std::vector<std::string> sessionVariables = {
        "DBUS_SESSION_BUS_ADDRESS=" + session.address(), "XDG_RUNTIME_DIR=" + runtime.string(),
        "HOME=" + kestrow.home.string()};
    // Qt serves the accessibility bus when a screen reader is on; the test's
    // session has none to say so.
    const auto program = kestrow.startDesktop(
        display.name(), {}, sandbox / "stderr",
        {"DBUS_SESSION_BUS_ADDRESS=" + session.address(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});

    auto probe = [&](const std::string& mode) {
        testsupport::ChildProcess::Options options;
        options.commandLine = {"/usr/bin/python3", ATSPI_PROBE, mode};
        options.environment = sessionVariables;
        options.captureOutput = true;
        options.captureErrors = true;
        return std::make_unique<testsupport::ChildProcess>(options);
    };
    auto state = [&] {
        const auto reader = probe("state");
        reader->wait(30s);
        return parseState(reader->output());
    };
    auto find = [](const std::vector<Read>& controls, const std::string& role,
                   const std::function<bool(const Read&)>& which) -> std::optional<Read> {
        for (const Read& control : controls)
            if (control.role == role && which(control)) return control;
        return std::nullopt;
    };

    // On start the primary button has the focus.
    std::vector<Read> controls;
    ASSERT_TRUE(eventually(
        [&] {
            controls = state();
            return find(controls, "push button", [](const Read& c) { return c.focused; })
                .has_value();
        },
        30s, 200ms))
        << readFile(sandbox / "stderr");
    EXPECT_EQ(find(controls, "push button", [](const Read& c) { return c.focused; })->name,
              "Download");

    // Changes are announced while they happen.
    const auto listener = probe("events");
    ASSERT_EQ(listener->readLine(30s), "listening") << listener->errors();
    const std::string window = skinWindow(display.name());
    ASSERT_FALSE(window.empty());
    // Enter presses the focused button: the download starts.
    xdotool(display.name(), {"key", "--window", window, "Return"});

    // The progress bar's value can be read half-way.
    std::optional<Read> bar;
    EXPECT_TRUE(eventually(
        [&] {
            bar = find(state(), "progress bar", [](const Read&) { return true; });
            return bar && bar->value != "0" && bar->value != "100" && bar->value != "-";
        },
        60s, 200ms))
        << (bar ? bar->value : "no progress bar");
    // The status line is read by its text.
    const std::vector<Read> during = state();
    EXPECT_TRUE(find(during, "label", [](const Read& c) {
                    return c.name.rfind("Progress: ", 0) == 0;
                }).has_value());

    bool nameHeard = false, valueHeard = false;
    EXPECT_TRUE(eventually(
        [&] {
            while (const auto line = listener->readLine(0ms)) {
                nameHeard |= line->rfind("object:property-change:accessible-name\tlabel\t", 0) == 0;
                valueHeard |=
                    line->rfind("object:property-change:accessible-value\tprogress bar", 0) == 0 ||
                    line->rfind("object:value-changed\tprogress bar", 0) == 0;
            }
            return nameHeard && valueHeard;
        },
        60s, 200ms))
        << "name heard " << nameHeard << ", value heard " << valueHeard;

    // Once extracted, Install has the focus in Download's place.
    EXPECT_TRUE(eventually(
        [&] {
            const auto focused =
                find(state(), "push button", [](const Read& c) { return c.focused; });
            return focused && focused->name == "Install";
        },
        60s, 200ms));
    xdotool(display.name(), {"key", "--window", window, "Return"});
    EXPECT_EQ(program->wait(30s), 0) << readFile(sandbox / "stderr");
}

}  // namespace
}  // namespace endtoend
