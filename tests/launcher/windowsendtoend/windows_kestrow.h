// kestrow.exe of the Windows build run under Wine as a user runs it: a copy
// of its program folder (kestrow.exe, libnorvcore.dll, the shipped texts) in a
// sandbox folder, with a config.xml the test writes, in a Wine prefix of the
// test program's own (never ~/.wine).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/ui/ui_test_support.h"

namespace endtoend {

// The Windows path of a Linux one: Wine's drive Z: is the Linux root.
std::string windowsPath(const std::filesystem::path& path);

// The Wine prefix the programs run in: made in a temporary folder for this
// test program by WinePrefix::start(), its server kept up between programs,
// stopped and removed by stop().
class WinePrefix {
  public:
    // Creates the prefix and starts its server once; later calls do nothing.
    // Throws std::runtime_error when Wine fails.
    static void start();
    static void stop();
    // "WINEPREFIX=..." and "WINEDEBUG=-all".
    static std::vector<std::string> environment();
};

class WindowsKestrow {
  public:
    // The Windows build's program folder, when that build has made kestrow.exe.
    static std::optional<std::filesystem::path> buildFolder();

    // Copies the build's program folder files into "<workFolder>/program".
    // Throws std::filesystem::filesystem_error.
    explicit WindowsKestrow(const std::filesystem::path& workFolder);

    // Writes config.xml: the package request URL, the product id, the download
    // folder (a Linux path, written as Wine's Windows path) and the publisher's
    // public key (none when empty).
    void writeConfig(const std::string& entry, const std::string& pid,
                     const std::filesystem::path& saveloc, const std::string& publicKey = "") const;

    // Starts kestrow.exe in the lines front-end talking to `peer`, with
    // `arguments` on its command line, standard error in `errorFile` and
    // `variables` ("NAME=value") on top of the usual ones.
    std::unique_ptr<testsupport::ChildProcess> startLines(
        LinesPeer& peer, const std::vector<std::string>& arguments,
        const std::filesystem::path& errorFile, const std::vector<std::string>& variables) const;

  private:
    std::filesystem::path folder;
};

}  // namespace endtoend
