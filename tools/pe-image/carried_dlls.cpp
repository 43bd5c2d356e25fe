/*
 * Finds every DLL a set of programs needs beyond what Windows supplies by walking imports with a
 * work list. Each import name is lowercased, skipped if it is a Windows DLL or already carried,
 * otherwise looked up in the folders in order; a found DLL is recorded and queued so its own
 * imports are walked too. The first import found in no folder stops the walk with a PeError
 * listing the folders searched.
 */
#include "pe-image/carried_dlls.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "pe-image/pe_image.h"
#include "pe-image/pe_imports.h"

namespace kestrow::pe {

namespace fs = std::filesystem;

namespace {

// The system DLLs a MinGW-built program may import; a DLL outside this list
// and the api sets must be found in a folder.
constexpr std::array<std::string_view, 60> kWindowsDlls = {
    "advapi32.dll", "bcrypt.dll",   "cfgmgr32.dll",  "comctl32.dll",
    "comdlg32.dll", "crypt32.dll",  "dbghelp.dll",   "dnsapi.dll",
    "dwmapi.dll",   "dwrite.dll",   "gdi32.dll",     "gdiplus.dll",
    "imm32.dll",    "iphlpapi.dll", "kernel32.dll",  "kernelbase.dll",
    "mpr.dll",      "msimg32.dll",  "msvcp_win.dll", "msvcrt.dll",
    "mswsock.dll",  "ncrypt.dll",   "netapi32.dll",  "normaliz.dll",
    "ntdll.dll",    "ole32.dll",    "oleacc.dll",    "oleaut32.dll",
    "powrprof.dll", "propsys.dll",  "psapi.dll",     "rpcrt4.dll",
    "secur32.dll",  "setupapi.dll", "shcore.dll",    "shell32.dll",
    "shlwapi.dll",  "sspicli.dll",  "ucrtbase.dll",  "user32.dll",
    "userenv.dll",  "uxtheme.dll",  "version.dll",   "winhttp.dll",
    "wininet.dll",  "winmm.dll",    "winspool.drv",  "wintrust.dll",
    "wldap32.dll",  "ws2_32.dll",   "wtsapi32.dll",  "uiautomationcore.dll",
    "d2d1.dll",     "d3d11.dll",    "dxgi.dll",      "windowscodecs.dll",
    "urlmon.dll",   "msi.dll",      "hid.dll",       "winusb.dll",
};

// Folds only ASCII A-Z; other bytes, including non-ASCII letters, pass unchanged.
std::string lowercase(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return text;
}

// Folders are searched in the given order and the first match wins; the error_code overloads make
// a missing or unreadable folder count as having no match instead of throwing. `name` must already
// be lowercase.
std::optional<fs::path> findIn(const std::vector<fs::path>& folders, const std::string& name) {
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error) && lowercase(entry.path().filename().string()) == name)
                return entry.path();
    }
    return std::nullopt;
}

}  // namespace

bool isWindowsDll(const std::string& name) {
    const std::string lower = lowercase(name);
    // The api-ms-win- and ext-ms- prefixes cover the API set names, which are matched by prefix
    // rather than listed.
    return lower.starts_with("api-ms-win-") || lower.starts_with("ext-ms-") ||
           std::ranges::find(kWindowsDlls, lower) != kWindowsDlls.end();
}

std::map<std::string, fs::path> carriedDlls(const std::vector<fs::path>& programs,
                                            const std::vector<fs::path>& folders) {
    std::map<std::string, fs::path> carried;
    // Programs start the work list; they are not themselves added to the result.
    std::vector<fs::path> pending = programs;
    while (!pending.empty()) {
        const fs::path file = pending.back();
        pending.pop_back();
        for (const std::string& imported : importedDlls(PeImage::load(file))) {
            const std::string name = lowercase(imported);
            // The map doubles as the visited set, so a DLL imported twice, or an import cycle, is
            // walked only once.
            if (isWindowsDll(name) || carried.contains(name)) continue;
            const std::optional<fs::path> found = findIn(folders, name);
            if (!found) {
                std::string searched;
                for (const fs::path& folder : folders)
                    searched += (searched.empty() ? "" : ", ") + folder.string();
                throw PeError(file.string() + " imports " + imported +
                              ", which is no Windows DLL and is not in " + searched);
            }
            // Keyed by the lowercase name whatever case the import used; the path keeps the file's
            // own case.
            carried.emplace(name, *found);
            pending.push_back(*found);
        }
    }
    return carried;
}

}  // namespace kestrow::pe
