// The newest signing time a launcher has accepted, per publisher key and
// product: an older reply is refused, the same or a newer one accepted; other
// keys and products keep their own times. A state that is there but cannot be
// used (damaged, its lock held for the whole wait or refused) refuses every
// reply and names the file; one that cannot be written lets a sound reply
// through and says why.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <future>

#include "core/engine_timing.h"
#include "norvcore/norv_signing_state.h"
#include "support/file_lock_holder.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using Verdict = NorvSignatureVerdict;
using testsupport::readFile;
using testsupport::writeFile;

const std::wstring kKey = L"1Pp4YmmDRHPd5Y9Y3BjxW5vJqVJOFMW6g4fbsF6Q7f0=";
const std::wstring kOtherKey = L"Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";

NorvPackageReply signedAt(const std::wstring& pid, int64_t time) {
    NorvPackageReply reply;
    reply.pid = pid;
    reply.signedAt = std::to_wstring(time);
    return reply;
}

class SigningState : public ::testing::Test {
  protected:
    testsupport::Sandbox sandbox;
    fs::path file = sandbox / "state/kestrow/signing-times";
    NorvSigningState state{norv::text::fromUtf8(file.string())};
};

TEST_F(SigningState, AnOlderReplyIsRefusedPerKeyAndProduct) {
    struct Step {
        std::wstring key;
        const wchar_t* pid;
        int64_t time;
        Verdict verdict;
    };
    const Step steps[] = {
        {kKey, L"7", 1000, Verdict::Valid},
        {kKey, L"7", 999, Verdict::Superseded},
        {kKey, L"7", 1000, Verdict::Valid},  // the same reply again
        {kKey, L"7", 2000, Verdict::Valid},
        {kKey, L"7", 1500, Verdict::Superseded},
        {kKey, L"9", 1500, Verdict::Valid},                       // another product
        {kOtherKey, L"7", 10, Verdict::Valid},                    // another publisher
        {L"  " + kKey + L"\n", L"7", 1999, Verdict::Superseded},  // white space
        {kKey, L"7 8", 5, Verdict::Valid},                        // a pid with a space is its own
    };
    for (const Step& step : steps) {
        std::string error;
        EXPECT_EQ(state.Admit(step.key, signedAt(step.pid, step.time), &error), step.verdict)
            << norv::text::toUtf8(step.pid) << " " << step.time;
        EXPECT_EQ(error, "");
    }
    // Another state object on the same file (another run) knows the times.
    EXPECT_EQ(NorvSigningState(state.path()).Admit(kKey, signedAt(L"7", 1999)),
              Verdict::Superseded);
    EXPECT_EQ(NorvSigningState(state.path()).Admit(kKey, signedAt(L"9", 1499)),
              Verdict::Superseded);
}

// Taken as empty, a damaged file let the older reply through and wrote its
// time back over the newer one.
TEST_F(SigningState, AFileThatIsThereButDoesNotReadRefusesEveryReplyUntilItIsRemoved) {
    ASSERT_EQ(state.Admit(kKey, signedAt(L"7", 1000)), Verdict::Valid);
    const std::string kept = readFile(file);
    struct Case {
        const char* name;
        std::string content;
        const char* why;
    };
    const Case cases[] = {
        {"a line that does not read", "garbage\n" + kept, "line 1 does not read"},
        {"the time of the line damaged", kept.substr(0, 65) + "1x00 7\n", "line 1 does not read"},
        {"a short fingerprint", kept + "ab 12 7\n", "line 2 does not read"},
        {"the last line cut short", kept.substr(0, 70), "cut short"},
        {"an empty file", "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        std::string problem;
        EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 999), &problem), Verdict::StateUnusable);
        EXPECT_NE(problem.find(file.string() + " is damaged (" + c.why + ")"), std::string::npos)
            << problem;
        EXPECT_NE(problem.find("remove it"), std::string::npos) << problem;
        EXPECT_EQ(state.Admit(kKey, signedAt(L"8", 1)), Verdict::StateUnusable) << "any product";
        EXPECT_EQ(readFile(file), c.content) << "nothing is written back";
    }
    // A folder where the file should be cannot be read.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    std::string problem;
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 999), &problem), Verdict::StateUnusable);
    EXPECT_NE(problem.find(file.string() + " cannot be read"), std::string::npos) << problem;

    // Removed, the record starts afresh.
    std::filesystem::remove(file);
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 999)), Verdict::Valid);
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 998)), Verdict::Superseded);
}

class SigningStateLock : public SigningState {
  protected:
    SigningStateLock() { norv::engineTiming().signingStateLockMs = 200; }
    ~SigningStateLock() override { norv::engineTiming().restoreDefaults(); }
};

// A lock held without end once made the launcher wait without end.
TEST_F(SigningStateLock, ALockHeldForTheWholeWaitRefusesTheReply) {
    ASSERT_EQ(state.Admit(kKey, signedAt(L"7", 1000)), Verdict::Valid);
    const std::string kept = readFile(file);
    testsupport::FileLockHolder other(file.string() + ".lock");
    ASSERT_TRUE(other.take());
    std::string problem;
    auto admitted = std::async(std::launch::async,
                               [&] { return state.Admit(kKey, signedAt(L"7", 2000), &problem); });
    const bool answered = admitted.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    other.release();  // lets a waiter without a deadline end, so the test can end
    ASSERT_TRUE(answered) << "still waiting for the lock";
    EXPECT_EQ(admitted.get(), Verdict::StateUnusable);
    EXPECT_NE(problem.find(file.string() + ".lock is held by another process"), std::string::npos)
        << problem;
    EXPECT_EQ(readFile(file), kept);
    // Once it is free, the same reply is judged and recorded.
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 2000)), Verdict::Valid);
    EXPECT_NE(readFile(file), kept);
}

// From now on every flock of this process fails with `error`, as on a
// network file system without a lock manager: a seccomp filter, so the
// engine's own call meets the failure.
bool makeFlockFail(int error) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Once the lock file opened, a lock that failed (ENOLCK) counted as held: the
// read and the write went on unlocked, where another launcher's newer time
// could be lost.
TEST_F(SigningState, ALockTheFileSystemRefusesRefusesTheReply) {
    ASSERT_EQ(state.Admit(kKey, signedAt(L"7", 1000)), Verdict::Valid);
    const std::string kept = readFile(file);
    // In a child of its own: the filter cannot be taken off again.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answer[0]);
        std::string reply = "no filter";
        if (makeFlockFail(ENOLCK)) {
            std::string problem;
            const Verdict verdict = state.Admit(kKey, signedAt(L"7", 2000), &problem);
            reply = std::to_string(static_cast<int>(verdict)) + " " + problem;
        }
        const ssize_t written = ::write(answer[1], reply.data(), reply.size());
        ::_exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    std::string reply;
    char block[512];
    for (ssize_t got; (got = ::read(answer[0], block, sizeof block)) != 0;)
        if (got > 0)
            reply.append(block, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reply, std::to_string(static_cast<int>(Verdict::StateUnusable)) + " the lock file " +
                         file.string() + ".lock cannot be locked: No locks available");
    EXPECT_EQ(readFile(file), kept);
}

TEST_F(SigningState, AStateThatCannotBeWrittenLetsTheReplyThroughAndSaysWhy) {
    writeFile(sandbox / "state", "a file where the folder should be");
    std::string error;
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 1000), &error), Verdict::Valid);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(state.Admit(kKey, NorvPackageReply{L"7"}), Verdict::Incomplete) << "no signing time";
}

TEST(SigningStateFile, TheDefaultLiesInTheUsersStateFolder) {
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    const std::string home = variable("HOME"), state = variable("XDG_STATE_HOME");
    setenv("HOME", "/home/u", 1);
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"/state/kestrow/signing-times");
    setenv("XDG_STATE_HOME", "relative",
           1);  // not absolute: ignored, as the base directory spec says
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"/home/u/.local/state/kestrow/signing-times");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"/home/u/.local/state/kestrow/signing-times");
    unsetenv("HOME");
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"");
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    if (!state.empty()) setenv("XDG_STATE_HOME", state.c_str(), 1);
}

}  // namespace
