// A shell open that starts nothing: it records what it was asked to open or
// start and answers as the test says.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "system/shell_open.h"

namespace testsupport {

class ShellOpenRecord : public ShellOpen {
  public:
    explicit ShellOpenRecord(bool answer = true) : answer(answer) {}

    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override {
        opened.push_back(target);
        openedArguments.push_back(arguments);
        return answer;
    }
    bool startOpened(int program, const std::wstring& target,
                     const std::vector<std::wstring>& arguments) override {
        ::close(program);
        return open(target, arguments);
    }

    // Every target asked for, in order, and the arguments with each.
    std::vector<std::wstring> opened;
    std::vector<std::vector<std::wstring>> openedArguments;

  private:
    bool answer;
};

}  // namespace testsupport
