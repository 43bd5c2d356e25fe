#include "norvcore/norv_signing_state.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/engine_timing.h"
#include "digest/sha256_digest.h"
#include "files/file_bytes.h"
#include "files/file_lock.h"
#include "files/file_replace.h"
#include "files/native_path.h"
#include "norvcore/norv_user_places.h"
#include "signing/base64.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using norv::files::ExclusiveFileLock;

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

std::optional<Line> lineOf(std::string_view text) {
    const size_t first = text.find(' ');
    const size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (first != 64 || second == std::string_view::npos) return std::nullopt;
    const std::optional<int64_t> time = decimal(text.substr(first + 1, second - first - 1));
    if (!time) return std::nullopt;
    return Line{std::string(text.substr(0, first)), *time, std::string(text.substr(second + 1))};
}

// The recorded lines; none when there is no file yet (a first run, or the
// user removed it). Nothing, with `why`, when the file is there but cannot be
// read or is damaged: taken as empty, it would let an older reply through
// and write its time back.
std::optional<std::vector<Line>> recordedLines(const fs::path& file, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) return std::vector<Line>{};
    const std::optional<std::string> content =
        error ? std::nullopt : norv::files::readFileBytes(file);
    if (!content) {
        why = norv::files::pathForMessage(file) + " cannot be read" +
              (error ? ": " + error.message() : "");
        return std::nullopt;
    }
    // Every write replaces the whole file with lines that each end in a line
    // feed, so an empty file or a last line cut short is damage too.
    if (content->empty() || content->back() != '\n') {
        why = norv::files::pathForMessage(file) + " is damaged (" +
              (content->empty() ? "empty" : "cut short") + ")";
        return std::nullopt;
    }
    std::vector<Line> lines;
    size_t number = 0;
    for (size_t start = 0; start < content->size();) {
        const size_t end = content->find('\n', start);
        ++number;
        const std::optional<Line> line =
            lineOf(std::string_view(*content).substr(start, end - start));
        if (!line) {
            why = norv::files::pathForMessage(file) + " is damaged (line " +
                  std::to_string(number) + " does not read)";
            return std::nullopt;
        }
        lines.push_back(*line);
        start = end + 1;
    }
    return lines;
}

void note(std::string* problem, const std::string& text) {
    if (problem) *problem = text;
}

}  // namespace

std::wstring NorvSigningState::DefaultFile() {
    const std::wstring folder = NorvUserPlaces::StateFolder();
    return folder.empty() ? folder : folder + L"/signing-times";
}

NorvSignatureVerdict NorvSigningState::Admit(const std::wstring& publicKey,
                                             const NorvPackageReply& reply,
                                             std::string* problem) const {
    const std::optional<int64_t> signedAt = decimal(norv::text::toUtf8(reply.signedAt));
    if (!signedAt) return NorvSignatureVerdict::Incomplete;
    const fs::path path = norv::files::nativePath(file);
    const std::string fingerprint = fingerprintOf(publicKey);
    const std::string pid = norv::text::toUtf8(reply.pid);

    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    fs::path lockFile = path;
    lockFile += ".lock";
    const ExclusiveFileLock lock(lockFile, norv::millis(norv::engineTiming().signingStateLockMs));
    const bool writable = lock.outcome() == ExclusiveFileLock::Outcome::Held;
    // Unlocked, a write could lose another launcher's newer time; and a hold
    // without end must not hang the launcher.
    if (lock.outcome() == ExclusiveFileLock::Outcome::Busy ||
        lock.outcome() == ExclusiveFileLock::Outcome::Refused) {
        note(problem, lock.failure());
        return NorvSignatureVerdict::StateUnusable;
    }

    std::string why;
    std::optional<std::vector<Line>> lines = recordedLines(path, why);
    if (!lines) {
        note(problem, why + ": remove it to accept signed packages again");
        return NorvSignatureVerdict::StateUnusable;
    }
    Line* known = nullptr;
    for (Line& line : *lines)
        if (line.fingerprint == fingerprint && line.pid == pid) known = &line;
    if (known && *signedAt < known->signedAt) return NorvSignatureVerdict::Superseded;
    if (known && *signedAt == known->signedAt) return NorvSignatureVerdict::Valid;
    const auto cannotRecord = [&](const std::string& reason) {
        note(problem, "cannot record the signing time in " + norv::files::pathForMessage(path) +
                          ": " + reason);
        return NorvSignatureVerdict::Valid;
    };
    if (!writable) return cannotRecord(lock.failure());

    if (known)
        known->signedAt = *signedAt;
    else
        lines->push_back({fingerprint, *signedAt, pid});
    std::string content;
    for (const Line& line : *lines)
        content += line.fingerprint + " " + std::to_string(line.signedAt) + " " + line.pid + "\n";
    if (!norv::files::replaceFileContent(path, content))
        return cannotRecord("the file cannot be written");
    return NorvSignatureVerdict::Valid;
}
