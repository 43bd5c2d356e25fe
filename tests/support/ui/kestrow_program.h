// The kestrow program run as a user runs it: a copy in a sandbox folder (its
// program folder) with the shipped texts and a config.xml the test writes,
// HOME and XDG_CONFIG_HOME in the sandbox, the engine's waits shortened.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/ui/ui_test_support.h"

namespace testsupport {

class KestrowProgram {
  public:
    // The build's files that make a program folder.
    struct Build {
        std::filesystem::path program;  // the kestrow executable
        std::filesystem::path library;  // libnorvcore.so next to it
        std::filesystem::path texts;    // the shipped uitexts.xml
    };

    // Copies the build (and the desktop module, when the build has made it
    // beside the program) into "<workFolder>/program" and makes the home folder
    // "<workFolder>/home". Throws std::filesystem::filesystem_error.
    KestrowProgram(const std::filesystem::path& workFolder, const Build& build);
    // Gives a read-only program folder its write permission back, so that the
    // sandbox can be removed.
    ~KestrowProgram();
    KestrowProgram(const KestrowProgram&) = delete;
    KestrowProgram& operator=(const KestrowProgram&) = delete;

    // Makes the program folder what an installed copy is: one that the user
    // who runs the program cannot write. Root writes any folder, so a test
    // run as root then runs the program as nobody, to whom the home folder
    // and `userFolders` are handed over (and the work folder opened).
    void makeProgramFolderReadOnly(const std::vector<std::filesystem::path>& userFolders);

    // Writes config.xml: the package request URL, the product id, the
    // download folder, the language of the texts and the publisher's public
    // key (none when empty).
    void writeConfig(const std::string& entry, const std::string& pid,
                     const std::filesystem::path& saveloc, const std::string& language = "english",
                     const std::string& publicKey = "") const;

    // The variables every run gets: HOME, XDG_CONFIG_HOME, the shortened
    // engine waits, a harmless shutdown command, a session bus address where
    // no bus is, and a mount table that holds only the file system of the
    // home folder. The program lists the drives,
    // creating and removing a probe folder in each: with that table its one
    // drive is the home folder, on every machine.
    std::vector<std::string> environment() const;

    // Copies a window package folder (the build's xar/) into the program
    // folder, so that the program shows the package's window.
    void installWindowPackage(const std::filesystem::path& xar) const;

    // From now on runs `programFile` (a self-contained bundle unpacked
    // elsewhere, say) in place of the program folder's copy, with
    // `variables` ("NAME=value") on top of the usual ones.
    void runFrom(const std::filesystem::path& programFile, std::vector<std::string> variables);

    // The command line that runs the program with `arguments`, as nobody
    // where makeProgramFolderReadOnly asks for it.
    std::vector<std::string> commandLine(const std::vector<std::string>& arguments) const;

    // Starts the program in the lines front-end talking to `peer`, with
    // `arguments` on its command line and its standard error in `errorFile`.
    std::unique_ptr<ChildProcess> startLines(LinesPeer& peer,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& errorFile) const;
    // Starts the program in the desktop front-end on X display `display`
    // (":N"), without input; `variables` ("NAME=value") come on top of the
    // usual ones.
    std::unique_ptr<ChildProcess> startDesktop(
        const std::string& display, const std::vector<std::string>& arguments,
        const std::filesystem::path& errorFile,
        const std::vector<std::string>& variables = {}) const;
    // The runtime folder (XDG_RUNTIME_DIR) of desktop runs, the user's alone.
    std::filesystem::path runtimeFolder() const;

  private:
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        std::vector<std::string> variables, int input, int output,
                                        const std::filesystem::path& errorFile) const;

    bool asNobody = false;
    std::filesystem::path otherProgram;
    std::vector<std::string> otherVariables;

  public:
    const std::filesystem::path folder;
    const std::filesystem::path home;
    const std::filesystem::path mountTable;
};

}  // namespace testsupport
