// The branded launcher's self-contained tar.gz, as a user gets it: unpacked,
// copied to a folder of their own (with a space in its name), and run there
// with a library path (LD_LIBRARY_PATH) that offers the machine's own copies
// of every library it carries. Its libraries must resolve inside the folder
// (ldd) and be loaded from there (the loader's own account, LD_DEBUG), and
// the lines front-end must go from start to setup against kestrow-server;
// install.sh then adds and removes the menu entry.
#include <gtest/gtest.h>

#include "endtoend_fixture.h"
#include "self_contained_folder.h"
#include "support/eventually.h"
#include "support/installed_program.h"
#include "support/shell_command.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellOutput;
using testsupport::shellQuoted;

// A bundle copies, patches and compresses some 90 MiB of libraries: tens of
// seconds on a busy 2-core machine.
constexpr std::chrono::seconds kBundleLimit{300};

using PortableBundle = EndToEnd;

TEST_F(PortableBundle, RunsFromACopiedFolderOnItsOwnLibrariesAndAddsItsMenuEntry) {
    packDemo(300000, "128K");
    ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    const fs::path release = sandbox / "release";
    runServerCommand({"bundle", "--id", "com.example.demo", "--name", "Demo", "--version", "1.0",
                      "--config", (kestrow.folder / "config.xml").string(), "--runtime",
                      KESTROW_RUNTIME, "--out", release.string()},
                     kBundleLimit);
    const fs::path folder = sandbox / "elsewhere" / "Demo launcher";
    fs::create_directories(folder.parent_path());
    unpackAndMove(release, "com.example.demo", folder);
    ASSERT_TRUE(fs::is_directory(folder));

    // The libraries the launcher cannot start without come with it; whatever of the folder's
    // own libraries ldd resolves, it resolves inside the folder, although the library path
    // names the machine's copies (a search path that the loader takes after LD_LIBRARY_PATH
    // once let them in).
    for (const char* library : {"libQt6Core.so.6", "libQt6Widgets.so.6", "libcurl.so.4",
                                "libarchive.so.13", "liblua5.4.so.0", "libpugixml.so.1"})
        EXPECT_TRUE(fs::is_regular_file(folder / "lib" / library)) << library;
    EXPECT_TRUE(fs::is_regular_file(folder / "plugins/platforms/libqxcb.so"));
    const fs::path machineCopies = sandbox / "machine libraries";
    makeMachineCopies(folder / "lib", machineCopies, 10);
    // The program itself, and the desktop module that it opens on a display.
    for (const char* file : {"kestrow", "libkestrow-desktop.so"})
        expectResolvedInside(folder / file, folder, folder / "lib", 10, machineCopies);

    kestrow.runFrom(folder / "kestrow",
                    {"LD_LIBRARY_PATH=" + machineCopies.string(), "LD_DEBUG=libs",
                     "LD_DEBUG_OUTPUT=" + (sandbox / "loader").string()});
    {
        // The bundle carries the skin, so the script window comes up.
        LinesPeer peer;
        const auto program = kestrow.startLines(peer, {"--portable"}, sandbox / "stderr");
        const std::vector<std::string> started =
            peer.readUntil("ButtonStart caption Download", 30s);
        ASSERT_TRUE(contains(started, "ButtonStart caption Download"))
            << testing::PrintToString(started) << readFile(sandbox / "stderr");
        peer.say("click ButtonStart");
        const std::vector<std::string> done = peer.readUntil("ButtonSetup visible 1", 60s);
        ASSERT_TRUE(contains(done, "ButtonSetup visible 1")) << testing::PrintToString(done);
        peer.say("click ButtonSetup");
        EXPECT_EQ(program->wait(30s), 0);
        EXPECT_EQ(readFile(sandbox / "stderr"), "");
    }
    expectSameTree(product, downloads / "demo");
    EXPECT_TRUE(testsupport::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "--portable\n");

    // Every library the loader initialised that the folder carries came
    // from the folder: none of the system's was taken in its place.
    expectLoadedFromInside(sandbox / "loader", folder, folder / "lib", 10);

    const std::optional<fs::path> validate = testsupport::installedProgram("desktop-file-validate");
    ASSERT_TRUE(validate) << "scripts/install-deps installs desktop-file-utils";
    const fs::path data = sandbox / "data";
    const std::string install = "HOME=" + shellQuoted(kestrow.home.string()) +
                                " XDG_DATA_HOME=" + shellQuoted(data.string()) + " sh " +
                                shellQuoted((folder / "install.sh").string()) + " --user";
    shellOutput(install);
    const fs::path entry = data / "applications/com.example.demo.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(readFile(entry).find("Exec=\"" + (folder / "kestrow").string() + "\"\n"),
              std::string::npos)
        << readFile(entry);
    EXPECT_EQ(shellOutput(shellQuoted(validate->string()) + " " + shellQuoted(entry.string()) +
                          " 2>&1; echo $?"),
              "0\n");
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/256x256/apps/com.example.demo.png"));
    shellOutput(install + " --remove");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(data / "icons/hicolor/256x256/apps/com.example.demo.png"));
}

}  // namespace
}  // namespace endtoend
