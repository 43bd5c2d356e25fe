/*
 * Manages the publisher's Ed25519 key files and signs package descriptions with them. writeKeyPair
 * creates the folder, stops if a private key is already there, generates a pair, and writes the
 * private PEM as a new file with mode 0600 and the base64 public key as one line. readPrivateKey
 * loads the PEM and checks that it parses before any signing starts. signDescription sets the
 * signing time and expiry first, then signs the canonical text built by canonicalTextOf, which
 * covers those times. It stores the signature as base64.
 */
#include "sign/package_signing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "command/command_error.h"
#include "files/file_bytes.h"
#include "files/file_descriptor.h"
#include "files/file_replace.h"
#include "signing/base64.h"
#include "signing/ed25519.h"
#include "signing/package_canonical_text.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Creates the file with the mode and writes the text; never replaces a file.
void writeNewFile(const fs::path& file, const std::string& text, mode_t mode) {
    // O_EXCL makes the open fail when the path already exists, so a key file is never overwritten,
    // and the 0600 mode (less the umask) holds from the moment the file appears.
    const norv::files::FileDescriptor out(file.string(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!out.valid())
        throw CommandError("cannot create " + file.string() + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(out.get(), text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried; a write of zero bytes counts as a failure so
        // the loop cannot spin forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw CommandError("cannot write " + file.string() + ": " + std::strerror(errno));
        done += static_cast<size_t>(written);
    }
}

}  // namespace

KeyFiles writeKeyPair(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
        throw CommandError("cannot write to " + folder.string() + ": " +
                           (error ? error.message() : "not a folder"));
    KeyFiles files{folder / kPrivateKeyFileName, folder / kPublicKeyFileName, ""};
    // Checked before generating so that an existing key stops keygen before anything is written;
    // the O_EXCL open still refuses a file that appears in between.
    if (fs::exists(files.privateKey, error))
        throw CommandError(files.privateKey.string() +
                           " exists already; keygen never replaces a key (launchers trust it)");
    const std::optional<norv::signing::Ed25519KeyPair> pair = norv::signing::ed25519Generate();
    if (!pair) throw CommandError("cannot generate an Ed25519 key pair");
    files.publicKeyBase64 = norv::signing::base64Encode(pair->publicKey);
    writeNewFile(files.privateKey, pair->privateKeyPem, 0600);
    if (!norv::files::replaceFileContent(files.publicKey, files.publicKeyBase64 + "\n"))
        throw CommandError("cannot write " + files.publicKey.string());
    return files;
}

std::string readPrivateKey(const fs::path& file) {
    const std::optional<std::string> pem = norv::files::readFileBytes(file);
    if (!pem) throw CommandError("cannot read the signing key " + file.string());
    // Deriving the public key succeeds only for an Ed25519 private key in PEM, so a wrong or
    // damaged file is rejected here rather than at signing time.
    if (!norv::signing::ed25519PublicKeyOf(*pem))
        throw CommandError(file.string() + " holds no Ed25519 private key (PEM)");
    return *pem;
}

std::optional<std::string> canonicalTextOf(const PackageDescription& description) {
    // The aggregate is filled in the declared order of SignedPackage's fields; the parts list
    // starts empty and is filled by the loop below.
    norv::signing::SignedPackage package{description.pid,           description.fname,
                                         description.pname,         description.signedAt,
                                         description.expires,       description.archiveSha256,
                                         description.archiveSize(), {},
                                         description.chunks.sha256, description.chunks.size};
    for (const PackagePart& part : description.parts)
        package.parts.push_back({part.md5, part.sha256, part.size});
    return norv::signing::canonicalText(package);
}

void signDescription(PackageDescription& description, const std::string& privateKeyPem,
                     int64_t signedAt, int64_t expires) {
    // The times are stored before the canonical text is built because that text includes signedAt
    // and expires, so the signature covers them.
    description.signedAt = signedAt;
    description.expires = expires;
    const std::optional<std::string> text = canonicalTextOf(description);
    if (!text) throw CommandError("the package has no signed form (see the canonical text)");
    const std::optional<std::string> signature = norv::signing::ed25519Sign(privateKeyPem, *text);
    if (!signature) throw CommandError("the signing key cannot sign");
    description.sig = norv::signing::base64Encode(*signature);
}

int64_t secondsSince1970() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// gmtime_r converts the seconds to UTC without shared static state; the formatted text is 20
// characters, well within the 40-byte buffer.
std::string utcTimeText(int64_t secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace kestrow::server
