// Authenticode signatures on the Windows launcher's programs and installer,
// made with osslsigncode from the publisher's code-signing certificate.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

struct SigningKey {
    std::filesystem::path certificate;  // PEM or DER, with the chain to send along
    std::filesystem::path key;          // its private key, PEM or DER, unencrypted
    bool given() const { return !certificate.empty(); }
};

// Signs `file` in place (SHA-256), naming the signed program `description`.
// Throws CommandError with osslsigncode's own message when it fails (a
// certificate that does not match the key, a file that is no program).
void signProgram(const SigningKey& signing, const std::filesystem::path& file,
                 const std::string& description);

// The osslsigncode command line that signs the file named by the
// placeholder `file` into `signedFile`, for the installer tool to run on the
// uninstaller it writes.
std::string signingCommand(const SigningKey& signing, const std::string& description,
                           const std::string& file, const std::string& signedFile);

}  // namespace kestrow::server
