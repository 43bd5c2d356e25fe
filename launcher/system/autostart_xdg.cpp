#include <cstdlib>
#include <fstream>
#include <string_view>

#include "norvcore/norv_api.h"
#include "norvcore/norv_user_places.h"
#include "platform/utf8_text.h"
#include "system/autostart.h"
#include "system/home_folder.h"

namespace fs = std::filesystem;

std::filesystem::path AutostartEntryPath() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path folder;
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const fs::path home = HomeFolder();
        if (home.empty()) return {};
        folder = home / ".config";
    }
    return folder / "autostart" / AutostartEntryName(NorvUserPlaces::ProductId());
}

std::string AutostartEntryName(const std::wstring& productId) {
    // An unbranded launcher keeps the name it always had, which entries
    // written before branded launchers existed still carry.
    if (productId == L"kestrow" || !NorvUserPlaces::IsProductId(productId))
        return "Kestrow.desktop";
    return utf8FromWide(productId) + ".desktop";
}

std::string AutostartExecValue(const std::string& program) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string value = program;
    if (program.find_first_of(kReserved) != std::string::npos) {
        // Inside quotes, '"', '`', '$' and '\' take a backslash.
        value.clear();
        value.push_back('"');
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') value.push_back('\\');
            value.push_back(c);
        }
        value.push_back('"');
    }
    // Then the file format's own escapes: "%" starts a field code; backslashes,
    // line feeds and tabs are written as escape sequences.
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '%':
                escaped += "%%";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void EnableAutostart() {
    const fs::path entry = AutostartEntryPath();
    if (entry.empty()) return;
    std::error_code error;
    fs::create_directories(entry.parent_path(), error);
    if (error) return;
    const std::string program =
        (fs::path(utf8FromWide(NorvAPI::GetAppPath())) / "kestrow").string();
    std::ofstream file(entry, std::ios::binary | std::ios::trunc);
    // Terminal=false: at login the launcher draws a desktop window; without a
    // display it has no user to show anything to anyway.
    file << "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kestrow\n"
            "Exec="
         << AutostartExecValue(program)
         << "\n"
            "Terminal=false\n";
}

void DisableAutostart() {
    const fs::path entry = AutostartEntryPath();
    if (entry.empty()) return;
    std::error_code error;
    fs::remove(entry, error);
}
