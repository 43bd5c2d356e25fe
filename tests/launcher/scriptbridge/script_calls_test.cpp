/*
 * Tests ScriptCalls, which turns each launcher operation into a named call on the attached
 * ScriptFunctions. A recording ScriptFunctions subclass writes each call as text. The tests check
 * which calls are made, with which arguments, and how the testing flag, missing settings or a
 * missing attachment hold them back.
 */
#include "scriptbridge/script_calls.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/launcher_settings.h"

namespace {

// Writes every call as "<name>(<arg>, ...)", texts in quotes.
class WrittenCalls : public ScriptFunctions {
  public:
    // Each wide character of a text is narrowed to one char, so only ASCII text reads back
    // unchanged. Numbers, booleans included, print as numbers, giving 1 and 0.
    void CallScriptFunction(const std::string& name, const ScriptArgList& args) override {
        std::ostringstream call;
        call << name << "(";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i > 0) call << ", ";
            if (args[i].type == L"string")
                call << '"' << std::string(args[i].text.begin(), args[i].text.end()) << '"';
            else
                call << args[i].number;
        }
        call << ")";
        written.push_back(call.str());
    }
    std::vector<std::string> written;
};

struct ScriptCallsTest : ::testing::Test {
    ScriptCallsTest() {
        // The settings are created before attaching, and the destructor destroys them. The test
        // that destroys them early creates them again, so the destructor still has settings to
        // remove.
        CreateLauncherSettings();
        calls.attach(&functions);
    }
    ~ScriptCallsTest() override { DestroyLauncherSettings(); }

    void callEveryOperation() {
        calls.SetSpaceInNeed(L"Space: 1.0 GB");
        calls.SetSaveLocation(L"/data/KestrowDownload");
        calls.SetProgressTotal(100);
        calls.SetProgressPosition(37.5);
        calls.SetProgressInformation(L"Progress: 37.5%");
        calls.EnableButton(L"ButtonStop", true);
        calls.ShowButton(L"ButtonSetup", false);
        calls.SetSpaceNotEnough();
        calls.SetFilesystemError();
        calls.SetSoftwareInfo(L"Demo", L"P-1");
        calls.BringToFront();
    }

    WrittenCalls functions;
    ScriptCalls calls;
};

TEST_F(ScriptCallsTest, EachOperationCallsItsFunctionWithItsArguments) {
    callEveryOperation();
    // SetSpaceNotEnough and SetFilesystemError are each followed by an extra
    // EnableButton("ButtonStart", 0).
    EXPECT_EQ(functions.written,
              (std::vector<std::string>{
                  "SetSpaceInNeed(\"Space: 1.0 GB\")", "SetSaveLocation(\"/data/KestrowDownload\")",
                  "SetProgressTotal(100)", "SetProgressPosition(37.5)",
                  "SetProgressInformation(\"Progress: 37.5%\")", "EnableButton(\"ButtonStop\", 1)",
                  "ShowButton(\"ButtonSetup\", 0)", "SetSpaceNotEnough()",
                  "EnableButton(\"ButtonStart\", 0)", "SetFilesystemError()",
                  "EnableButton(\"ButtonStart\", 0)", "SetSoftwareInfo(\"Demo\", \"P-1\")",
                  "BringToFront()"}));
}

TEST_F(ScriptCallsTest, TheTestingFlagKeepsEveryCallButBringToFrontAway) {
    theSettings->testing = true;
    callEveryOperation();
    EXPECT_EQ(functions.written, std::vector<std::string>{"BringToFront()"});
}

TEST_F(ScriptCallsTest, WithoutSettingsOrScriptsNothingIsCalled) {
    DestroyLauncherSettings();
    callEveryOperation();
    // Without settings every call is dropped except BringToFront, which still goes out.
    EXPECT_EQ(functions.written, std::vector<std::string>{"BringToFront()"});
    functions.written.clear();
    CreateLauncherSettings();
    // With no functions attached, not even BringToFront is written.
    calls.attach(nullptr);
    callEveryOperation();
    EXPECT_TRUE(functions.written.empty());
}

}  // namespace
