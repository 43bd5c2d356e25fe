#include "norvcore/norv_signing_state.h"

#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "digest/sha256_digest.h"
#include "files/file_bytes.h"
#include "files/file_descriptor.h"
#include "files/file_replace.h"
#include "norvcore/norv_user_places.h"
#include "signing/base64.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;

std::optional<int64_t> decimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The key by its bytes, so that the same key written with other white space
// is the same key.
std::string fingerprintOf(const std::wstring& publicKey) {
    std::string text = norv::text::toUtf8(publicKey);
    const char* const space = " \t\r\n";
    text.erase(0, text.find_first_not_of(space));
    text.erase(text.find_last_not_of(space) + 1);
    return norv::digest::sha256Hex(norv::signing::base64Decode(text).value_or(text));
}

struct Line {
    std::string fingerprint;
    int64_t signedAt = 0;
    std::string pid;
};

std::vector<Line> linesOf(const std::string& content) {
    std::vector<Line> lines;
    std::istringstream in(content);
    std::string text;
    while (std::getline(in, text)) {
        const size_t first = text.find(' ');
        const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second == std::string::npos) continue;
        const std::optional<int64_t> time =
            decimal(std::string_view(text).substr(first + 1, second - first - 1));
        if (!time || first != 64) continue;
        lines.push_back({text.substr(0, first), *time, text.substr(second + 1)});
    }
    return lines;
}

// Holds an exclusive lock on "<file>.lock" while it lives; the lock goes with
// the process, so a launcher that dies never blocks the next one.
class StateLock {
  public:
    explicit StateLock(const fs::path& file)
        : descriptor(file.string() + ".lock", O_RDWR | O_CREAT, 0600) {
        while (descriptor.valid() && ::flock(descriptor.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    bool held() const { return descriptor.valid(); }

  private:
    norv::files::FileDescriptor descriptor;
};

}  // namespace

std::wstring NorvSigningState::DefaultFile() {
    const std::wstring folder = NorvUserPlaces::StateFolder();
    return folder.empty() ? folder : folder + L"/signing-times";
}

NorvSignatureVerdict NorvSigningState::Admit(const std::wstring& publicKey,
                                             const NorvPackageReply& reply,
                                             std::string* saveError) const {
    const std::optional<int64_t> signedAt = decimal(norv::text::toUtf8(reply.signedAt));
    if (!signedAt) return NorvSignatureVerdict::Incomplete;
    const fs::path path = norv::text::toUtf8(file);
    const std::string fingerprint = fingerprintOf(publicKey);
    const std::string pid = norv::text::toUtf8(reply.pid);
    const auto noteSaveError = [saveError, &path](const std::string& why) {
        if (saveError)
            *saveError = "cannot record the signing time in " + path.string() + ": " + why;
    };

    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const StateLock lock(path);
    if (!lock.held()) noteSaveError(std::strerror(errno));

    std::vector<Line> lines = linesOf(norv::files::readFileBytes(path).value_or(""));
    Line* known = nullptr;
    for (Line& line : lines)
        if (line.fingerprint == fingerprint && line.pid == pid) known = &line;
    if (known && *signedAt < known->signedAt) return NorvSignatureVerdict::Superseded;
    if (known && *signedAt == known->signedAt) return NorvSignatureVerdict::Valid;
    if (!lock.held()) return NorvSignatureVerdict::Valid;

    if (known)
        known->signedAt = *signedAt;
    else
        lines.push_back({fingerprint, *signedAt, pid});
    std::string content;
    for (const Line& line : lines)
        content += line.fingerprint + " " + std::to_string(line.signedAt) + " " + line.pid + "\n";
    if (!norv::files::replaceFileContent(path, content))
        noteSaveError("the file cannot be written");
    return NorvSignatureVerdict::Valid;
}
