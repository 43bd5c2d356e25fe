/*
 * Supports checks that a self-contained folder runs on the libraries it carries. unpackAndMove
 * extracts a release tar.gz with the tar command into a scratch folder beside the destination,
 * then copies its top folder there. makeMachineCopies uses ldconfig -p to build a folder of links
 * to the machine's own copies of the carried libraries. expectResolvedInside reads ldd output, and
 * expectLoadedFromInside reads the loader's LD_DEBUG accounts. Both checks judge only libraries
 * whose file name the carried folder holds, and each requires more than a given count.
 */
#include "self_contained_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/shell_command.h"
#include "testkit/sandbox.h"

namespace endtoend {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& file, const fs::path& folder) {
    // Both paths go through weakly_canonical so that symbolic links and ".." do not hide where a
    // file really is.
    const std::string path = fs::weakly_canonical(file).string();
    // The trailing "/" keeps a sibling with the same prefix out: "/a/kit2/x.so" is not inside
    // "/a/kit".
    return path.starts_with(fs::weakly_canonical(folder).string() + "/");
}

}  // namespace

void unpackAndMove(const fs::path& release, const std::string& top, const fs::path& to) {
    fs::path archive;
    for (const auto& entry : fs::directory_iterator(release))
        if (entry.path().string().ends_with(".tar.gz")) archive = entry.path();
    ASSERT_FALSE(archive.empty()) << "no tar.gz in " << release;
    // The scratch folder shares the destination's parent and is removed after the copy, so only
    // `to` remains.
    const fs::path unpacked = to.parent_path() / ".unpacked";
    fs::create_directories(unpacked);
    testsupport::shellOutput("tar -xzf " + testsupport::shellQuoted(archive.string()) + " -C " +
                             testsupport::shellQuoted(unpacked.string()));
    ASSERT_TRUE(fs::is_directory(unpacked / top)) << top << " is not in " << archive;
    fs::copy(unpacked / top, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(unpacked);
}

void makeMachineCopies(const fs::path& carried, const fs::path& decoys, size_t atLeast) {
    // "\tlibfoo.so.1 (libc6,x86-64) => /lib/x86_64-linux-gnu/libfoo.so.1"
    std::istringstream lines(testsupport::shellOutput("/sbin/ldconfig -p"));
    fs::create_directories(decoys);
    size_t made = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t"), arrow = line.find(" => ");
        if (start == std::string::npos || arrow == std::string::npos) continue;
        // Example: "\tlibfoo.so.1 (libc6,x86-64) => /lib/libfoo.so.1" gives the name
        // "libfoo.so.1", and the link target is the text after " => ".
        const std::string name = line.substr(start, line.find(' ', start) - start);
        // A name listed more than once gets only its first link, which also keeps create_symlink
        // from throwing on an existing link.
        if (!fs::exists(carried / name) || fs::exists(decoys / name)) continue;
        fs::create_symlink(line.substr(arrow + 4), decoys / name);
        ++made;
    }
    EXPECT_GT(made, atLeast) << "machine copies of the libraries in " << carried;
}

void expectResolvedInside(const fs::path& object, const fs::path& folder, const fs::path& carried,
                          size_t atLeast, const fs::path& libraryPath) {
    SCOPED_TRACE(object.string());
    const std::string ldd = testsupport::shellOutput(
        "LD_LIBRARY_PATH=" + testsupport::shellQuoted(libraryPath.string()) + " ldd " +
        testsupport::shellQuoted(object.string()));
    EXPECT_EQ(ldd.find("not found"), std::string::npos) << ldd;
    std::istringstream lines(ldd);
    size_t resolvedInside = 0;
    for (std::string line; std::getline(lines, line);) {
        // "\tlibfoo.so.1 => /path/libfoo.so.1 (0x...)"
        const size_t arrow = line.find(" => ");
        if (arrow == std::string::npos) continue;
        const size_t start = line.find_first_not_of(" \t");
        const std::string name = line.substr(start, arrow - start);
        const std::string rest = line.substr(arrow + 4);
        if (!fs::exists(carried / name)) continue;
        // The text before " (" is the resolved path, without the load address.
        EXPECT_TRUE(inside(rest.substr(0, rest.find(" (")), folder)) << line;
        ++resolvedInside;
    }
    EXPECT_GT(resolvedInside, atLeast) << ldd;
}

void expectLoadedFromInside(const fs::path& accounts, const fs::path& folder,
                            const fs::path& carried, size_t atLeast) {
    size_t loadedInside = 0, loadedAtAll = 0;
    // The loader writes one account per process, so every file named "<accounts>.<something>" is
    // read.
    for (const auto& entry : fs::directory_iterator(accounts.parent_path())) {
        if (!entry.path().filename().string().starts_with(accounts.filename().string() + "."))
            continue;
        std::istringstream lines(testsupport::readFile(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("calling init: ");
            if (at == std::string::npos) continue;
            // The offset 14 is the length of "calling init: ", so the rest of the line is the
            // library path.
            const fs::path library = line.substr(at + 14);
            ++loadedAtAll;
            if (!fs::exists(carried / library.filename())) continue;
            EXPECT_TRUE(inside(library, folder)) << line;
            ++loadedInside;
        }
    }
    // This counts every initialised library, carried or not, so it fails only when the accounts
    // hold no init lines at all.
    EXPECT_GT(loadedAtAll, 0u) << "the loader's account was written";
    EXPECT_GT(loadedInside, atLeast);
}

}  // namespace endtoend
