#include "stand_in_programs.h"

#include <stdexcept>
#include <vector>

#include "command_run.h"
#include "support/installed_program.h"
#include "testkit/sandbox.h"

namespace windowspackage {

namespace fs = std::filesystem;
using testsupport::writeFile;

namespace {

constexpr char kCompiler[] = "x86_64-w64-mingw32-gcc-posix";
constexpr char kWindres[] = "x86_64-w64-mingw32-windres";

constexpr char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
    "<assemblyIdentity type=\"win32\" name=\"Kestrow.StandIn\" version=\"1.0.0.0\"/>"
    "</assembly>\n";

// Prints, as UTF-8 lines: the DLL chain's answer, the fixed file version, the
// version strings a publisher sets, and whether icon 1 loads.
constexpr char kLauncher[] = R"(#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
__declspec(dllimport) int stand_a(void);
static void say(const char* key, const wchar_t* value) {
    char text[1024];
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL);
    printf("%s %s\n", key, text);
}
int main(void) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    printf("dlls %d\n", stand_a());
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(self, &ignored);
    if (size) {
        void* info = malloc(size);
        GetFileVersionInfoW(self, 0, size, info);
        VS_FIXEDFILEINFO* fixed;
        UINT length;
        if (VerQueryValueW(info, L"\\", (void**)&fixed, &length))
            printf("version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                   LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                   LOWORD(fixed->dwFileVersionLS));
        const char* keys[] = {"ProductName", "FileDescription", "CompanyName", "ProductVersion"};
        for (int i = 0; i < 4; ++i) {
            wchar_t query[128];
            wchar_t* value;
            swprintf(query, 128, L"\\StringFileInfo\\040904b0\\%hs", keys[i]);
            if (VerQueryValueW(info, query, (void**)&value, &length)) say(keys[i], value);
        }
    }
    HANDLE icon = LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                             LR_DEFAULTSIZE);
    printf("icon %s\n", icon ? "loaded" : "missing");
    return 0;
}
)";

void compile(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> commandLine = {kCompiler, "-O1", "-s"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    const Finished done = run(commandLine, {}, folder);
    if (done.status != 0) throw std::runtime_error("compiling a stand-in failed: " + done.errors);
}

StandInPrograms build(const fs::path& root) {
    StandInPrograms made{root / "programs", root / "dlls", kManifest};
    const fs::path source = root / "source";
    fs::create_directories(made.programs);
    fs::create_directories(made.dlls);
    fs::create_directories(source);
    const auto dll = [&](const std::string& name, const std::string& body) {
        writeFile(source / (name + ".c"), body);
        return source / (name + ".c");
    };
    const fs::path b = dll("stand_b", "__declspec(dllexport) int stand_b(void) { return 2; }\n");
    const fs::path c = dll("stand_c", "__declspec(dllexport) int stand_c(void) { return 3; }\n");
    const fs::path a = dll("stand_a",
                           "__declspec(dllimport) int stand_b(void);\n"
                           "__declspec(dllexport) int stand_a(void) { return stand_b() + 1; }\n");
    const fs::path extra = dll("extra", "__declspec(dllexport) int extra(void) { return 4; }\n");
    compile(source, {"-shared", b.string(), "-o", (made.dlls / "libstand_b.dll").string()});
    compile(source, {"-shared", c.string(), "-o", (made.dlls / "libstand_c.dll").string()});
    compile(source, {"-shared", a.string(), "-o", (made.programs / "libstand_a.dll").string(),
                     "-L" + made.dlls.string(), "-lstand_b"});
    compile(source, {"-shared", extra.string(), "-o", (made.programs / "libextra.dll").string()});

    writeFile(source / "kestrow.manifest", kManifest);
    writeFile(source / "kestrow.rc", "1 24 \"kestrow.manifest\"\n");
    const Finished resources =
        run({kWindres, "kestrow.rc", "-O", "coff", "-o", "kestrow-rc.o"}, {}, source);
    if (resources.status != 0) throw std::runtime_error("windres failed: " + resources.errors);
    writeFile(source / "kestrow.c", kLauncher);
    compile(source, {"kestrow.c", "kestrow-rc.o", "-o", (made.programs / "kestrow.exe").string(),
                     "-L" + made.programs.string(), "-lstand_a", "-lversion"});
    writeFile(source / "fetch.c",
              "__declspec(dllimport) int stand_c(void);\n"
              "int main(void) { return stand_c() - 3; }\n");
    compile(source, {"fetch.c", "-o", (made.programs / "norv-fetch.exe").string(),
                     "-L" + made.dlls.string(), "-lstand_c"});
    return made;
}

}  // namespace

std::optional<StandInPrograms> standInPrograms(std::string& why) {
    for (const char* tool : {kCompiler, kWindres})
        if (!testsupport::installedProgram(tool)) {
            why = std::string(tool) + " is not installed (scripts/install-deps brings it)";
            return std::nullopt;
        }
    static const testsupport::Sandbox root;
    static const StandInPrograms made = build(root.path());
    return made;
}

void makeWindowsRuntime(const StandInPrograms& programs, const fs::path& folder) {
    fs::create_directories(folder);
    for (const fs::path& from : {programs.programs, programs.dlls})
        fs::copy(from, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(fs::path(KESTROW_DATA) / "uitexts.xml", folder / "uitexts.xml");
    fs::copy(fs::path(KESTROW_DATA) / "icon.png", folder / "icon.png");
    fs::copy(fs::path(KESTROW_DATA) / "xar", folder / "xar", fs::copy_options::recursive);
}

}  // namespace windowspackage
