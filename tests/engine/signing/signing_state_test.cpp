// The newest signing time a launcher has accepted, per publisher key and
// product: an older reply is refused, the same or a newer one accepted; other
// keys and products keep their own times; a file that cannot be read or
// written never makes a sound reply fail.
#include "norvcore/norv_signing_state.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        {kKey, L"9", 1500, Verdict::Valid},  // another product
        {kOtherKey, L"7", 10, Verdict::Valid},  // another publisher
        {L"  " + kKey + L"\n", L"7", 1999, Verdict::Superseded},  // white space
        {kKey, L"7 8", 5, Verdict::Valid},  // a pid with a space is its own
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

TEST_F(SigningState, LinesThatDoNotReadCountAsNoRecord) {
    ASSERT_EQ(state.Admit(kKey, signedAt(L"7", 1000)), Verdict::Valid);
    const std::string kept = readFile(file);
    writeFile(file, "garbage\n" + kept + "ab 12 7\n" + kept.substr(0, 70) + "x 7\n");
    EXPECT_EQ(state.Admit(kKey, signedAt(L"7", 999)), Verdict::Superseded);
    EXPECT_EQ(state.Admit(kKey, signedAt(L"8", 1)), Verdict::Valid);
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
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the base directory spec says
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"/home/u/.local/state/kestrow/signing-times");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"/home/u/.local/state/kestrow/signing-times");
    unsetenv("HOME");
    EXPECT_EQ(NorvSigningState::DefaultFile(), L"");
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    if (!state.empty()) setenv("XDG_STATE_HOME", state.c_str(), 1);
}

}  // namespace
