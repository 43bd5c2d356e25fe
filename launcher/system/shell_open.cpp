#include "system/shell_open.h"

#include "platform/utf8_text.h"
#include "system/process_launch.h"

namespace {

class SystemShellOpen : public ShellOpen {
  public:
    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override {
        const std::string path = utf8FromWide(target);
        if (isExecutableFile(path)) {
            std::vector<std::string> commandLine{path};
            for (const std::wstring& argument : arguments) {
                commandLine.push_back(utf8FromWide(argument));
            }
            return startDetached(commandLine);
        }
        const auto opener = findInPath("xdg-open");
        return opener && startDetached({*opener, path});
    }
};

}  // namespace

std::unique_ptr<ShellOpen> makeSystemShellOpen() { return std::make_unique<SystemShellOpen>(); }
