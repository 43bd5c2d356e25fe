#include "support/ui/kestrow_program.h"

#include "support/sandbox.h"
#include "support/scoped_variable.h"
#include "system/usable_drives.h"

namespace testsupport {

namespace fs = std::filesystem;

KestrowProgram::KestrowProgram(const fs::path& workFolder, const Build& build)
    : folder(workFolder / "program"), home(workFolder / "home") {
    fs::create_directories(folder);
    fs::create_directories(home);
    fs::copy_file(build.program, folder / "kestrow");
    fs::copy_file(build.library, folder / build.library.filename());
    fs::copy_file(build.texts, folder / "uitexts.xml");
}

void KestrowProgram::writeConfig(const std::string& entry, const std::string& pid,
                                 const fs::path& saveloc, const std::string& language,
                                 const std::string& publicKey) const {
    writeFile(folder / "config.xml",
              "<config><entry>" + entry + "</entry><pid>" + pid + "</pid><language>" + language +
                  "</language><mode></mode><saveloc>" + saveloc.string() + "</saveloc>" +
                  (publicKey.empty() ? "" : "<publickey>" + publicKey + "</publickey>") +
                  "</config>");
}

std::vector<std::string> KestrowProgram::environment() const {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "KESTROW_TEST_TIME_SCALE=0.05", "KESTROW_SHUTDOWN_COMMAND=true"};
}

std::unique_ptr<ChildProcess> KestrowProgram::startLines(LinesPeer& peer,
                                                         const std::vector<std::string>& arguments,
                                                         const fs::path& errorFile) const {
    std::vector<std::string> commandLine = {(folder / "kestrow").string()};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = environment();
    variables.push_back("KESTROW_UI=lines");
    return std::make_unique<ChildProcess>(
        ChildProcess::Options{commandLine, variables, peer.frontEndInput(), peer.frontEndOutput(),
                              errorFile, folder.parent_path()});
}

std::optional<fs::path> KestrowProgram::driveOutsideHome() const {
    ScopedVariable homeVariable("HOME", home.c_str());
    for (const fs::path& root : makeSystemDriveSource()->roots())
        if (root != home) return root;
    return std::nullopt;
}

}  // namespace testsupport
