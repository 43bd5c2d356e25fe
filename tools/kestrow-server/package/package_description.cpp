/*
 * Reads package.json into a PackageDescription, checking every member, and writes a description
 * back as one line of JSON with its members in a fixed order. DescriptionReader decodes the file
 * with the Norv JSON decoder, which gives a map of named members with children. It reads pid,
 * fname, pname, sig, parts, mirrors and chunks in an order where later checks depend on earlier
 * ones. beginPackageObject and endPackageObject frame both package.json and the package reply, and
 * writeChunksMember takes the location key from its caller.
 */
#include "package/package_description.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "command/command_error.h"
#include "files/file_bytes.h"
#include "norvcore/norv_api.h"
#include "package/json_writer.h"
#include "package/package_names.h"
#include "text/utf8.h"

namespace kestrow::server {

namespace {

bool isLowercaseHex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Accepts only a whole unsigned decimal number. Empty text, a sign, spaces, trailing characters or
// a value above UINT64_MAX all give none. For example, "42" gives 42 and "42x" gives none.
std::optional<uint64_t> parseCount(std::string_view text) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The text of a scalar member; empty when missing or not a scalar.
std::string scalarText(const JsonMap& members, const wchar_t* name) {
    const auto it = members.find(name);
    if (it == members.end() || !it->second.children.empty()) return {};
    return norv::text::toUtf8(it->second.value);
}

class DescriptionReader {
  public:
    explicit DescriptionReader(std::filesystem::path file) : file(std::move(file)) {}

    PackageDescription read() const {
        std::error_code error;
        // A missing file is reported against its folder rather than against the file.
        if (!std::filesystem::exists(file, error))
            throw CommandError(file.parent_path().string() +
                               " is no package folder: it holds no package.json");
        const std::optional<std::string> bytes = norv::files::readFileBytes(file);
        if (!bytes) fail("cannot be read");
        // The bytes are taken as UTF-8 and widened for the decoder. An empty result means the text
        // held no object members to read.
        const JsonMap members = NorvAPI::JsonDecode(norv::text::fromUtf8(*bytes).c_str());
        if (members.empty()) fail("is no JSON object with the package's members");

        PackageDescription description;
        description.pid = scalarText(members, L"pid");
        description.fname = scalarText(members, L"fname");
        description.pname = scalarText(members, L"pname");
        if (!isPlainName(description.pid)) fail("has no usable \"pid\"");
        if (!isPlainName(description.fname) || !archiveKindOf(description.fname))
            fail("needs an \"fname\" ending in .zip or .rar");
        // sig is read before the parts because it decides whether each part needs a sha256. chunks
        // is read after the parts because its file name must differ from theirs.
        description.sig = scalarText(members, L"sig");
        description.parts = readParts(members, description.isSigned());
        description.mirrors = readMirrors(members);
        description.chunks = readChunks(members, description.parts);
        if (description.isSigned()) {
            description.signedAt = signedTime(members, L"signed");
            description.expires = signedTime(members, L"expires");
            description.archiveSha256 = scalarText(members, L"fsha256");
            if (!isLowercaseHex(description.archiveSha256, 64))
                fail("is signed but needs an \"fsha256\" of 64 hex digits (pack it again)");
            // A missing or malformed fsize gives none, which equals no size, so it fails too.
            // Example: parts of 100 and 50 bytes need an fsize of 150.
            if (parseCount(scalarText(members, L"fsize")) != description.archiveSize())
                fail("is signed but its \"fsize\" is not the sum of its parts' sizes");
        }
        return description;
    }

  private:
    [[noreturn]] void fail(const std::string& fault) const {
        throw CommandError(file.string() + " " + fault);
    }

    int64_t signedTime(const JsonMap& members, const wchar_t* name) const {
        const std::optional<uint64_t> time = parseCount(scalarText(members, name));
        // The time is stored as int64_t, so a value above INT64_MAX is refused instead of being
        // turned negative.
        if (!time || *time > uint64_t{INT64_MAX})
            fail("is signed but has no \"" + norv::text::toUtf8(name) + "\" (pack it again)");
        return static_cast<int64_t>(*time);
    }

    // The place of an array element named `name` among `seen.size()`: the
    // decoder names array elements by position, in text order ("10" before
    // "2"). Fails unless the list is an array, each place named once.
    size_t placeInArray(const std::wstring& name, std::vector<bool>& seen,
                        const std::string& list) const {
        // Example: three elements named 0, 1 and 2 fill seen. A name 3, a second 1 or a name that
        // is not a number fails; a non-numeric name means the member was an object.
        const std::optional<uint64_t> position = parseCount(norv::text::toUtf8(name));
        if (!position || *position >= seen.size() || seen[*position])
            fail("needs \"" + list + "\" as an array");
        seen[*position] = true;
        return static_cast<size_t>(*position);
    }

    std::vector<std::string> readMirrors(const JsonMap& members) const {
        std::vector<std::string> mirrors;
        const auto list = members.find(L"mirrors");
        if (list == members.end()) return mirrors;
        mirrors.resize(list->second.children.size());
        std::vector<bool> seen(mirrors.size(), false);
        for (const auto& [name, element] : list->second.children) {
            const size_t position = placeInArray(name, seen, "mirrors");
            // An element with children is an object or array, not a URL. A scalar element goes
            // through httpBaseUrl, which also drops trailing slashes.
            const std::optional<std::string> url =
                element.children.empty() ? httpBaseUrl(norv::text::toUtf8(element.value))
                                         : std::nullopt;
            if (!url)
                fail("needs http:// or https:// URLs in \"mirrors\" (mirror " +
                     std::to_string(position + 1) + ")");
            mirrors[position] = *url;
        }
        // A scalar "mirrors" with text has no children and so yields no mirrors, and that case is
        // refused here. A member with neither children nor text yields an empty list.
        if (mirrors.empty() && !list->second.value.empty()) fail("needs \"mirrors\" as an array");
        return mirrors;
    }

    ChunkIndexFile readChunks(const JsonMap& members, const std::vector<PackagePart>& parts) const {
        const auto member = members.find(L"chunks");
        // Without "chunks" the file name stays empty, so hasChunkIndex is false.
        if (member == members.end()) return {};
        ChunkIndexFile chunks;
        chunks.file = scalarText(member->second.children, L"file");
        chunks.sha256 = scalarText(member->second.children, L"sha256");
        const std::optional<uint64_t> size =
            parseCount(scalarText(member->second.children, L"size"));
        const bool partName = std::ranges::any_of(
            parts, [&](const PackagePart& part) { return part.file == chunks.file; });
        // The chunk index may not share a name with a part or with package.json, so servedFileSize
        // and the folder's files map each name to one file.
        if (!isPlainName(chunks.file) || partName || chunks.file == kDescriptionFileName)
            fail("needs a usable \"file\" in \"chunks\"");
        if (!isLowercaseHex(chunks.sha256, 64))
            fail("needs a \"sha256\" of 64 hex digits in \"chunks\"");
        if (!size || *size == 0) fail("needs a \"size\" above 0 in \"chunks\"");
        chunks.size = *size;
        return chunks;
    }

    std::vector<PackagePart> readParts(const JsonMap& members, bool isSigned) const {
        const auto list = members.find(L"parts");
        // A scalar "parts" and an empty array both have no children, so both fail here.
        if (list == members.end() || list->second.children.empty()) fail("lists no \"parts\"");
        std::vector<PackagePart> parts(list->second.children.size());
        std::vector<bool> seen(parts.size(), false);
        for (const auto& [name, element] : list->second.children) {
            const size_t position = placeInArray(name, seen, "parts");
            PackagePart& part = parts[position];
            // Messages count parts from 1, while positions count from 0.
            const std::string number = std::to_string(position + 1);
            part.file = scalarText(element.children, L"file");
            part.md5 = scalarText(element.children, L"md5");
            const std::optional<uint64_t> size = parseCount(scalarText(element.children, L"size"));
            if (!isPlainName(part.file)) fail("has no usable \"file\" for part " + number);
            if (!isLowercaseHex(part.md5, 32))
                fail("needs an \"md5\" of 32 hex digits for part " + number);
            if (!size || *size == 0) fail("needs a \"size\" above 0 for part " + number);
            part.size = *size;
            // An unsigned package keeps every part's sha256 empty, and descriptionJson then leaves
            // it out.
            if (isSigned) {
                part.sha256 = scalarText(element.children, L"sha256");
                if (!isLowercaseHex(part.sha256, 64))
                    fail("is signed but needs a \"sha256\" of 64 hex digits for part " + number);
            }
        }
        return parts;
    }

    std::filesystem::path file;
};

}  // namespace

// The sum of all part sizes. On a signed package, fsize must equal it.
uint64_t PackageDescription::archiveSize() const {
    uint64_t total = 0;
    for (const PackagePart& part : parts) total += part.size;
    return total;
}

JsonWriter& beginPackageObject(JsonWriter& json, const PackageDescription& description) {
    return json.beginObject()
        .key("pid")
        .value(description.pid)
        .key("fname")
        .value(description.fname)
        .key("pname")
        .value(description.pname);
}

JsonWriter& endPackageObject(JsonWriter& json, const PackageDescription& description) {
    // readDescription checks that both times are not negative, so for a description it has read,
    // the cast to uint64_t keeps their values. sig is written last.
    if (description.isSigned())
        json.key("signed")
            .value(static_cast<uint64_t>(description.signedAt))
            .key("expires")
            .value(static_cast<uint64_t>(description.expires))
            .key("fsha256")
            .value(description.archiveSha256)
            .key("fsize")
            .value(description.archiveSize())
            .key("sig")
            .value(description.sig);
    return json.endObject();
}

JsonWriter& writeChunksMember(JsonWriter& json, const ChunkIndexFile& chunks,
                              std::string_view where, const std::string& location) {
    return json.key("chunks")
        .beginObject()
        .key(where)
        .value(location)
        .key("sha256")
        .value(chunks.sha256)
        .key("size")
        .value(chunks.size)
        .endObject();
}

std::string descriptionJson(const PackageDescription& description) {
    JsonWriter json;
    // Members go in the order pid, fname, pname, parts, mirrors, chunks, then the signed members.
    // readDescription looks members up by name, so it does not rely on this order.
    beginPackageObject(json, description).key("parts").beginArray();
    for (const PackagePart& part : description.parts) {
        json.beginObject()
            .key("file")
            .value(part.file)
            .key("md5")
            .value(part.md5)
            .key("size")
            .value(part.size);
        if (description.isSigned()) json.key("sha256").value(part.sha256);
        json.endObject();
    }
    json.endArray();
    // An empty mirrors list is left out rather than written as [].
    if (!description.mirrors.empty()) {
        json.key("mirrors").beginArray();
        for (const std::string& mirror : description.mirrors) json.value(mirror);
        json.endArray();
    }
    if (description.hasChunkIndex())
        writeChunksMember(json, description.chunks, "file", description.chunks.file);
    endPackageObject(json, description);
    // JsonWriter writes no spaces or line breaks, so the JSON is one line, and the added line feed
    // ends the file.
    return json.text() + "\n";
}

PackageDescription readDescription(const std::filesystem::path& folder) {
    return DescriptionReader(folder / kDescriptionFileName).read();
}

}  // namespace kestrow::server
