/*
 * Puts the publisher's icon and version into the Windows launcher. The PNG is wrapped in a
 * one-image .ico, and a resource script naming that icon and the version strings is written.
 * windres compiles the script into a .res, and the program's resource section is rebuilt with
 * those resources. The version is parsed by windowsVersionNumbers, whose text form the installer
 * script uses as well. Every step writes into the given work folder, which windres runs in, and PE
 * errors are turned into CommandError.
 */
#include "bundle/windows_branding.h"

#include <fstream>
#include <sstream>

#include "bundle/external_program.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"
#include "pe-image/pe_resources.h"
#include "pe-image/resource_file.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Low byte first: littleEndian(22, 4) gives the bytes 0x16, 0, 0, 0.
std::string littleEndian(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += char(value >> (8 * i) & 0xff);
    return text;
}

// A resource script's string: quotes doubled, backslashes escaped.
std::string scriptString(const std::string& text) {
    // For example a"b\c becomes "a""b\\c".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += "\"\"";
        else if (c == '\\')
            quoted += "\\\\";
        else
            quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::array<uint16_t, 4> windowsVersionNumbers(const std::string& version) {
    std::array<uint16_t, 4> numbers{};
    size_t at = 0;
    for (uint16_t& number : numbers) {
        // Each pass reads the digit run starting at `at`; an empty run stops the loop and leaves
        // this and the later numbers 0. For "2.1~rc1": "2" ends at '.', "1" ends at '~', which
        // stops it, giving 2,1,0,0.
        const size_t end = version.find_first_not_of("0123456789", at);
        const std::string digits = version.substr(at, end - at);
        if (digits.empty()) break;
        // The length test comes first, so stoul never sees a number too long for unsigned long;
        // "65536" passes it and is rejected by its value.
        if (digits.size() > 5 || std::stoul(digits) > 65535)
            throw CommandError("the version " + version +
                               " has a number above 65535, which Windows cannot show");
        number = uint16_t(std::stoul(digits));
        // Only a '.' continues to the next number; after four numbers the loop ends even when more
        // follow.
        if (end == std::string::npos || version[end] != '.') break;
        at = end + 1;
    }
    return numbers;
}

std::string windowsVersionText(const std::string& version, char separator) {
    std::string text;
    for (const uint16_t number : windowsVersionNumbers(version))
        text += (text.empty() ? "" : std::string(1, separator)) + std::to_string(number);
    return text;
}

std::string iconFileFromPng(const fs::path& png) {
    std::ifstream in(png, std::ios::binary);
    std::ostringstream image;
    image << in.rdbuf();
    // A file that cannot be opened and an empty file end in the same error.
    if (!in || image.str().empty()) throw CommandError("cannot read the icon " + png.string());
    // ICONDIR (reserved, type 1 = icon, one image), then its entry: width and
    // height 0 (= 256), no palette, 1 plane, 32 bits, size, offset 22.
    return littleEndian(0, 2) + littleEndian(1, 2) + littleEndian(1, 2) + std::string(4, '\0') +
           littleEndian(1, 2) + littleEndian(32, 2) +
           littleEndian(uint32_t(image.str().size()), 4) + littleEndian(22, 4) + image.str();
}

std::string brandingScript(const LauncherIdentity& identity, const std::string& iconFile,
                           const std::string& programFile) {
    const std::string numbers = windowsVersionText(identity.version, ',');
    std::string script = "#pragma code_page(65001)\n";
    script += "1 ICON " + scriptString(iconFile) + "\n";
    script += "1 VERSIONINFO\nFILEVERSION " + numbers + "\nPRODUCTVERSION " + numbers +
              "\nFILEOS 0x40004\nFILETYPE 0x1\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
              "  BLOCK \"040904b0\"\n  BEGIN\n";
    const std::pair<const char*, std::string> values[] = {
        {"CompanyName", companyName(identity)}, {"FileDescription", "Install " + identity.name},
        {"FileVersion", identity.version},      {"InternalName", identity.id},
        {"OriginalFilename", programFile},      {"ProductName", identity.name},
        {"ProductVersion", identity.version},
    };
    for (const auto& [key, value] : values)
        script += "   VALUE \"" + std::string(key) + "\", " + scriptString(value) + "\n";
    script +=
        "  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n"
        " END\nEND\n";
    return script;
}

fs::path brandWindowsProgram(const fs::path& program, const LauncherIdentity& identity,
                             const fs::path& png, const fs::path& work) {
    const fs::path icon = work / "launcher.ico";
    const fs::path script = work / "launcher.rc";
    const fs::path compiled = work / "launcher.res";
    WorkFolder::writeFile(icon, iconFileFromPng(png), fs::perms(0644));
    WorkFolder::writeFile(
        script, brandingScript(identity, icon.filename().string(), program.filename().string()),
        fs::perms(0644));
    // Only file names are passed: windres runs in `work`, where the icon, the script and the
    // output lie, and the script names the icon the same way.
    runProgram({"x86_64-w64-mingw32-windres", "--codepage=65001", script.filename().string(), "-O",
                "res", "-o", compiled.filename().string()},
               work);
    try {
        const pe::PeImage image = pe::PeImage::load(program);
        // The program's own resources are combined with those of the compiled file by
        // replaceResourceTypes, and the image rebuilt with the result replaces the program.
        const std::string branded = pe::withResources(
            image,
            pe::replaceResourceTypes(pe::readResources(image), pe::readResourceFile(compiled)));
        WorkFolder::writeFile(program, branded, fs::perms(0755));
    } catch (const pe::PeError& error) {
        throw CommandError(error.what());
    }
    return icon;
}

}  // namespace kestrow::server
