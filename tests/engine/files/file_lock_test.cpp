#include "files/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/file_lock_holder.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using namespace std::chrono_literals;
using Outcome = ExclusiveFileLock::Outcome;

// The lock with a deadline: held when free, a clear refusal naming the file
// when another holder keeps it for the whole wait, held again once that
// holder lets go, and held by only one taker at a time.
TEST(ExclusiveFileLock, WaitsUpToItsDeadlineForAnotherHolder) {
    testsupport::Sandbox sandbox;
    const auto file = sandbox / "state.lock";
    testsupport::FileLockHolder other(file);
    ASSERT_TRUE(other.take());
    {
        const ExclusiveFileLock lock(file, 100ms);
        EXPECT_EQ(lock.outcome(), Outcome::Busy);
        EXPECT_NE(lock.failure().find("state.lock"), std::string::npos) << lock.failure();
        EXPECT_NE(lock.failure().find("held by another process"), std::string::npos);
    }
    // Let go while a taker waits: the taker gets it before its deadline.
    std::thread letGo([&] {
        std::this_thread::sleep_for(50ms);
        other.release();
    });
    {
        const ExclusiveFileLock lock(file, 60s);
        letGo.join();
        EXPECT_EQ(lock.outcome(), Outcome::Held) << lock.failure();
        EXPECT_TRUE(lock.failure().empty());
        // Held by this object: no one else gets it now.
        EXPECT_FALSE(other.take());
    }
    // Gone with the object.
    EXPECT_TRUE(other.take());
}

TEST(ExclusiveFileLock, NoFileOrNoRegularFileIsAClearRefusal) {
    testsupport::Sandbox sandbox;
    const ExclusiveFileLock inMissingFolder(sandbox / "missing" / "state.lock", 1s);
    EXPECT_EQ(inMissingFolder.outcome(), Outcome::NoFile);
    EXPECT_NE(inMissingFolder.failure().find("cannot open the lock file"), std::string::npos);

    std::filesystem::create_directory(sandbox / "folder.lock");
    const ExclusiveFileLock onFolder(sandbox / "folder.lock", 1s);
    EXPECT_NE(onFolder.outcome(), Outcome::Held);
    EXPECT_FALSE(onFolder.failure().empty());
}

}  // namespace
}  // namespace norv::files
