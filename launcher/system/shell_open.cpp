#include "system/shell_open.h"

#include <algorithm>
#include <filesystem>

#include "platform/utf8_text.h"
#include "system/process_launch.h"

namespace {

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// True when `text` begins with a URL scheme: a letter, then letters, digits,
// "+", "-" or ".", then ":".
bool hasUrlScheme(const std::wstring& text) {
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || !isAsciiLetter(text.front())) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](wchar_t c) {
                           return isAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' ||
                                  c == L'-' || c == L'.';
                       });
}

class SystemShellOpen : public ShellOpen {
  public:
    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override {
        const std::string path = utf8FromWide(target);
        // "http://host/page" is also the relative path "http:/host/page": a
        // program planted there in the current folder must never run instead
        // of the page.
        const bool url = hasUrlScheme(target);
        if (!url && !std::filesystem::path(path).is_absolute()) return false;
        if (!url && isExecutableFile(path)) return startDetached(commandLine(path, arguments));
        const auto opener = findInPath("xdg-open");
        return opener && startDetached({*opener, path});
    }

    bool startOpened(int program, const std::wstring& target,
                     const std::vector<std::wstring>& arguments) override {
        return startDetached(commandLine(utf8FromWide(target), arguments), program);
    }

  private:
    static std::vector<std::string> commandLine(const std::string& path,
                                                const std::vector<std::wstring>& arguments) {
        std::vector<std::string> line{path};
        for (const std::wstring& argument : arguments) line.push_back(utf8FromWide(argument));
        return line;
    }
};

}  // namespace

std::unique_ptr<ShellOpen> makeSystemShellOpen() { return std::make_unique<SystemShellOpen>(); }
