// Makes the Windows toolkit zip, kestrow-<version>-windows-x86_64.zip: one
// folder kestrow-<version>/ with kestrow.exe and norv-fetch.exe, every DLL
// they import (directly or through another DLL) that Windows does not have,
// and the default data (config.xml, uitexts.xml, icon.png, the skin in xar/).
// Unpacked, it is also the runtime template of `kestrow-server bundle
// --windows`.
//   windows-toolkit-archive --programs DIR --data DIR [--dlls DIR]...
//                           --version V --out DIR
// DLLs are looked for in the programs' folder first, then in each --dlls
// folder in turn.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bundle/work_folder.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "pack/folder_zip.h"
#include "pe-image/carried_dlls.h"
#include "pe-image/pe_image.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::server;

constexpr const char* kPrograms[] = {"kestrow.exe", "norv-fetch.exe"};
constexpr const char* kData[] = {"config.xml", "uitexts.xml", "icon.png", "xar"};

void copyInto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy(from, to, fs::copy_options::recursive, error);
    if (error) throw CommandError("cannot copy " + from.string() + ": " + error.message());
}

int run(const std::vector<std::string>& args) {
    const CommandOptions given(args, {"programs", "data", "dlls", "version", "out"}, {"dlls"});
    const fs::path programs = fs::absolute(given.required("programs"));
    const fs::path data = fs::absolute(given.required("data"));
    const std::string version = given.required("version");
    const fs::path out = fs::absolute(given.required("out"));
    std::vector<fs::path> folders = {programs};
    for (const std::string& folder : given.values("dlls")) folders.push_back(fs::absolute(folder));
    std::vector<fs::path> executables;
    for (const char* name : kPrograms) {
        if (!fs::is_regular_file(programs / name))
            throw CommandError(programs.string() + " has no " + name);
        executables.push_back(programs / name);
    }
    for (const char* name : kData)
        if (!fs::exists(data / name)) throw CommandError(data.string() + " has no " + name);

    const std::string stem = "kestrow-" + version;
    const std::string name = stem + "-windows-x86_64.zip";
    std::error_code error;
    fs::create_directories(out, error);
    const WorkFolder work(out, name);
    const fs::path parent = work.path() / "folder";
    const fs::path folder = parent / stem;
    for (const fs::path& program : executables) copyInto(program, folder / program.filename());
    std::map<std::string, fs::path> dlls;
    try {
        dlls = kestrow::pe::carriedDlls(executables, folders);
    } catch (const kestrow::pe::PeError& fault) {
        throw CommandError(fault.what());
    }
    for (const auto& [dll, file] : dlls) {
        copyInto(file, folder / file.filename());
        std::cout << "windows toolkit archive: carries " << file.string() << "\n";
    }
    for (const char* item : kData) copyInto(data / item, folder / item);
    writeFolderZipFile(parent, work.path() / name);
    std::cout << "windows toolkit archive: " << work.deliver(name, out).string() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "windows-toolkit-archive: " << error.what() << "\n";
        return 2;
    } catch (const CommandError& error) {
        std::cerr << "windows-toolkit-archive: " << error.what() << "\n";
        return 1;
    }
}
