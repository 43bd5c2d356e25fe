// The Windows side of the publisher's toolkit, on stand-in programs that the
// tests compile with MinGW-w64: the toolkit zip carries exactly the DLLs its
// programs import; `kestrow-server bundle --windows` brands kestrow.exe
// (icon and version read back from the file, and by Windows itself under
// Wine), signs what it makes when asked (checked with osslsigncode against a
// throw-away certificate authority), and its installer installs into
// %LOCALAPPDATA%\Programs\<id> and uninstalls cleanly under Wine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "command_run.h"
#include "pe-image/pe_image.h"
#include "pe-image/pe_resources.h"
#include "stand_in_programs.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/installed_program.h"
#include "support/square_png.h"
#include "testkit/sandbox.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace windowspackage;
using testsupport::readFile;
using testsupport::writeFile;

constexpr char kId[] = "com.example.game";
constexpr char kConfig[] =
    "<config><entry>http://127.0.0.1:9/get_package</entry><pid>7</pid>"
    "<language>english</language><mode></mode><saveloc></saveloc></config>";
constexpr char kUninstallKey[] =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.example.game";

// The tools a bundle runs; a test that needs one that is missing is skipped.
std::string missingTool(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools)
        if (!testsupport::installedProgram(tool))
            return tool + " is not installed (scripts/install-deps brings it)";
    return {};
}

// Every path below the zip's top, after unpacking it into `into`.
std::set<std::string> zipTree(const fs::path& zip, const fs::path& into) {
    fs::create_directories(into);
    const Finished unpacked = run({"bsdtar", "-xf", zip.string(), "-C", into.string()});
    EXPECT_EQ(unpacked.status, 0) << unpacked.errors;
    return testsupport::folderTree(into);
}

std::set<std::string> withPrefix(const std::string& prefix, const std::set<std::string>& paths) {
    std::set<std::string> result;
    for (const std::string& path : paths) result.insert(prefix + path);
    return result;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::string utf16(const std::u16string& text) {
    std::string bytes;
    for (const char16_t c : text) bytes += {char(c & 0xff), char(c >> 8)};
    return bytes;
}

// A certificate authority and a code-signing certificate it issued, made
// with openssl in `folder`: ca.pem, signer.pem, signer.key.
void makeSigningCertificate(const fs::path& folder, const std::string& stem) {
    const std::string base = (folder / stem).string();
    writeFile(folder / (stem + ".ext"),
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
              "extendedKeyUsage=codeSigning\n");
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=Kestrow Test CA " + stem, "-keyout", base + "-ca.key", "-out", base + "-ca.pem"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Game Studio", "-keyout",
         base + "-signer.key", "-out", base + "-signer.csr"},
        {"openssl", "x509", "-req", "-in", base + "-signer.csr", "-CA", base + "-ca.pem", "-CAkey",
         base + "-ca.key", "-CAcreateserial", "-days", "2", "-extfile", base + ".ext", "-out",
         base + "-signer.pem"},
    };
    for (const std::vector<std::string>& step : steps) {
        const Finished done = run(step);
        ASSERT_EQ(done.status, 0) << done.errors;
    }
}

Finished verifySignature(const fs::path& file, const fs::path& authority) {
    return run({"osslsigncode", "verify", "-CAfile", authority.string(), "-in", file.string()});
}

// A publisher's files beside the Windows runtime made from the stand-ins.
struct WindowsPublisher {
    explicit WindowsPublisher(const StandInPrograms& programs) {
        makeWindowsRuntime(programs, runtime);
        writeFile(config, kConfig);
        fs::create_directories(skin / "layout");
        writeFile(skin / "layout/layout.xml", "<window/>");
        writeFile(icon, testsupport::squarePng(256));
    }

    // bundle --windows with the options of a well-formed call that `extra`
    // does not give.
    Finished bundle(const std::vector<std::string>& extra) const {
        std::vector<std::string> commandLine = {KESTROW_SERVER_PROGRAM, "bundle", "--windows",
                                                "--out", out.string()};
        commandLine.insert(commandLine.end(), extra.begin(), extra.end());
        const std::vector<std::pair<std::string, std::string>> defaults = {
            {"--id", kId},
            {"--name", "Jeu é & \"Co\""},
            {"--version", "2.1~rc1"},
            {"--maintainer", "Jeu Studio <releases@game.example>"},
            {"--config", config.string()},
            {"--skin", skin.string()},
            {"--icon", icon.string()},
            {"--runtime", runtime.string()}};
        for (const auto& [option, value] : defaults)
            if (std::ranges::find(extra, option) == extra.end())
                commandLine.insert(commandLine.end(), {option, value});
        return run(commandLine);
    }

    testsupport::Sandbox sandbox;
    fs::path runtime = sandbox / "runtime";
    fs::path config = sandbox / "config.xml";
    fs::path skin = sandbox / "skin";
    fs::path icon = sandbox / "icon.png";
    fs::path out = sandbox / "out";
    fs::path zip = out / "com.example.game-2.1~rc1-windows-x86_64.zip";
    fs::path installer = out / "com.example.game-2.1~rc1-windows-x86_64-setup.exe";
};

#define SKIP_WITHOUT(...)                                                                          \
    do {                                                                                           \
        if (const std::string why = missingTool({__VA_ARGS__}); !why.empty()) GTEST_SKIP() << why; \
    } while (false)

#define STAND_INS(name)                                 \
    std::string standInsMissing;                        \
    const auto name = standInPrograms(standInsMissing); \
    if (!name) GTEST_SKIP() << standInsMissing

TEST(WindowsToolkitArchive, CarriesItsProgramsTheDllsTheyImportAndTheDefaultData) {
    STAND_INS(programs);
    const testsupport::Sandbox sandbox;
    const Finished made = run({WINDOWS_TOOLKIT_ARCHIVE, "--programs", programs->programs.string(),
                               "--data", KESTROW_DATA, "--dlls", programs->dlls.string(),
                               "--version", "9.9", "--out", (sandbox / "out").string()});
    ASSERT_EQ(made.status, 0) << made.errors;
    const fs::path zip = sandbox / "out/kestrow-9.9-windows-x86_64.zip";
    EXPECT_EQ(
        made.output,
        "windows toolkit archive: carries " + (programs->programs / "libstand_a.dll").string() +
            "\nwindows toolkit archive: carries " + (programs->dlls / "libstand_b.dll").string() +
            "\nwindows toolkit archive: carries " + (programs->dlls / "libstand_c.dll").string() +
            "\nwindows toolkit archive: " + zip.string() + "\n");
    EXPECT_EQ(filesIn(sandbox / "out"), std::vector<std::string>{zip.filename().string()});

    // libextra.dll lies beside the programs, but nothing imports it.
    std::set<std::string> expected = {"kestrow-9.9",
                                      "kestrow-9.9/kestrow.exe",
                                      "kestrow-9.9/norv-fetch.exe",
                                      "kestrow-9.9/libstand_a.dll",
                                      "kestrow-9.9/libstand_b.dll",
                                      "kestrow-9.9/libstand_c.dll",
                                      "kestrow-9.9/config.xml",
                                      "kestrow-9.9/uitexts.xml",
                                      "kestrow-9.9/icon.png",
                                      "kestrow-9.9/xar"};
    expected.merge(
        withPrefix("kestrow-9.9/xar/", testsupport::folderTree(fs::path(KESTROW_DATA) / "xar")));
    EXPECT_EQ(zipTree(zip, sandbox / "unpacked"), expected);
    EXPECT_EQ(readFile(sandbox / "unpacked/kestrow-9.9/kestrow.exe"),
              readFile(programs->programs / "kestrow.exe"));
}

TEST(WindowsToolkitArchive, RefusesProgramsItCannotShipAndWritesNothing) {
    STAND_INS(programs);
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> prepare;
        bool searchDlls;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a DLL in no folder", [](const fs::path&) {}, false,
         "norv-fetch.exe imports libstand_c.dll, which is no Windows DLL and is not in "},
        {"a program that is no PE file",
         [](const fs::path& folder) { writeFile(folder / "kestrow.exe", "#!/bin/sh\n"); }, true,
         "is no Windows program"},
        {"a program missing", [](const fs::path& folder) { fs::remove(folder / "norv-fetch.exe"); },
         true, "has no norv-fetch.exe"},
    };
    for (const Case& c : cases) {
        const testsupport::Sandbox sandbox;
        const fs::path folder = sandbox / "programs";
        fs::copy(programs->programs, folder, fs::copy_options::recursive);
        c.prepare(folder);
        std::vector<std::string> commandLine = {WINDOWS_TOOLKIT_ARCHIVE,
                                                "--programs",
                                                folder.string(),
                                                "--data",
                                                KESTROW_DATA,
                                                "--version",
                                                "9.9",
                                                "--out",
                                                (sandbox / "out").string()};
        if (c.searchDlls)
            commandLine.insert(commandLine.end(), {"--dlls", programs->dlls.string()});
        const Finished refused = run(commandLine);
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.errors.find(c.message), std::string::npos)
            << c.what << ": " << refused.errors;
        EXPECT_EQ(filesIn(sandbox / "out"), std::vector<std::string>{}) << c.what;
    }
}

TEST(WindowsBundle, RefusesWhatItCannotBrandOrSignAndWritesNothing) {
    STAND_INS(programs);
    SKIP_WITHOUT("makensis", "osslsigncode", "openssl");
    const testsupport::Sandbox keys;
    makeSigningCertificate(keys.path(), "one");
    makeSigningCertificate(keys.path(), "two");
    const std::string cert = (keys / "one-signer.pem").string();
    const std::string key = (keys / "one-signer.key").string();
    struct Case {
        const char* what;
        std::function<void(WindowsPublisher&)> prepare;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const auto nothing = [](WindowsPublisher&) {};
    const std::vector<Case> cases = {
        {"certificate without key",
         nothing,
         {"--sign-cert", cert},
         2,
         "--sign-cert and --sign-key go together"},
        {"a key that is not the certificate's",
         nothing,
         {"--sign-cert", cert, "--sign-key", (keys / "two-signer.key").string()},
         1,
         "osslsigncode failed"},
        {"a certificate that does not exist",
         nothing,
         {"--sign-cert", (keys / "none.pem").string(), "--sign-key", key},
         1,
         "the signing file " + (keys / "none.pem").string() + " does not exist"},
        {"runtime without kestrow.exe",
         [](WindowsPublisher& p) { fs::remove(p.runtime / "kestrow.exe"); },
         {},
         1,
         "has no kestrow.exe"},
        {"kestrow.exe that is no program",
         [](WindowsPublisher& p) { writeFile(p.runtime / "kestrow.exe", "MZ"); },
         {},
         1,
         "is no Windows program"},
        {"a DLL the runtime lacks",
         [](WindowsPublisher& p) { fs::remove(p.runtime / "libstand_b.dll"); },
         {},
         1,
         "libstand_a.dll imports libstand_b.dll, which is no Windows DLL"},
        {"a version Windows cannot show",
         nothing,
         {"--version", "70000.1"},
         1,
         "has a number above 65535"},
    };
    for (const Case& c : cases) {
        WindowsPublisher publisher(*programs);
        c.prepare(publisher);
        const Finished refused = publisher.bundle(c.arguments);
        EXPECT_EQ(refused.status, c.status) << c.what << ": " << refused.errors;
        EXPECT_NE(refused.errors.find(c.message), std::string::npos)
            << c.what << ": " << refused.errors;
        EXPECT_EQ(filesIn(publisher.out), std::vector<std::string>{}) << c.what;
    }
    // Signing is for the Windows launcher only.
    const testsupport::Sandbox sandbox;
    const Finished linux =
        run({KESTROW_SERVER_PROGRAM, "bundle", "--id", kId, "--name", "Game", "--version", "1",
             "--config", "c.xml", "--out", "out", "--sign-cert", cert, "--sign-key", key},
            {}, sandbox.path());
    EXPECT_EQ(linux.status, 2);
    EXPECT_NE(linux.errors.find("sign the Windows launcher (--windows)"), std::string::npos)
        << linux.errors;
}

TEST(WindowsBundle, BrandsKestrowExeCarriesItsDllsAndSaysItIsUnsigned) {
    STAND_INS(programs);
    SKIP_WITHOUT("makensis", "osslsigncode", "openssl");
    const WindowsPublisher publisher(*programs);
    const Finished made = publisher.bundle({});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.output, "windows program folder: " + publisher.zip.string() +
                               "\nwindows installer: " + publisher.installer.string() +
                               "\nunsigned: no --sign-cert and --sign-key given; Windows "
                               "SmartScreen warns users who start the installer\n");
    EXPECT_EQ(filesIn(publisher.out),
              (std::vector<std::string>{publisher.installer.filename().string(),
                                        publisher.zip.filename().string()}));

    // Only what kestrow.exe needs: not norv-fetch.exe, its libstand_c.dll or
    // the DLL nothing imports.
    const fs::path unpacked = publisher.sandbox / "unpacked";
    EXPECT_EQ(
        zipTree(publisher.zip, unpacked),
        (std::set<std::string>{
            "com.example.game", "com.example.game/kestrow.exe", "com.example.game/libstand_a.dll",
            "com.example.game/libstand_b.dll", "com.example.game/uitexts.xml",
            "com.example.game/icon.png", "com.example.game/config.xml", "com.example.game/xar",
            "com.example.game/xar/Kestrow", "com.example.game/xar/Kestrow/layout",
            "com.example.game/xar/Kestrow/layout/layout.xml"}));
    const fs::path folder = unpacked / kId;
    EXPECT_NE(readFile(folder / "config.xml").find("<id>com.example.game</id>"), std::string::npos);
    EXPECT_EQ(readFile(folder / "libstand_a.dll"), readFile(programs->programs / "libstand_a.dll"));

    // The icon is the publisher's PNG as it is; the manifest the program was
    // linked with stays.
    const auto ofType = [&](const fs::path& program, uint16_t type) {
        std::vector<std::string> data;
        for (const kestrow::pe::Resource& r :
             kestrow::pe::readResources(kestrow::pe::PeImage::load(program)))
            if (r.type.text.empty() && r.type.number == type) data.push_back(r.data);
        return data;
    };
    using namespace kestrow::pe;
    const fs::path launcher = folder / "kestrow.exe";
    EXPECT_EQ(ofType(launcher, kIconImage), std::vector<std::string>{readFile(publisher.icon)});
    EXPECT_EQ(ofType(launcher, kIconGroup).size(), 1u);
    EXPECT_EQ(ofType(launcher, kManifest), std::vector<std::string>{programs->manifest});
    ASSERT_EQ(ofType(launcher, kVersionInfo).size(), 1u);
    const std::string version = ofType(launcher, kVersionInfo).front();
    for (const std::u16string text : {u"Jeu é & \"Co\"", u"Install Jeu é & \"Co\"", u"Jeu Studio",
                                      u"2.1~rc1", u"com.example.game"})
        EXPECT_NE(version.find(utf16(text)), std::string::npos);
    // VS_FIXEDFILEINFO's file version, 2.1.0.0, after its signature.
    const size_t fixed = version.find(std::string("\xbd\x04\xef\xfe", 4));
    ASSERT_NE(fixed, std::string::npos);
    EXPECT_EQ(version.substr(fixed + 8, 8), std::string("\x01\x00\x02\x00\x00\x00\x00\x00", 8));

    // The installer shows the same icon and names the product.
    EXPECT_EQ(ofType(publisher.installer, kIconImage),
              std::vector<std::string>{readFile(publisher.icon)});
    ASSERT_EQ(ofType(publisher.installer, kVersionInfo).size(), 1u);
    EXPECT_NE(
        ofType(publisher.installer, kVersionInfo).front().find(utf16(u"Set up Jeu é & \"Co\"")),
        std::string::npos);

    const Finished unsignedCheck =
        run({"osslsigncode", "verify", "-in", publisher.installer.string()});
    EXPECT_NE(unsignedCheck.status, 0) << unsignedCheck.output;
}

TEST(WindowsBundle, SignedInstallerInstallsAndUninstallsCleanlyUnderWine) {
    STAND_INS(programs);
    SKIP_WITHOUT("makensis", "osslsigncode", "openssl", "wine", "wineserver");
    const WindowsPublisher publisher(*programs);
    makeSigningCertificate(publisher.sandbox.path(), "studio");
    makeSigningCertificate(publisher.sandbox.path(), "stranger");
    const fs::path authority = publisher.sandbox / "studio-ca.pem";
    const Finished made =
        publisher.bundle({"--sign-cert", (publisher.sandbox / "studio-signer.pem").string(),
                          "--sign-key", (publisher.sandbox / "studio-signer.key").string()});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_NE(made.output.find("\nsigned: kestrow.exe, its DLLs, the uninstaller and the "
                               "installer, with "),
              std::string::npos)
        << made.output;
    const fs::path unpacked = publisher.sandbox / "unpacked";
    zipTree(publisher.zip, unpacked);
    for (const fs::path& file :
         {unpacked / kId / "kestrow.exe", unpacked / kId / "libstand_a.dll", publisher.installer}) {
        const Finished verified = verifySignature(file, authority);
        EXPECT_EQ(verified.status, 0) << file << verified.output << verified.errors;
        EXPECT_NE(verified.output.find("Signature verification: ok"), std::string::npos)
            << verified.output;
        EXPECT_NE(verifySignature(file, publisher.sandbox / "stranger-ca.pem").status, 0)
            << "another authority's trust must not verify " << file;
    }

    std::string why;
    std::optional<WinePrefix> wine = WinePrefix::make(publisher.sandbox / "wine", why);
    if (!wine) GTEST_SKIP() << why;
    const Finished installed = wine->run({publisher.installer.string(), "/S"});
    ASSERT_EQ(installed.status, 0) << installed.errors;

    const std::string installFolder = wine->variable("LOCALAPPDATA") + "\\Programs\\" + kId;
    const fs::path folder = wine->unixPath(installFolder);
    std::set<std::string> expected = testsupport::folderTree(unpacked / kId);
    expected.insert("uninstall.exe");
    EXPECT_EQ(testsupport::folderTree(folder), expected);
    EXPECT_EQ(readFile(folder / "kestrow.exe"), readFile(unpacked / kId / "kestrow.exe"));
    const fs::path shortcut =
        wine->unixPath(wine->variable("APPDATA") +
                       "\\Microsoft\\Windows\\Start Menu\\Programs\\Install Jeu é & _Co_.lnk");
    EXPECT_TRUE(fs::is_regular_file(shortcut)) << shortcut;
    const Finished entry = wine->run({"reg", "query", kUninstallKey});
    EXPECT_EQ(entry.status, 0) << entry.errors;
    for (const std::string& line : std::vector<std::string>{
             "DisplayVersion    REG_SZ    2.1~rc1", "Publisher    REG_SZ    Jeu Studio",
             "UninstallString    REG_SZ    \"" + installFolder + "\\uninstall.exe\"",
             "InstallLocation    REG_SZ    " + installFolder})
        EXPECT_NE(entry.output.find(line), std::string::npos) << line << "\n" << entry.output;
    const Finished uninstallerSigned = verifySignature(folder / "uninstall.exe", authority);
    EXPECT_EQ(uninstallerSigned.status, 0) << uninstallerSigned.output;

    // Windows itself reads the publisher's version and icon from the
    // installed program.
    const Finished ran = wine->run({installFolder + "\\kestrow.exe"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    for (const char* line : {"dlls 3\n", "version 2.1.0.0\n", "ProductName Jeu é & \"Co\"\n",
                             "FileDescription Install Jeu é & \"Co\"\n", "CompanyName Jeu Studio\n",
                             "ProductVersion 2.1~rc1\n", "icon loaded\n"})
        EXPECT_NE(ran.output.find(line), std::string::npos) << line << ran.output;

    // The uninstaller copies itself out of the folder and goes on from there
    // after the command returns.
    const Finished uninstalled = wine->run({installFolder + "\\uninstall.exe", "/S"});
    EXPECT_EQ(uninstalled.status, 0) << uninstalled.errors;
    EXPECT_TRUE(testsupport::eventually([&] { return !fs::exists(folder); },
                                        std::chrono::minutes(2), std::chrono::milliseconds(200)))
        << "the program folder stays: " << folder;
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_NE(wine->run({"reg", "query", kUninstallKey}).status, 0)
        << "the Apps & features entry stays";
}

// The Windows build's real kestrow.exe, shipped as a publisher ships it: the
// toolkit zip made from the build, a branded installer from that zip,
// installed under Wine, started from its install folder against
// kestrow-server on 127.0.0.1 until it shows its first window line.
TEST(WindowsBundle, InstalledKestrowStartsAgainstALocalServer) {
    const fs::path build = KESTROW_WINDOWS_BIN;
    if (!fs::is_regular_file(build / "kestrow.exe"))
        GTEST_SKIP() << "no Windows build with kestrow.exe in " << build
                     << " (scripts/build --target windows makes it)";
    SKIP_WITHOUT("makensis", "wine", "wineserver", "bsdtar");
    const testsupport::Sandbox sandbox;
    // The build's programs and every DLL they import: norv-fetch.exe lies
    // beside kestrow.exe in the build.
    const Finished zipped =
        run({WINDOWS_TOOLKIT_ARCHIVE, "--programs", build.string(), "--data", KESTROW_DATA,
             "--version", "0.1", "--out", (sandbox / "toolkit").string()});
    ASSERT_EQ(zipped.status, 0) << zipped.errors;
    zipTree(sandbox / "toolkit/kestrow-0.1-windows-x86_64.zip", sandbox / "runtime");

    fs::create_directories(sandbox / "product");
    writeFile(sandbox / "product/setup.exe", "not run here");
    const Finished packed =
        run({KESTROW_SERVER_PROGRAM, "pack", "--product", (sandbox / "product").string(), "--out",
             (sandbox / "packages/7").string(), "--pid", "7", "--name", "Game"});
    ASSERT_EQ(packed.status, 0) << packed.errors;
    testsupport::ChildProcess::Options serving;
    serving.commandLine = {KESTROW_SERVER_PROGRAM,
                           "serve",
                           "--port",
                           "0",
                           "--packages",
                           (sandbox / "packages").string(),
                           "--db",
                           (sandbox / "reports.db").string()};
    serving.captureOutput = true;
    testsupport::ChildProcess server(serving);
    const std::optional<std::string> banner = server.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(banner && banner->starts_with("kestrow-server listening on ")) << server.errors();
    const std::string base = banner->substr(std::string("kestrow-server listening on ").size());

    writeFile(sandbox / "config.xml", "<config><entry>" + base +
                                          "/get_package</entry><pid>7</pid><language>english"
                                          "</language><mode></mode><saveloc></saveloc></config>");
    const Finished made =
        run({KESTROW_SERVER_PROGRAM, "bundle", "--windows", "--id", kId, "--name", "Game",
             "--version", "1.0", "--config", (sandbox / "config.xml").string(), "--runtime",
             (sandbox / "runtime/kestrow-0.1").string(), "--out", (sandbox / "out").string()});
    ASSERT_EQ(made.status, 0) << made.errors;

    std::string why;
    std::optional<WinePrefix> wine = WinePrefix::make(sandbox / "wine", why);
    if (!wine) GTEST_SKIP() << why;
    const Finished installed =
        wine->run({(sandbox / "out/com.example.game-1.0-windows-x86_64-setup.exe").string(), "/S"});
    ASSERT_EQ(installed.status, 0) << installed.errors;
    const std::string folder = wine->variable("LOCALAPPDATA") + "\\Programs\\" + kId;

    // Its input stays open: the lines front-end ends at the end of its input.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    testsupport::ChildProcess::Options launching;
    launching.commandLine = {"wine", folder + "\\kestrow.exe"};
    launching.environment = wine->environment();
    launching.environment.insert(launching.environment.end(),
                                 {"KESTROW_UI=lines", "KESTROW_SHUTDOWN_COMMAND=true"});
    launching.input = input[0];
    launching.captureOutput = true;
    launching.captureErrors = true;
    testsupport::ChildProcess kestrow(launching);
    ::close(input[0]);
    const std::optional<std::string> first = kestrow.readLine(std::chrono::minutes(2));
    ::close(input[1]);
    ASSERT_TRUE(first) << "no window line; standard error: " << kestrow.errors();
    EXPECT_NE(first->find(' '), std::string::npos)
        << "\"<control> <property> <value>\": " << *first;
}

}  // namespace
