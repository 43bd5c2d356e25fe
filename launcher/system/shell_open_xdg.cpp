#include "system/shell_open.h"

#include <filesystem>

#include "platform/utf8_text.h"
#include "system/process_launch.h"

namespace {

class SystemShellOpen : public ShellOpen {
  public:
    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override {
        const std::string path = utf8FromWide(target);
        // "http://host/page" is also the relative path "http:/host/page": a
        // program planted there in the current folder must never run instead
        // of the page.
        const bool url = hasUrlScheme(target);
        if (!url && !std::filesystem::path(path).is_absolute()) return false;
        if (!url && isExecutableFile(path)) return startDetached(ShellCommandLine(target, arguments));
        const auto opener = findInPath("xdg-open");
        return opener && startDetached({*opener, path});
    }

    bool startOpened(int program, const std::wstring& target,
                     const std::vector<std::wstring>& arguments) override {
        return startDetached(ShellCommandLine(target, arguments), program);
    }
};

}  // namespace

std::unique_ptr<ShellOpen> makeSystemShellOpen() { return std::make_unique<SystemShellOpen>(); }
