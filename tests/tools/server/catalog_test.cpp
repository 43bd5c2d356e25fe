/*
 * Tests PackageCatalog::load on a packages folder built by servertest::packSample. One test loads
 * two good packages and looks them up by pid and by part file name. The other spoils one good
 * package per case and expects a CommandError whose message names the fault.
 */
#include <gtest/gtest.h>

#include <functional>

#include "command/command_error.h"
#include "package/package_catalog.h"
#include "server_fixture.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::PackageCatalog;
using testsupport::readFile;
using testsupport::writeFile;

// Replaces only the first occurrence of `from`. If it is absent, the ASSERT ends this helper with
// a fatal failure, but the calling case goes on to its load check.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    writeFile(file, text.replace(at, from.size(), to));
}

TEST(PackageCatalog, ServesEveryPackageFolderByPid) {
    testsupport::Sandbox sandbox;
    // The second pid has non-ASCII bytes and a space, so lookup must work on the raw folder name.
    servertest::packSample(sandbox.path(), "7", 50000);
    servertest::packSample(sandbox.path(), "\xE4\xBA\xA7 2", 1 << 20);
    // Files and hidden folders beside the packages are no packages.
    writeFile(sandbox / "packages" / "README", "notes");
    fs::create_directories(sandbox / "packages" / ".cache");

    const PackageCatalog catalog = PackageCatalog::load(sandbox / "packages");
    // The README file and the hidden .cache folder are skipped, leaving exactly the two packages.
    ASSERT_EQ(catalog.packages().size(), 2u);
    const auto* seven = catalog.find("7");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->folder, sandbox / "packages" / "7");
    EXPECT_EQ(seven->description.fname, "pkg.zip");
    EXPECT_GT(seven->description.parts.size(), 1u);
    ASSERT_NE(seven->findPart("pkg.zip.part2"), nullptr);
    EXPECT_EQ(seven->findPart("pkg.zip.part2")->file, "pkg.zip.part2");
    // findPart matches part file names only, so package.json, though in the folder, is not found.
    EXPECT_EQ(seven->findPart("package.json"), nullptr);
    EXPECT_NE(catalog.find("\xE4\xBA\xA7 2"), nullptr);
    EXPECT_EQ(catalog.find("8"), nullptr);
}

TEST(PackageCatalog, RefusesABadPackageFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& packages)> spoil;
        const char* message;
    };
    // Each case spoils the valid package "7" in one way. The expected text is a substring of the
    // error, which names the fault.
    const Case cases[] = {
        {"folder named otherwise", [](const fs::path& p) { fs::rename(p / "7", p / "8"); },
         "holds pid \"7\"; name the folder after its pid"},
        {"part missing", [](const fs::path& p) { fs::remove(p / "7" / "pkg.zip.part2"); },
         "pkg.zip.part2 is missing"},
        {"part of another size",
         [](const fs::path& p) { fs::resize_file(p / "7" / "pkg.zip.part1", 10); },
         "holds 10 bytes, not the 50000"},
        {"folder without description",
         [](const fs::path& p) { fs::create_directories(p / "stray"); },
         "is no package folder: it holds no package.json"},
        {"description no JSON",
         [](const fs::path& p) { writeFile(p / "7" / "package.json", "{\"pid\": "); },
         "is no JSON object"},
        {"no archive name",
         [](const fs::path& p) { replaceInFile(p / "7" / "package.json", "pkg.zip\"", "pkg\""); },
         "needs an \"fname\" ending in .zip or .rar"},
        {"bad digest",
         [](const fs::path& p) {
             // Prefixing X makes the digest 33 characters long and not all hex.
             replaceInFile(p / "7" / "package.json", "\"md5\":\"", "\"md5\":\"X");
         },
         "needs an \"md5\" of 32 hex digits for part 1"},
        {"part file outside the folder",
         [](const fs::path& p) {
             // A leading "../" would point the part outside its package folder.
             replaceInFile(p / "7" / "package.json", "\"file\":\"", "\"file\":\"../");
         },
         "has no usable \"file\" for part 1"},
        {"parts as an object",
         [](const fs::path& p) {
             writeFile(p / "7" / "package.json",
                       R"({"pid":"7","fname":"pkg.zip","parts":{"a":{"file":"pkg.zip.part1"}}})");
         },
         "needs \"parts\" as an array"},
        {"no folder at all", [](const fs::path& p) { fs::remove_all(p); },
         "cannot read the packages folder"},
        {"empty folder", [](const fs::path& p) { fs::remove_all(p / "7"); },
         "holds no package folder"},
    };
    // Only CommandError is caught. A successful load is reported through ADD_FAILURE, and any
    // other exception fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Sandbox sandbox;
        servertest::packSample(sandbox.path(), "7", 50000);
        c.spoil(sandbox / "packages");
        try {
            PackageCatalog::load(sandbox / "packages");
            ADD_FAILURE() << "loaded";
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
