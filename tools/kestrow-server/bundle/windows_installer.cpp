/*
 * Generates and runs the NSIS script of the per-user Windows installer. installerScript writes, in
 * order, the header settings and version information, an optional step that signs the uninstaller,
 * and the pages. It then writes the install section (files, uninstaller, Start menu shortcut,
 * uninstall registry values) and the uninstall section that removes them again. Each identity text
 * that is written passes through quoted, so that "$" and '"' reach the installer literally.
 * writeInstaller saves the script in the work folder and runs makensis there.
 */
#include "bundle/windows_installer.h"

#include "bundle/external_program.h"
#include "bundle/windows_branding.h"
#include "bundle/work_folder.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// The installer's registry key, under HKCU: Apps & features lists it.
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A quoted string of the script: "$" starts a variable and "\"" is "$\"".
std::string quoted(const std::string& text) {
    // For example Say "hi" $5 becomes "Say $\"hi$\" $$5".
    std::string value = "\"";
    for (const char c : text) {
        if (c == '$')
            value += "$$";
        else if (c == '"')
            value += "$\\\"";
        else
            value += c;
    }
    return value + "\"";
}

}  // namespace

std::string shortcutName(const std::string& name) {
    std::string file = "Install " + name;
    // Each character Windows refuses in a file name becomes '_': the name "A/B" gives "Install
    // A_B.lnk".
    for (char& c : file)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return file + ".lnk";
}

std::string installerScript(const LauncherIdentity& identity, const fs::path& programFolder,
                            const fs::path& icon, const fs::path& installer,
                            const SigningKey& signing) {
    // VIProductVersion takes four dot-separated numbers, so the version is reduced to them;
    // identity.version itself goes into the text keys.
    const std::string numbers = windowsVersionText(identity.version, '.');
    const std::string key = quoted(kUninstallKey + identity.id);
    const std::string company = companyName(identity);
    // substr(1) drops the opening quote that quoted adds, so the $SMPROGRAMS prefix and the
    // escaped name form one string: the name "A$B" gives "$SMPROGRAMS\Install A$$B.lnk".
    const std::string link = "\"$SMPROGRAMS\\" + quoted(shortcutName(identity.name)).substr(1);
    std::string s;
    // NSIS's 64-bit installer header: Wine here runs only 64-bit programs.
    s += "Target amd64-unicode\nSetCompressor /SOLID lzma\nRequestExecutionLevel user\n";
    s += "ManifestDPIAware true\n";
    s += "Name " + quoted(identity.name) + "\n";
    s += "OutFile " + quoted(installer.string()) + "\n";
    s += "InstallDir \"$LOCALAPPDATA\\Programs\\" + quoted(identity.id).substr(1) + "\n";
    s += "Icon " + quoted(icon.string()) + "\nUninstallIcon " + quoted(icon.string()) + "\n";
    s += "VIProductVersion " + numbers + "\nVIFileVersion " + numbers + "\n";
    s += "VIAddVersionKey /LANG=1033 ProductName " + quoted(identity.name) + "\n";
    s += "VIAddVersionKey /LANG=1033 ProductVersion " + quoted(identity.version) + "\n";
    s += "VIAddVersionKey /LANG=1033 FileDescription " + quoted("Set up " + identity.name) + "\n";
    s += "VIAddVersionKey /LANG=1033 FileVersion " + quoted(identity.version) + "\n";
    s += "VIAddVersionKey /LANG=1033 LegalCopyright " + quoted(company) + "\n";
    // !uninstfinalize runs the command on the uninstaller file that makensis writes, %1 standing
    // for that file.
    if (signing.given())
        s += "!uninstfinalize " +
             quoted(
                 signingCommand(signing, "Uninstall " + identity.name, "\"%1\"", "\"%1.signed\"")) +
             " = 0\n";  // a failed signature fails the installer
    s += "Page instfiles\nUninstPage uninstConfirm\nUninstPage instfiles\n";
    // SetShellVarContext current makes $SMPROGRAMS the user's own Start menu, which an installer
    // without elevation can write.
    s += "Section\n SetShellVarContext current\n SetOutPath \"$INSTDIR\"\n";
    s += " File /r " + quoted((programFolder / "*").string()) + "\n";
    s += " WriteUninstaller \"$INSTDIR\\uninstall.exe\"\n";
    s +=
        " CreateShortCut " + link + " \"$INSTDIR\\kestrow.exe\" \"\" \"$INSTDIR\\kestrow.exe\" 0\n";
    const std::pair<const char*, std::string> values[] = {
        {"DisplayName", quoted(identity.name)},
        {"DisplayVersion", quoted(identity.version)},
        {"Publisher", quoted(company)},
        {"DisplayIcon", "\"$INSTDIR\\kestrow.exe,0\""},
        {"InstallLocation", "\"$INSTDIR\""},
        {"UninstallString", "\"$\\\"$INSTDIR\\uninstall.exe$\\\"\""},
        {"QuietUninstallString", "\"$\\\"$INSTDIR\\uninstall.exe$\\\" /S\""},
    };
    for (const auto& [name, value] : values)
        s += " WriteRegStr HKCU " + key + " " + name + " " + value + "\n";
    s += " WriteRegDWORD HKCU " + key + " NoModify 1\n WriteRegDWORD HKCU " + key + " NoRepair 1\n";
    s += "SectionEnd\n";
    // The uninstall section sets the same shell context so that it deletes the same shortcut, then
    // the folder and the key.
    s += "Section Uninstall\n SetShellVarContext current\n Delete " + link + "\n";
    s += " RMDir /r \"$INSTDIR\"\n DeleteRegKey HKCU " + key + "\nSectionEnd\n";
    return s;
}

void writeInstaller(const LauncherIdentity& identity, const fs::path& programFolder,
                    const fs::path& icon, const fs::path& installer, const SigningKey& signing,
                    const fs::path& work) {
    const fs::path script = work / "installer.nsi";
    WorkFolder::writeFile(script,
                          installerScript(identity, programFolder, icon, installer, signing),
                          fs::perms(0644));
    // -INPUTCHARSET UTF8 matches the script's UTF-8 text, and -NOCD keeps makensis in `work`
    // instead of changing to the script's folder.
    runProgram({"makensis", "-V2", "-INPUTCHARSET", "UTF8", "-NOCD", script.string()}, work);
}

}  // namespace kestrow::server
