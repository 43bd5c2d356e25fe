/*
 * Builds a sandboxed program folder and home folder from a build, then starts the copied program
 * with a fixed environment. The constructor copies the files and writes a one-line mount table for
 * the home folder's file system. Calls that write into the program folder must come before
 * makeProgramFolderReadOnly, which may also switch runs to the nobody user. runFrom swaps the
 * executable. start joins the common variables, the caller's and runFrom's, in that order, and
 * commandLine prefixes setpriv when running as nobody. startLines and startDesktop are the two
 * entry points.
 */
#include "support/ui/kestrow_program.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop_module.h"
#include "system/mount_table.h"
#include "testkit/sandbox.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Used as both user and group id, for chown and for setpriv.
constexpr uid_t kNobody = 65534;

// The line of the system's mount table for the file system that holds `path`:
// the one with the longest mount point above it.
std::string mountLineHolding(const fs::path& path) {
    std::istringstream table(readMountTable());
    std::string line;
    std::string best;
    size_t bestLength = 0;
    for (std::string line; std::getline(table, line);) {
        const std::vector<MountEntry> entry = parseMountTable(line);
        if (entry.empty()) continue;
        const std::string point = entry[0].mountPoint.string();
        const std::string inside = path.string();
        // "/" is taken for every path on its own, since `point + "/"` would be "//" and match
        // nothing.
        const bool above = point == "/" || inside == point || inside.starts_with(point + "/");
        // Longest mount point wins: for /home/u/work, "/home" (length 5) beats "/" (length 1).
        // With `>=`, a later line with the same mount point replaces an earlier one; if no line
        // parses, the result is empty.
        if (above && point.size() >= bestLength) {
            best = line;
            bestLength = point.size();
        }
    }
    return best;
}

}  // namespace

KestrowProgram::KestrowProgram(const fs::path& workFolder, const Build& build)
    : folder(workFolder / "program"), home(workFolder / "home"), mountTable(workFolder / "mounts") {
    fs::create_directories(folder);
    fs::create_directories(home);
    // canonical resolves symbolic links so the path compares with real mount points; it needs the
    // home folder, so this comes after its creation.
    writeFile(mountTable, mountLineHolding(fs::canonical(home)) + "\n");
    fs::copy_file(build.program, folder / "kestrow");
    fs::copy_file(build.library, folder / build.library.filename());
    fs::copy_file(build.texts, folder / "uitexts.xml");
    // The desktop module is optional: it is copied only when the build produced it beside the
    // program.
    const fs::path desktopModule = build.program.parent_path() / kDesktopModuleFile;
    if (fs::exists(desktopModule)) {
        fs::copy_file(desktopModule, folder / kDesktopModuleFile);
    }
}

KestrowProgram::~KestrowProgram() {
    // The error_code overload keeps the destructor from throwing, for example when the folder is
    // already gone.
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
}

void KestrowProgram::makeProgramFolderReadOnly(const std::vector<fs::path>& userFolders) {
    constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
    // Only root needs the switch to nobody; the work folder gets read and execute for everyone so
    // that nobody can reach the program folder.
    if (::geteuid() == 0) {
        asNobody = true;
        fs::permissions(folder.parent_path(), kReadOnly | fs::perms::owner_write);
        std::vector<fs::path> handedOver = userFolders;
        handedOver.push_back(home);
        for (const fs::path& top : handedOver) {
            if (::chown(top.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
            // lchown changes links themselves rather than their targets; any failure throws,
            // leaving earlier entries already handed over.
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
                    throw std::runtime_error("chown");
        }
    }
    // Runs for every user, so the program folder ends read-only in both cases.
    fs::permissions(folder, kReadOnly);
}

void KestrowProgram::writeConfig(const std::string& entry, const std::string& pid,
                                 const fs::path& saveloc, const std::string& language,
                                 const std::string& publicKey) const {
    // The values go in verbatim, so callers pass text that is valid inside XML; mode is always
    // written empty and publickey only when given.
    writeFile(folder / "config.xml",
              "<config><entry>" + entry + "</entry><pid>" + pid + "</pid><language>" + language +
                  "</language><mode></mode><saveloc>" + saveloc.string() + "</saveloc>" +
                  (publicKey.empty() ? "" : "<publickey>" + publicKey + "</publickey>") +
                  "</config>");
}

std::vector<std::string> KestrowProgram::environment() const {
    // No session bus unless a test gives one of its own: the notifications,
    // taskbar signals and portal questions of a desktop run must not reach
    // the desktop of whoever runs the tests.
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_STATE_HOME=" + (home / ".local/state").string(),
            "KESTROW_TEST_TIME_SCALE=0.05",
            "KESTROW_SHUTDOWN_COMMAND=true",
            "KESTROW_TEST_MOUNT_TABLE=" + mountTable.string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-session-bus").string()};
}

void KestrowProgram::installWindowPackage(const fs::path& xar) const {
    // Must come before makeProgramFolderReadOnly, which leaves the folder unwritable.
    fs::copy(xar, folder / "xar", fs::copy_options::recursive);
}

std::vector<std::string> KestrowProgram::commandLine(
    const std::vector<std::string>& arguments) const {
    std::vector<std::string> words;
    // `--` ends setpriv's own options so the program's words pass through unchanged.
    if (asNobody)
        words = {"setpriv", "--reuid=" + std::to_string(kNobody),
                 "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
    // An empty otherProgram means runFrom was never called, so the copy in the program folder
    // runs.
    words.push_back((otherProgram.empty() ? folder / "kestrow" : otherProgram).string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::unique_ptr<ChildProcess> KestrowProgram::start(const std::vector<std::string>& arguments,
                                                    std::vector<std::string> variables, int input,
                                                    int output, const fs::path& errorFile) const {
    const std::vector<std::string> common = environment();
    // The common variables come first, then the caller's, then those given to runFrom.
    variables.insert(variables.begin(), common.begin(), common.end());
    variables.insert(variables.end(), otherVariables.begin(), otherVariables.end());
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        commandLine(arguments), variables, input, output, errorFile, folder.parent_path()});
}

void KestrowProgram::runFrom(const fs::path& programFile, std::vector<std::string> variables) {
    otherProgram = programFile;
    otherVariables = std::move(variables);
}

std::unique_ptr<ChildProcess> KestrowProgram::startLines(LinesPeer& peer,
                                                         const std::vector<std::string>& arguments,
                                                         const fs::path& errorFile) const {
    // The child reads the peer's input pipe and writes into its output pipe.
    return start(arguments, {"KESTROW_UI=lines"}, peer.frontEndInput(), peer.frontEndOutput(),
                 errorFile);
}

fs::path KestrowProgram::runtimeFolder() const {
    // Qt keeps its per-session files in the runtime folder, which must be the
    // user's alone.
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    // The default option replaces the permissions, so the folder is owner-only (0700) even when it
    // already existed.
    fs::permissions(runtime, fs::perms::owner_all);
    return runtime;
}

std::unique_ptr<ChildProcess> KestrowProgram::startDesktop(
    const std::string& display, const std::vector<std::string>& arguments,
    const fs::path& errorFile, const std::vector<std::string>& variables) const {
    std::vector<std::string> all = {"KESTROW_UI=desktop", "DISPLAY=" + display,
                                    "XDG_RUNTIME_DIR=" + runtimeFolder().string()};
    all.insert(all.end(), variables.begin(), variables.end());
    // -1 for both streams: desktop runs get no input or output pipe.
    return start(arguments, all, -1, -1, errorFile);
}

}  // namespace testsupport
