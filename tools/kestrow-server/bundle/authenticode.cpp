/*
 * Signs Windows programs with osslsigncode in two ways: signProgram runs it now and replaces the
 * file with its signed copy, while signingCommand returns a shell line for the installer tool to
 * run later. Both build on the same argument list.
 */
#include "bundle/authenticode.h"

#include "bundle/external_program.h"
#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> signingArguments(const SigningKey& signing,
                                          const std::string& description) {
    return {"osslsigncode", "sign",
            "-certs",       signing.certificate.string(),
            "-key",         signing.key.string(),
            "-h",           "sha256",
            "-n",           description};
}

// One word for the POSIX shell that runs the installer tool's commands.
std::string shellWord(const std::string& word) {
    // Wraps the word in single quotes and turns each quote inside into '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void signProgram(const SigningKey& signing, const fs::path& file, const std::string& description) {
    // The suffix goes on the whole name, so setup.exe is signed into setup.exe.signed beside it.
    const fs::path signedFile = fs::path(file) += ".signed";
    std::vector<std::string> command = signingArguments(signing, description);
    command.insert(command.end(), {"-in", file.string(), "-out", signedFile.string()});
    try {
        runProgram(command);
    } catch (const CommandError&) {
        // A failed run leaves no partial signed copy behind.
        std::error_code ignored;
        fs::remove(signedFile, ignored);
        throw;
    }
    std::error_code error;
    fs::rename(signedFile, file, error);
    if (error) throw CommandError("cannot write " + file.string() + ": " + error.message());
}

std::string signingCommand(const SigningKey& signing, const std::string& description,
                           const std::string& file, const std::string& signedFile) {
    std::string command;
    for (const std::string& word : signingArguments(signing, description))
        command += shellWord(word) + " ";
    // The file names go in as given, unquoted. The mv runs only when osslsigncode succeeds, and
    // osslsigncode's output is discarded.
    return command + "-in " + file + " -out " + signedFile + " >/dev/null && mv " + signedFile +
           " " + file;
}

}  // namespace kestrow::server
