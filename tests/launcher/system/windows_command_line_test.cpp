#include "system/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

// What a Windows program's parser splits back into the same arguments.
TEST(WindowsCommandLine, QuotesWhatWouldSplitOrVanish) {
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring line;
    } cases[] = {
        {{L"C:\\Program Files\\setup.exe", L"/S"}, L"\"C:\\Program Files\\setup.exe\" /S"},
        {{L"plain", L"", L"x"}, L"plain \"\" x"},
        {{L"say \"hi\""}, L"\"say \\\"hi\\\"\""},
        // Backslashes are text unless a quote follows them.
        {{L"C:\\folder\\"}, L"C:\\folder\\"},
        {{L"C:\\my folder\\"}, L"\"C:\\my folder\\\\\""},
        {{L"a\\\\\"b"}, L"\"a\\\\\\\\\\\"b\""},
        {{L"tab\there", L"new\nline"}, L"\"tab\there\" \"new\nline\""},
        {{L"中文 é"}, L"\"中文 é\""},
        {{}, L""},
        // The command interpreter takes its command as written.
        {{L"C:\\windows\\system32\\CMD.EXE", L"/c", L"echo x> \"C:\\a b\\f\""},
         L"C:\\windows\\system32\\CMD.EXE /d /s /c \"echo x> \"C:\\a b\\f\"\""},
        {{L"cmd", L"/k", L"a b"}, L"cmd /k \"a b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinWindowsCommandLine(c.arguments), c.line) << c.line;
}

}  // namespace
