/*
 * Reads the bundle command's options and runs it. parseBundleOptions checks every value that needs
 * no files and makes each path absolute. runBundle then checks the config, runtime and skin, reads
 * the icon and makes the output folder. It then builds either the Windows launcher or, for Linux,
 * one branded program folder that both the Debian package and the portable archive are made from.
 * The Linux pair is delivered together or not at all.
 */
#include "cli/bundle_command.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "api/program_folder.h"
#include "bundle/debian_package.h"
#include "bundle/menu_icon.h"
#include "bundle/portable_archive.h"
#include "bundle/publisher_config.h"
#include "bundle/windows_launcher.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "norvcore/norv_user_places.h"
#include "package/package_names.h"
#include "text/utf8.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Debian's rule for an upstream version: a digit first, then letters,
// digits and . + ~ - only.
bool isPackageVersion(const std::string& version) {
    // The first character must be a digit, so "v2" is rejected while "2.1~rc1" passes; more than
    // 64 characters are refused too.
    if (version.empty() || version.size() > 64 || version[0] < '0' || version[0] > '9')
        return false;
    for (const char c : version) {
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && c != '.' && c != '+' && c != '~' && c != '-') return false;
    }
    return true;
}

// "Name <local@domain>" as Debian's Maintainer field takes it; a comma would
// split it into two maintainers.
bool isMaintainer(const std::string& maintainer) {
    const size_t open = maintainer.rfind(" <");
    if (open == std::string::npos || open == 0 || maintainer.back() != '>' ||
        !isCleanText(maintainer) || maintainer.find(',') != std::string::npos)
        return false;
    const std::string address = maintainer.substr(open + 2, maintainer.size() - open - 3);
    const size_t at = address.find('@');
    // The address needs exactly one '@' with text on both sides, and no angle bracket or space.
    return at != std::string::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string::npos &&
           address.find_first_of("<> ") == std::string::npos;
}

std::string todayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r gives the date in UTC, not the local zone; "%Y-%m-%d" uses 11 of the 16 bytes, the
    // terminator included.
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// The toolkit's runtime templates beside its bin/.
fs::path installedRuntime(bool windows) {
    const fs::path runtimes = norv::api::programFolder() / ".." / "lib" / "kestrow";
    // lexically_normal folds the "..": a program folder /usr/bin gives /usr/lib/kestrow, or
    // /usr/lib/kestrow/windows.
    return (windows ? runtimes / "windows" : runtimes).lexically_normal();
}

void runWindowsBundle(const BundleOptions& options, std::ostream& out) {
    // Both signing files are checked before any work starts; an empty path is one that was not
    // given.
    for (const fs::path& file : {options.signing.certificate, options.signing.key})
        if (!file.empty() && !fs::is_regular_file(file))
            throw CommandError("the signing file " + file.string() + " does not exist");
    const WindowsLauncher made =
        writeWindowsLauncher(options.identity, options.sources, options.signing, options.out);
    out << "windows program folder: " << made.programFolder.string()
        << "\nwindows installer: " << made.installer.string() << "\n";
    if (options.signing.given())
        out << "signed: kestrow.exe, its DLLs, the uninstaller and the installer, with "
            << options.signing.certificate.string() << "\n";
    else
        out << "unsigned: no --sign-cert and --sign-key given; Windows SmartScreen warns users "
               "who start the installer\n";
}

}  // namespace

BundleOptions parseBundleOptions(const std::vector<std::string>& args) {
    // --windows is a word without a value.
    std::vector<std::string> valued = args;
    // std::erase removes every "--windows" and returns how many there were, so a repeated word is
    // harmless and CommandOptions sees only options with values.
    const bool windows = std::erase(valued, "--windows") > 0;
    const CommandOptions given(valued, {"id", "name", "version", "maintainer", "config", "skin",
                                        "icon", "runtime", "out", "sign-cert", "sign-key"});
    BundleOptions options;
    options.windows = windows;
    options.identity.id = given.required("id");
    options.identity.name = given.required("name");
    options.identity.version = given.required("version");
    options.identity.date = todayUtc();
    const std::optional<std::string> maintainer = given.value("maintainer");
    // Without --maintainer the field becomes "<name> publisher <root@localhost>".
    options.identity.maintainer =
        maintainer.value_or(options.identity.name + " publisher <root@localhost>");
    // An empty option stays an empty path, so later code can tell that it was not given.
    const auto absolute = [](const std::string& path) {
        return path.empty() ? fs::path() : fs::absolute(path);
    };
    options.sources.config = absolute(given.required("config"));
    options.sources.skin = absolute(given.value("skin").value_or(""));
    options.sources.icon = absolute(given.value("icon").value_or(""));
    // Without --runtime, the installed template for the chosen platform is used.
    options.sources.runtime =
        absolute(given.value("runtime").value_or(installedRuntime(windows).string()));
    options.signing.certificate = absolute(given.value("sign-cert").value_or(""));
    options.signing.key = absolute(given.value("sign-key").value_or(""));
    // Giving only one of the two is a usage error, so signing is either fully set or not set at
    // all.
    if (options.signing.certificate.empty() != options.signing.key.empty())
        throw UsageError("--sign-cert and --sign-key go together");
    if (options.signing.given() && !windows)
        throw UsageError("--sign-cert and --sign-key sign the Windows launcher (--windows)");
    // The tools a bundle runs work in folders of their own: every path is
    // made absolute here.
    options.out = fs::absolute(given.required("out"));
    // The menu's catalogue (AppStream) takes only reverse domain names.
    if (!NorvUserPlaces::IsProductId(norv::text::fromUtf8(options.identity.id)) ||
        std::ranges::count(options.identity.id, '.') < 2)
        throw UsageError(
            "--id must be a reverse domain name of 2 to 64 lowercase letters, digits, \".\" and "
            "\"-\" with at least three parts (e.g. com.example.game)");
    if (options.identity.name.empty() || !isCleanText(options.identity.name))
        throw UsageError("--name must be a non-empty UTF-8 text without control characters");
    if (!isPackageVersion(options.identity.version))
        throw UsageError(
            "--version must begin with a digit and hold only letters, digits and . + ~ -");
    // Only a given maintainer is checked: the default is built from the name,
    // which may hold a comma, and a call without the option must not fail.
    if (maintainer && !isMaintainer(*maintainer))
        throw UsageError(
            "--maintainer must be a name and an e-mail address, as in \"Game Studio "
            "<releases@game.example>\", without commas");
    return options;
}

void runBundle(const BundleOptions& options, std::ostream& out) {
    // All inputs are checked before the output folder is made, so a bad call writes nothing.
    checkPublisherConfig(options.sources.config);
    if (options.windows)
        checkWindowsRuntime(options.sources);
    else
        checkBrandingSources(options.sources);
    const MenuIcon icon = readMenuIcon(iconOf(options.sources));
    std::error_code error;
    fs::create_directories(options.out, error);
    // The is_directory test also catches a path that exists but is not a folder.
    if (error || !fs::is_directory(options.out))
        throw CommandError("cannot write to " + options.out.string() + ": " +
                           (error ? error.message() : "not a folder"));
    // The Windows launcher is built from the runtime and sources directly, so it leaves here
    // before any program folder is made.
    if (options.windows) return runWindowsBundle(options, out);

    // The program folder is made once and used by both packages; the work folder removes it when
    // runBundle returns or throws.
    const WorkFolder work(options.out, options.identity.id + "-program");
    const fs::path programFolder = work.path() / options.identity.id;
    makeBrandedProgramFolder(options.sources, options.identity.id, programFolder);
    // The Debian package is delivered first; if the archive then fails, the catch below removes
    // it.
    const fs::path deb = writeDebianPackage(options.identity, programFolder, icon, options.out);
    try {
        const fs::path portable = writePortableArchive(options.identity, options.sources.runtime,
                                                       programFolder, icon, options.out);
        out << "debian package: " << deb.string() << "\nportable folder: " << portable.string()
            << "\n";
    } catch (const CommandError&) {
        // Both or neither: a publisher must not ship half a release.
        std::error_code ignored;
        fs::remove(deb, ignored);
        throw;
    }
}

}  // namespace kestrow::server
