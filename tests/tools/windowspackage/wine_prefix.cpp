#include "wine_prefix.h"

#include <stdexcept>
#include <utility>

#include "support/installed_program.h"

namespace windowspackage {

namespace fs = std::filesystem;

namespace {

// Wine's server and services outlive the command that starts them: they get
// no pipe of ours, or a wait for the command's output would wait for them.
Finished runDetached(const std::string& command, const std::vector<std::string>& environment) {
    return windowspackage::run({"sh", "-c", command + " </dev/null >/dev/null 2>&1"}, environment);
}

}  // namespace

WinePrefix::WinePrefix(const fs::path& folder) : prefix(folder / "prefix") {
    fs::create_directories(prefix);
    fs::create_directories(folder / "home");
    variables = {
        "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "HOME=" + (folder / "home").string(),
        "XDG_CONFIG_HOME=" + (folder / "home/.config").string(),
        "XDG_DATA_HOME=" + (folder / "home/.local/share").string(),
        // No menu entries on the Linux side, no offer to fetch Mono
        // or Gecko, no window.
        "WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree=;mshtml=", "DISPLAY=", "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8"};
}

std::optional<WinePrefix> WinePrefix::make(const fs::path& folder, std::string& why) {
    for (const char* tool : {"wine", "wineserver"})
        if (!testsupport::installedProgram(tool)) {
            why = std::string(tool) + " is not installed (scripts/install-deps brings it)";
            return std::nullopt;
        }
    WinePrefix made(folder);
    // A persistent server first, then one program that creates the prefix and
    // starts its services, so that later programs neither wait for them nor
    // hand them their output pipes.
    if (runDetached("wineserver -p 60", made.variables).status != 0)
        throw std::runtime_error("wineserver did not start");
    made.started = true;
    if (runDetached("wine cmd /c exit", made.variables).status != 0)
        throw std::runtime_error("Wine could not make its prefix in " + folder.string());
    return made;
}

WinePrefix::WinePrefix(WinePrefix&& other) noexcept
    : prefix(std::move(other.prefix)),
      variables(std::move(other.variables)),
      started(std::exchange(other.started, false)) {}

WinePrefix::~WinePrefix() {
    if (started) runDetached("wineserver -k", variables);
}

Finished WinePrefix::run(const std::vector<std::string>& commandLine) const {
    std::vector<std::string> wine = {"wine"};
    wine.insert(wine.end(), commandLine.begin(), commandLine.end());
    // Windows programs end their lines with CR LF; tests read Linux lines.
    Finished finished = windowspackage::run(wine, variables);
    std::erase(finished.output, '\r');
    return finished;
}

std::string WinePrefix::variable(const std::string& name) const {
    std::string value = run({"cmd", "/c", "echo", "%" + name + "%"}).output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

fs::path WinePrefix::unixPath(const std::string& windowsPath) const {
    if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') ||
        windowsPath.compare(1, 2, ":\\") != 0)
        throw std::runtime_error("not a path on C: " + windowsPath);
    std::string rest = windowsPath.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return prefix / "drive_c" / rest;
}

}  // namespace windowspackage
