// The publisher's toolkit as its self-contained tar.gz: made from the build's
// installed tree as scripts/package makes it, unpacked and moved to a folder
// of the publisher's (with a space in its name), and used there with a
// library path (LD_LIBRARY_PATH) that offers the machine's own copies of the
// libraries it carries: norv-fetch downloads and extracts a package on the
// toolkit's copies, and kestrow-server bundles a branded launcher from the
// runtime the toolkit carries, whose tar.gz must then carry the libraries in
// its turn.
#include <gtest/gtest.h>

#include "endtoend_fixture.h"
#include "self_contained_folder.h"
#include "support/shell_command.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::shellOutput;
using testsupport::shellQuoted;

struct Finished {
    std::optional<int> status;
    std::string output, errors;
};

// Runs the command with `libraryPath` as LD_LIBRARY_PATH, and `environment`.
Finished runFromToolkit(const std::vector<std::string>& commandLine,
                        const std::vector<std::string>& environment,
                        const fs::path& libraryPath = {}) {
    ChildProcess::Options options;
    options.commandLine = commandLine;
    options.environment = environment;
    options.environment.push_back("LD_LIBRARY_PATH=" + libraryPath.string());
    options.captureOutput = true;
    options.captureErrors = true;
    ChildProcess child(options);
    // Making either tar.gz copies, patches and compresses some 90 MiB of
    // libraries: tens of seconds on a busy 2-core machine.
    const std::optional<int> status = child.wait(300s);
    return {status, child.output(), child.errors()};
}

using ToolkitArchive = EndToEnd;

TEST_F(ToolkitArchive, RunsFromAMovedFolderOnItsOwnLibrariesAndBundlesFromItsRuntime) {
    const fs::path installed = sandbox / "installed";
    shellOutput("cmake --install " + shellQuoted(KESTROW_BUILD_FOLDER) + " --prefix " +
                shellQuoted(installed.string()) + " >/dev/null");
    const fs::path dist = sandbox / "dist";
    const Finished made =
        runFromToolkit({TOOLKIT_ARCHIVE_PROGRAM, "--installed", installed.string(), "--version",
                        "9.9", "--out", dist.string()},
                       {});
    ASSERT_EQ(made.status, 0) << made.errors;
    std::string machine = shellOutput("uname -m");
    machine.pop_back();
    const fs::path archive = dist / ("kestrow-9.9-linux-" + machine + ".tar.gz");
    EXPECT_EQ(made.output, "toolkit archive: " + archive.string() + "\n");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dist), fs::directory_iterator()),
              std::vector<fs::path>{archive})
        << "no temporary file stays behind";
    // Nothing may lead back to the tree it was made from.
    fs::remove_all(installed);

    const fs::path toolkit = sandbox / "publisher" / "kestrow toolkit";
    fs::create_directories(toolkit.parent_path());
    unpackAndMove(dist, "kestrow-9.9", toolkit);
    const fs::path machineCopies = sandbox / "machine libraries";
    makeMachineCopies(toolkit / "lib", machineCopies, 5);
    for (const char* file : {"bin/kestrow-server", "bin/norv-fetch", "lib/kestrow/kestrow",
                             "lib/kestrow/libkestrow-desktop.so"})
        expectResolvedInside(toolkit / file, toolkit, toolkit / "lib", 5, machineCopies);
    EXPECT_TRUE(fs::is_regular_file(toolkit / "lib/qt6/plugins/platforms/libqxcb.so"));

    packDemo(300000, "128K");
    ServerProcess server({"--packages", packages.string(), "--db", database.string()},
                         sandbox / "server-stderr");
    const Finished fetched = runFromToolkit(
        {(toolkit / "bin/norv-fetch").string(), "--request", server.baseUrl() + "/get_package",
         "--pid", "demo", "--out", (sandbox / "fetched").string()},
        {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + (sandbox / "loader").string()}, machineCopies);
    ASSERT_EQ(fetched.status, 0) << fetched.errors;
    expectSameTree(product, sandbox / "fetched/demo");
    expectLoadedFromInside(sandbox / "loader", toolkit, toolkit / "lib", 5);

    // The runtime it carries is bundle's default; the branded tar.gz takes
    // its libraries from the toolkit, as it would take the machine's.
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    const fs::path release = sandbox / "release";
    const Finished bundled =
        runFromToolkit({(toolkit / "bin/kestrow-server").string(), "bundle", "--id",
                        "com.example.demo", "--name", "Demo", "--version", "1.0", "--config",
                        (kestrow.folder / "config.xml").string(), "--out", release.string()},
                       {});
    ASSERT_EQ(bundled.status, 0) << bundled.errors;
    const fs::path launcher = sandbox / "user" / "Demo launcher";
    fs::create_directories(launcher.parent_path());
    unpackAndMove(release, "com.example.demo", launcher);
    for (const char* library : {"libQt6Core.so.6", "libcurl.so.4", "libarchive.so.13"})
        EXPECT_TRUE(fs::is_regular_file(launcher / "lib" / library)) << library;
    EXPECT_TRUE(fs::is_regular_file(launcher / "plugins/platforms/libqxcb.so"));
    for (const char* file : {"kestrow", "libkestrow-desktop.so"})
        expectResolvedInside(launcher / file, launcher, launcher / "lib", 10, machineCopies);
}

}  // namespace
}  // namespace endtoend
