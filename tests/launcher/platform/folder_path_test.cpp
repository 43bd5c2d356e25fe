/*
 * Tests completeFolder and resolveFolder in a sandbox holding four folders, one with a non-ASCII
 * name, and a file whose name shares their start.
 */
#include "platform/folder_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

struct FolderPathTest : ::testing::Test {
    testsupport::Sandbox sandbox;
    std::string root;
    void SetUp() override {
        // root ends with a separator, so each case can append what was typed directly.
        root = sandbox.path().string() + "/";
        for (const char* folder : {"alpha", "alps", "beta", "下载"}) {
            fs::create_directory(sandbox / folder);
        }
        testsupport::writeFile(sandbox / "alpine.txt", "not a folder");
    }
};

TEST_F(FolderPathTest, TabCompletesAmongSubfoldersOnly) {
    struct Case {
        std::string typed;
        std::string completed;
    };
    const std::vector<Case> cases = {
        {"al", "alp"},       // alpha and alps share "alp"; the file does not count
        {"alph", "alpha/"},  // one match: completed with its separator
        {"b", "beta/"},     {"下", "下载/"}, {"zeta", "zeta"},  // no match: unchanged
        {"", ""},  // everything matches; no shared start
    };
    for (const Case& test : cases) {
        EXPECT_EQ(completeFolder(root + test.typed), root + test.completed) << test.typed;
    }
    // A typed part inside a missing folder is left unchanged.
    EXPECT_EQ(completeFolder(root + "missing/x"), root + "missing/x");
}

TEST_F(FolderPathTest, OnlyExistingFoldersAreChosen) {
    EXPECT_EQ(resolveFolder(root + "alpha/"), sandbox / "alpha");
    EXPECT_EQ(resolveFolder(root + "beta/../alpha"), sandbox / "alpha");
    EXPECT_EQ(resolveFolder("/"), fs::path("/"));
    EXPECT_EQ(resolveFolder(root + "alpine.txt"), std::nullopt);
    EXPECT_EQ(resolveFolder(root + "missing"), std::nullopt);
    EXPECT_EQ(resolveFolder(""), std::nullopt);

    // A relative path resolves against the current directory, which is restored afterwards so
    // later tests do not see the sandbox as their working directory.
    const fs::path previous = fs::current_path();
    fs::current_path(sandbox.path());
    EXPECT_EQ(resolveFolder("beta"), sandbox / "beta");
    fs::current_path(previous);
}

}  // namespace
