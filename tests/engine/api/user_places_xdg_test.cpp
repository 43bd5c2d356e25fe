// Linux only: the XDG base folders.
#include <gtest/gtest.h>

#include "api/user_places.h"
#include "support/scoped_variable.h"

namespace {

using testsupport::ScopedVariable;

TEST(UserFolders, FollowTheBaseDirectoryRules) {
    // HOME is fixed so the fallback folders are known paths.
    const ScopedVariable home("HOME", "/home/u");
    {
        const ScopedVariable config("XDG_CONFIG_HOME", "/cfg");
        const ScopedVariable state("XDG_STATE_HOME", "/st");
        EXPECT_EQ(norv::api::userConfigHome(), "/cfg");
        EXPECT_EQ(norv::api::userStateHome(), "/st");
    }
    {
        // Relative values are invalid and ignored.
        const ScopedVariable config("XDG_CONFIG_HOME", "cfg");
        // An empty value is ignored like a relative one, falling back to HOME's ".local/state".
        const ScopedVariable state("XDG_STATE_HOME", "");
        EXPECT_EQ(norv::api::userConfigHome(), "/home/u/.config");
        EXPECT_EQ(norv::api::userStateHome(), "/home/u/.local/state");
    }
    const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    const ScopedVariable noHome("HOME", nullptr);
    // With both XDG_CONFIG_HOME and HOME given as nullptr there is nothing absolute to build on,
    // so the result is an empty path.
    EXPECT_EQ(norv::api::userConfigHome(), "");
}

}  // namespace
