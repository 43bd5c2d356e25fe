// `kestrow-server bundle` run as a publisher runs it, against the build's
// program folder as the runtime template: what it refuses (and that it then
// writes nothing), and the branded package it makes, with its menu entry and
// metainfo checked by the desktop's own validators.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/installed_program.h"
#include "support/square_png.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::squarePng;
using testsupport::writeFile;

// A bundle copies, patches and compresses some 90 MiB of libraries: tens of
// seconds on a busy 2-core machine.
constexpr std::chrono::seconds kRunLimit{300};
// A well-formed config: an entry URL ending in get_package and pid 7. The refusal cases overwrite
// it, and the package test checks that the bundled config.xml keeps this entry URL.
constexpr char kConfig[] =
    "<config><entry>https://packages.example/get_package</entry><pid>7</pid>"
    "<language>english</language><mode></mode><saveloc></saveloc></config>";

// The outcome of one child run: its exit status and everything it wrote to standard output and
// standard error.
struct Finished {
    int status;
    std::string output, errors;
};

// Runs the command line in `folder` and waits up to kRunLimit. If wait gives no status, the result
// holds -1, so a hung run fails the status checks instead of blocking the test. Both tests use it
// for the bundle program and also for system tools such as dpkg, uname and the validators.
Finished run(const std::vector<std::string>& commandLine, const fs::path& folder = {}) {
    ChildProcess::Options options;
    options.folder = folder;
    options.commandLine = commandLine;
    options.captureOutput = true;
    options.captureErrors = true;
    ChildProcess child(options);
    const std::optional<int> status = child.wait(kRunLimit);
    return {status.value_or(-1), child.output(), child.errors()};
}

// A publisher's files: a config.xml, a skin and the output folder.
struct Publisher {
    // Writes the good config and a skin whose only file is layout/layout.xml holding "<window/>".
    // Each refusal case spoils one of these, and the package test expects that exact text inside
    // the package.
    Publisher() {
        writeFile(config, kConfig);
        fs::create_directories(skin / "layout");
        writeFile(skin / "layout/layout.xml", "<window/>");
    }

    // Runs bundle in the sandbox with `extra`, the output folder "out" (a
    // relative path, as publishers type it), and the runtime, name and
    // version of a well-formed call where `extra` does not give them.
    Finished bundle(const std::vector<std::string>& extra) const {
        std::vector<std::string> commandLine = {KESTROW_SERVER_PROGRAM, "bundle", "--out", "out"};
        commandLine.insert(commandLine.end(), extra.begin(), extra.end());
        // The name holds an ampersand and double quotes. The package test expects them to reach
        // the desktop entry's Name line as written and still pass desktop-file-validate.
        const std::vector<std::pair<std::string, std::string>> defaults = {
            {"--runtime", KESTROW_RUNTIME}, {"--name", "Game & \"Co\""}, {"--version", "2.1"}};
        // A default is added only when `extra` holds no argument equal to that option. For
        // example, the case that passes "--runtime" with the sandbox path leaves out the build's
        // runtime.
        for (const auto& [option, value] : defaults)
            if (std::ranges::find(extra, option) == extra.end())
                commandLine.insert(commandLine.end(), {option, value});
        return run(commandLine, sandbox.path());
    }

    // The sandbox is declared first because members are initialised in declaration order, and
    // config, skin and out are built from it. The run's working folder is the sandbox, so the
    // relative "out" lands at `out`. Nothing creates `out` beforehand.
    testsupport::Sandbox sandbox;
    fs::path config = sandbox / "config.xml";
    fs::path skin = sandbox / "skin";
    fs::path out = sandbox / "out";
};

// Table-driven. Each case spoils a fresh publisher and may add arguments. It expects status 1 for
// a bad file or runtime, 2 for a malformed option, and a given phrase in standard error.
TEST(Bundle, RefusesWhatCannotMakeAWorkingLauncherAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(Publisher&)> prepare;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Builds a `prepare` step that replaces config.xml with `text`. The file is still passed by
    // --config, so the bad text is what bundle reads.
    const auto config = [](const std::string& text) {
        return [text](Publisher& b) { writeFile(b.config, text); };
    };
    const auto nothing = [](Publisher&) {};
    // The well-formed id, three dotted lowercase parts, added to every case that does not test
    // --id itself.
    const std::string id = "com.example.game";
    const std::vector<Case> cases = {
        {"config does not parse", config("<config><entry>"), {}, 1, "is not well-formed XML"},
        {"config of another root", config("<settings/>"), {}, 1, "has no <config> root"},
        {"no server URL", config("<config><pid>7</pid></config>"), {}, 1, "has no server URL"},
        {"a URL without get_package",
         config("<config><entry>https://x.example/pkg</entry><pid>7</pid></config>"),
         {},
         1,
         "must be an http or https URL naming get_package"},
        {"no product id",
         config("<config><entry>https://x.example/get_package</entry><pid></pid></config>"),
         {},
         1,
         "has no product id"},
        {"config missing", [](Publisher& b) { fs::remove(b.config); }, {}, 1, "does not exist"},
        {"skin missing",
         nothing,
         {"--skin", "/no/such/skin"},
         1,
         "the skin /no/such/skin does not exist"},
        {"skin without layout",
         [](Publisher& b) { fs::remove(b.skin / "layout/layout.xml"); },
         {},
         1,
         "has no layout/layout.xml"},
        {"icon too small",
         [](Publisher& b) { writeFile(b.sandbox / "i.png", squarePng(64)); },
         {"--icon", "ICON"},
         1,
         "is 64x64; it must be square, 256x256 or larger"},
        {"icon no PNG",
         [](Publisher& b) { writeFile(b.sandbox / "i.png", "GIF89a......"); },
         {"--icon", "ICON"},
         1,
         "is no PNG image"},
        {"runtime without the program", nothing, {"--runtime", "RUNTIME"}, 1, "has no kestrow"},
        {"id with a capital", nothing, {"--id", "Game"}, 2, "--id must be"},
        {"id that climbs", nothing, {"--id", "../x"}, 2, "--id must be"},
        {"id of two parts", nothing, {"--id", "example.game"}, 2, "at least three parts"},
        {"maintainer without address", nothing, {"--maintainer", "Game Co"}, 2, "--maintainer"},
        {"maintainer of two",
         nothing,
         {"--maintainer", "A <a@x.example>, B <b@x.example>"},
         2,
         "without commas"},
        {"maintainer address without domain",
         nothing,
         {"--maintainer", "A <a@>"},
         2,
         "--maintainer"},
    };
    // Each case gets its own sandbox, so no spoiled file or partial output carries over to the
    // next case.
    for (const Case& c : cases) {
        Publisher fresh;
        c.prepare(fresh);
        std::vector<std::string> arguments = {"--config", fresh.config.string()};
        bool idGiven = false;
        // The argument is taken by value so that placeholders can be swapped for per-case paths.
        // "ICON" becomes the sandbox's i.png. "RUNTIME" becomes the sandbox itself, which holds no
        // kestrow program.
        for (std::string argument : c.arguments) {
            if (argument == "ICON") argument = (fresh.sandbox / "i.png").string();
            if (argument == "RUNTIME") argument = fresh.sandbox.path().string();
            idGiven = idGiven || argument == "--id";
            arguments.push_back(argument);
        }
        // --config always comes first. In the "config missing" case it still names the removed
        // file, which yields the "does not exist" message.
        if (!idGiven) arguments.insert(arguments.end(), {"--id", id});
        // The default skin is added only when the case gives none. The "skin missing" case thus
        // points at its own absent path.
        if (std::find(arguments.begin(), arguments.end(), "--skin") == arguments.end())
            arguments.insert(arguments.end(), {"--skin", fresh.skin.string()});
        const Finished result = fresh.bundle(arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos)
            << c.what << ": " << result.errors;
        // Exactly one newline: each refusal is a single line of standard error, not a message
        // followed by more output.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.what;
        // A refused bundle leaves the output folder absent or empty.
        EXPECT_TRUE(!fs::exists(fresh.out) || fs::is_empty(fresh.out)) << c.what;
    }
}

// Builds one package with every option and inspects it with the platform's own tools. The
// validators are required: if either is missing, the test fails rather than skips.
TEST(Bundle, MakesAPackageWhoseMenuEntryAndMetainfoTheDesktopAccepts) {
    const Publisher publisher;
    const testsupport::Sandbox& sandbox = publisher.sandbox;
    const fs::path& out = publisher.out;
    const std::optional<fs::path> validateDesktop =
        testsupport::installedProgram("desktop-file-validate");
    const std::optional<fs::path> appstream = testsupport::installedProgram("appstreamcli");
    ASSERT_TRUE(validateDesktop && appstream) << "scripts/install-deps brings both";
    // A 512x512 icon passes the size rule, and the package is expected to install it under
    // hicolor/512x512.
    writeFile(sandbox / "icon.png", squarePng(512));
    const Finished made = publisher.bundle(
        {"--id", "com.example.game", "--config", publisher.config.string(), "--skin",
         publisher.skin.string(), "--icon", (sandbox / "icon.png").string(), "--maintainer",
         "Game Studio <releases@game.example>"});
    ASSERT_EQ(made.status, 0) << made.errors;

    // Both tools end their output with a newline, which is cut off. For example, "amd64\n" gives
    // com.example.game_2.1_amd64.deb, and uname's "x86_64" gives
    // com.example.game-2.1-linux-x86_64.tar.gz.
    const std::string architecture = run({"dpkg", "--print-architecture"}).output;
    std::string machine = run({"uname", "-m"}).output;
    machine.pop_back();
    const fs::path deb =
        out / ("com.example.game_2.1_" + architecture.substr(0, architecture.size() - 1) + ".deb");
    const fs::path portable = out / ("com.example.game-2.1-linux-" + machine + ".tar.gz");
    EXPECT_EQ(made.output,
              "debian package: " + deb.string() + "\nportable folder: " + portable.string() + "\n");
    // Sorted, the tarball comes first because '-' sorts before '_' after the shared id. Exactly
    // these two entries must be in the folder.
    std::vector<fs::path> written{fs::directory_iterator(out), fs::directory_iterator()};
    std::ranges::sort(written);
    EXPECT_EQ(written, (std::vector<fs::path>{portable, deb})) << "no temporary file stays behind";

    const fs::path root = sandbox / "root";
    // Unpacks the package's files into `root` without installing anything, so paths can be checked
    // relative to it.
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), root.string()}).status, 0);
    for (const char* file :
         {"opt/com.example.game/kestrow", "opt/com.example.game/libnorvcore.so",
          "opt/com.example.game/libkestrow-desktop.so", "opt/com.example.game/uitexts.xml",
          "opt/com.example.game/xar/Kestrow/layout/layout.xml",
          "usr/share/icons/hicolor/512x512/apps/com.example.game.png"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    // The icon is copied byte for byte, and the skin's layout is placed under xar/Kestrow.
    EXPECT_EQ(readFile(root / "opt/com.example.game/icon.png"), squarePng(512));
    EXPECT_EQ(readFile(root / "opt/com.example.game/xar/Kestrow/layout/layout.xml"), "<window/>");
    // The branded config gains the package id and keeps the publisher's entry URL.
    const std::string branded = readFile(root / "opt/com.example.game/config.xml");
    EXPECT_NE(branded.find("<id>com.example.game</id>"), std::string::npos) << branded;
    EXPECT_NE(branded.find("<entry>https://packages.example/get_package</entry>"),
              std::string::npos);

    const fs::path entry = root / "usr/share/applications/com.example.game.desktop";
    // The validator must exit 0 and print nothing at all, so warnings fail the test too.
    const Finished desktop = run({validateDesktop->string(), entry.string()});
    EXPECT_EQ(desktop.status, 0) << desktop.output << desktop.errors;
    EXPECT_EQ(desktop.output + desktop.errors, "");
    const std::string entryText = readFile(entry);
    // The menu name is "Install " followed by the name. The icon is named by the id, matching the
    // hicolor file above.
    for (const char* line : {"Name=Install Game & \"Co\"\n", "Exec=/opt/com.example.game/kestrow\n",
                             "Icon=com.example.game\n", "Terminal=false\n"})
        EXPECT_NE(entryText.find(line), std::string::npos) << line << entryText;
    // --no-net keeps validation offline. Only the exit status is checked, so informational output
    // does not fail the test.
    const Finished metainfo =
        run({appstream->string(), "validate", "--no-net",
             (root / "usr/share/metainfo/com.example.game.metainfo.xml").string()});
    EXPECT_EQ(metainfo.status, 0) << metainfo.output << metainfo.errors;

    // dpkg-deb -f prints a single control field followed by a newline. The Depends field must name
    // libc6.
    const std::string depends = run({"dpkg-deb", "-f", deb.string(), "Depends"}).output;
    EXPECT_NE(depends.find("libc6"), std::string::npos) << "found by dpkg-shlibdeps: " << depends;
    // Package must equal the id, and Maintainer must equal the --maintainer value verbatim.
    EXPECT_EQ(run({"dpkg-deb", "-f", deb.string(), "Package"}).output, "com.example.game\n");
    EXPECT_EQ(run({"dpkg-deb", "-f", deb.string(), "Maintainer"}).output,
              "Game Studio <releases@game.example>\n");
}

}  // namespace
