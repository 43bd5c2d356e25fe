/*
 * Checks the folder calls against the real file system, each test in a sandbox of its own.
 * createFolderTree builds every missing level, accepts a trailing slash and leaves an existing
 * folder as it is. isFolder is true only for an existing folder. removeFolderTree deletes a tree
 * but not what a symbolic link inside it points to. extension returns the text after the last full
 * stop.
 */
#include "files/folder_tree.h"

#include <gtest/gtest.h>

#include "files/path_extension.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::writeFile;

TEST(FolderTree, CreatesEveryMissingLevel) {
    testsupport::Sandbox sandbox;
    const std::filesystem::path deep = sandbox / "a/b/c/d";
    EXPECT_TRUE(createFolderTree(deep.wstring() + L"/"));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(isFolder(deep.wstring()));
    EXPECT_TRUE(isFolder(deep.wstring() + L"/"));

    // Again: an existing folder is fine as it is.
    writeFile(deep / "kept", "x");
    EXPECT_TRUE(createFolderTree(deep.wstring()));
    // The file written before the second call shows the folder was kept, not removed and made
    // again.
    EXPECT_TRUE(std::filesystem::exists(deep / "kept"));
}

TEST(FolderTree, FailsWhereAFileOrAnOverlongNameIsInTheWay) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "file", "x");
    EXPECT_FALSE(createFolderTree((sandbox / "file").wstring()));
    // A path that runs through a file fails as well, because the level named "file" cannot become
    // a folder.
    EXPECT_FALSE(createFolderTree((sandbox / "file/below").wstring()));
    EXPECT_FALSE(isFolder((sandbox / "file").wstring()));
    EXPECT_FALSE(isFolder((sandbox / "missing").wstring()));
    EXPECT_FALSE(isFolder(L""));
    EXPECT_FALSE(createFolderTree(L""));

    const std::wstring overlong(300, L'n');  // one component longer than NAME_MAX
    EXPECT_FALSE(createFolderTree((sandbox.path().wstring() + L"/" + overlong)));
    // Deep trees far beyond the old 260-character limit work.
    std::wstring deep = sandbox.path().wstring();
    // Ten components of seven characters and thirty of eight add 310 characters to the sandbox
    // path.
    for (int i = 0; i < 40; ++i) deep += L"/level" + std::to_wstring(i);
    EXPECT_TRUE(createFolderTree(deep));
}

TEST(FolderTree, RemovesEverythingInsideButNothingALinkPointsTo) {
    testsupport::Sandbox sandbox;
    const std::filesystem::path outside = sandbox / "outside";
    std::filesystem::create_directories(outside);
    writeFile(outside / "keep", "x");

    const std::filesystem::path tree = sandbox / "tree";
    std::filesystem::create_directories(tree / "sub/deeper");
    writeFile(tree / "sub/deeper/file", "x");
    std::error_code error;
    // The link is made with an error code instead of an exception, so a platform without links can
    // skip the test.
    std::filesystem::create_directory_symlink(outside, tree / "sub/link", error);
    if (error == std::errc::function_not_supported)
        GTEST_SKIP() << "std::filesystem of MinGW-w64 cannot create symbolic links: "
                     << error.message();
    ASSERT_FALSE(error) << error.message();

    EXPECT_TRUE(removeFolderTree(tree.wstring() + L"/"));
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep"));

    // A link given as the folder goes, not the folder it names, also with "/".
    std::filesystem::create_directory_symlink(outside, sandbox / "alias");
    EXPECT_TRUE(removeFolderTree((sandbox / "alias").wstring() + L"/"));
    // symlink_status looks at the link itself; plain exists would follow it to outside, which is
    // still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sandbox / "alias")));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep"));

    // A folder that does not exist counts as removed.
    EXPECT_TRUE(removeFolderTree((sandbox / "never-there").wstring()));
    // The root is refused, also when written with a doubled slash.
    EXPECT_FALSE(removeFolderTree(L"/"));
    EXPECT_FALSE(removeFolderTree(L"//"));
}

TEST(PathExtension, IsTheTextAfterTheLastFullStop) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/dl/pkg.part.rar", L"rar"},
        {L"/dl/PKG.ZIP", L"ZIP"},
        {L"/dl/pkg.tar.gz", L"gz"},
        {L"/dl.old/pkg", L"old/pkg"},  // a full stop only in a folder's name
        {L"/dl/pkg", L"/dl/pkg"},      // none at all: the whole path
        {L"/dl/pkg.", L""},
        {L"", L""},
    };
    // The search does not stop at a folder separator, so a stop in a folder's name yields the rest
    // of the path.
    for (const auto& [path, expected] : cases) EXPECT_EQ(extension(path), expected) << path;
}

}  // namespace
}  // namespace norv::files
