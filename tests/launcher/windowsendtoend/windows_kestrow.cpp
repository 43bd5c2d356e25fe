/*
 * Runs the Windows build of kestrow.exe under Wine for end-to-end tests. WinePrefix keeps one
 * sandboxed prefix and one wineserver for the whole test program in a function-local static, so
 * start() must come before environment() and before any launch here. WindowsKestrow copies the
 * build's program files into a work folder, writes config.xml and starts the program either in the
 * lines front-end or in a Wine virtual desktop.
 */
#include "windows_kestrow.h"

#include <cstdlib>
#include <stdexcept>

#include "testkit/sandbox.h"

namespace endtoend {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

// Made once per test program, removed by WinePrefix::stop().
std::unique_ptr<testsupport::Sandbox>& prefixFolder() {
    static std::unique_ptr<testsupport::Sandbox> folder;
    return folder;
}

// Throws with the collected standard error unless the command exits 0; a command still running
// after `limit` has no status, which also compares unequal to 0.
void runWine(const std::vector<std::string>& commandLine, std::chrono::seconds limit) {
    testsupport::ChildProcess::Options options;
    options.commandLine = commandLine;
    options.environment = WinePrefix::environment();
    options.captureOutput = true;
    options.captureErrors = true;
    testsupport::ChildProcess process(options);
    if (process.wait(limit) != 0)
        throw std::runtime_error(commandLine.front() + " failed: " + process.errors());
}

}  // namespace

std::string windowsPath(const fs::path& path) {
    // Relative paths are made absolute first; for example /tmp/run/saves becomes Z:\tmp\run\saves.
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

void WinePrefix::start() {
    if (prefixFolder()) return;
    // Set before the Wine commands below, since runWine takes WINEPREFIX from environment(), which
    // reads this folder.
    prefixFolder() = std::make_unique<testsupport::Sandbox>();
    // The server works in the prefix's folder, which Wine itself would make
    // only at the first program.
    fs::create_directories(prefixFolder()->path() / "wine");
    // One server for every program of the test, so that Wine's services start
    // once and do not hold a program's output open after it ends.
    runWine({"wineserver", "-p", "30"}, 60s);
    // A trivial program makes Wine set up the new prefix now, under its own longer limit, instead
    // of during the first test's program.
    runWine({kWine, "cmd", "/c", "exit"}, 120s);
}

void WinePrefix::stop() {
    if (!prefixFolder()) return;
    try {
        runWine({"wineserver", "-k"}, 60s);
    } catch (const std::runtime_error&) {
        // A server that already ended has nothing to stop.
    }
    // Dropping the sandbox removes the prefix, so a later start() builds a fresh one.
    prefixFolder().reset();
}

std::vector<std::string> WinePrefix::environment() {
    // Valid only between start() and stop(), because the folder is read without a check.
    // WINEDEBUG=-all keeps Wine's debug channels out of captured standard error.
    return {"WINEPREFIX=" + (prefixFolder()->path() / "wine").string(), "WINEDEBUG=-all"};
}

std::optional<fs::path> WindowsKestrow::buildFolder() {
    const fs::path folder = KESTROW_WINDOWS_BIN;
    if (!fs::exists(folder / "kestrow.exe")) return std::nullopt;
    return folder;
}

WindowsKestrow::WindowsKestrow(const fs::path& workFolder) : folder(workFolder / "program") {
    // value() throws std::bad_optional_access without that build, and copy_file throws on a file
    // already there, so a work folder holds one program copy.
    const fs::path build = buildFolder().value();
    fs::create_directories(folder);
    for (const char* file : {"kestrow.exe", "libnorvcore.dll", "uitexts.xml"})
        fs::copy_file(build / file, folder / file);
}

void WindowsKestrow::writeConfig(const std::string& entry, const std::string& pid,
                                 const fs::path& saveloc, const std::string& publicKey) const {
    // The publickey element is left out entirely when the key is empty, and saveloc is written as
    // a Z: path for the program under Wine.
    testsupport::writeFile(
        folder / "config.xml",
        "<config><entry>" + entry + "</entry><pid>" + pid +
            "</pid><language>english</language><mode></mode><saveloc>" + windowsPath(saveloc) +
            "</saveloc>" + (publicKey.empty() ? "" : "<publickey>" + publicKey + "</publickey>") +
            "</config>");
}

std::unique_ptr<testsupport::ChildProcess> WindowsKestrow::startLines(
    LinesPeer& peer, const std::vector<std::string>& arguments, const fs::path& errorFile,
    const std::vector<std::string>& variables) const {
    std::vector<std::string> commandLine = {kWine, (folder / "kestrow.exe").string()};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = WinePrefix::environment();
    environment.insert(environment.end(), {"KESTROW_UI=lines", "KESTROW_TEST_TIME_SCALE=0.05",
                                           "KESTROW_SHUTDOWN_COMMAND=true"});
    // The caller's variables come last, and the child's environment keeps the last entry per name,
    // so they can replace the fixed ones.
    environment.insert(environment.end(), variables.begin(), variables.end());
    return std::make_unique<testsupport::ChildProcess>(
        testsupport::ChildProcess::Options{commandLine, environment, peer.frontEndInput(),
                                           peer.frontEndOutput(), errorFile, folder.parent_path()});
}

std::unique_ptr<testsupport::ChildProcess> WindowsKestrow::startDesktop(
    const std::string& display, const fs::path& errorFile,
    const std::vector<std::string>& variables) const {
    // skip_existing lets the desktop start again in the same work folder without failing on xar
    // files already copied.
    fs::copy(buildFolder().value() / "xar", folder / "xar",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    const std::vector<std::string> commandLine = {kWine, "explorer", "/desktop=Kestrow,800x600",
                                                  windowsPath(folder / "kestrow.exe")};
    std::vector<std::string> environment = WinePrefix::environment();
    // KESTROW_UI empty: the front-end chosen by itself, the Win32 window.
    environment.insert(environment.end(),
                       {"DISPLAY=" + display, "KESTROW_UI=", "KESTROW_TEST_TIME_SCALE=0.05",
                        "KESTROW_SHUTDOWN_COMMAND=true"});
    environment.insert(environment.end(), variables.begin(), variables.end());
    testsupport::ChildProcess::Options options;
    options.commandLine = commandLine;
    options.environment = environment;
    options.errorFile = errorFile;
    options.folder = folder.parent_path();
    return std::make_unique<testsupport::ChildProcess>(options);
}

}  // namespace endtoend
