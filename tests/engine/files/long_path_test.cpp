// Paths with names beyond ASCII and longer than the 260 characters Windows
// once allowed: the engine's file calls take them whole (on Windows through
// the long path form), on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/file_bytes.h"
#include "files/file_size.h"
#include "files/folder_tree.h"
#include "files/native_path.h"
#include "files/part_join.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

TEST(LongPaths, FoldersPartsAndTheJoinTakeTheWholePath) {
    testsupport::Sandbox sandbox;
    std::wstring folder = widePath(sandbox.path()) + L"/\u4E0B\u8F7D \u00E9t\u00E9";
    while (folder.size() <= 300) folder += L"/" + std::wstring(40, L'd');
    ASSERT_TRUE(createFolderTree(folder));
    EXPECT_TRUE(isFolder(folder));

    const std::string first = testsupport::patternContent(70000, 1);
    const std::string second = testsupport::patternContent(5000, 2);
    const std::wstring part1 = folder + L"/\u6570\u636E.part1";
    const std::wstring part2 = folder + L"/\u6570\u636E.part2";
    testsupport::writeFile(nativePath(part1), first);
    testsupport::writeFile(nativePath(part2), second);
    EXPECT_EQ(fileSize(part1), 70000);

    const std::wstring archive = folder + L"/\u6570\u636E.zip";
    joinParts(archive, {part1, part2}, {}, {});
    EXPECT_EQ(fileSize(archive), 75000);
    EXPECT_EQ(readFileBytes(nativePath(archive)).value_or(""), first + second);

    EXPECT_TRUE(removeFolderTree(widePath(sandbox.path()) + L"/\u4E0B\u8F7D \u00E9t\u00E9"));
    EXPECT_FALSE(isFolder(folder));
}

}  // namespace
}  // namespace norv::files
