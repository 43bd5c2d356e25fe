#include "norvcore/norv_package_reply.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>
#include <utility>

#include "files/file_name_rules.h"
#include "files/path_separator.h"
#include "text/utf8.h"
#include "transfer/mirror_book.h"

namespace {

std::wstring valueOf(const JsonMap& map, const wchar_t* key) {
    const auto found = map.find(key);
    return found == map.end() ? std::wstring() : found->second.value;
}

// The leading decimal digits of an element's name; 0 without any.
long long positionOf(const std::wstring& name) {
    long long position = 0;
    for (const wchar_t c : name) {
        if (c < L'0' || c > L'9') break;
        position = std::min(position * 10 + (c - L'0'), 1'000'000'000'000LL);
    }
    return position;
}

// The elements of a list in their numeric order: the decoder orders names as
// text, which puts "10" before "2".
std::vector<const JSONVAL*> elementsInOrder(const JsonMap& object, const wchar_t* name) {
    std::vector<std::pair<long long, const JSONVAL*>> numbered;
    if (const auto list = object.find(name); list != object.end()) {
        for (const auto& [elementName, element] : list->second.children)
            numbered.emplace_back(positionOf(elementName), &element);
    }
    std::ranges::stable_sort(numbered, {}, [](const auto& element) { return element.first; });
    std::vector<const JSONVAL*> ordered;
    for (const auto& [position, element] : numbered) ordered.push_back(element);
    return ordered;
}

// The texts of a list of strings, in order.
std::vector<std::wstring> textsInOrder(const JsonMap& object, const wchar_t* name) {
    std::vector<std::wstring> texts;
    for (const JSONVAL* element : elementsInOrder(object, name)) texts.push_back(element->value);
    return texts;
}

std::wstring withoutTrailingSlashes(std::wstring url) {
    while (!url.empty() && url.back() == L'/') url.pop_back();
    return url;
}

// The last piece of a URL's path: the part's file name on every server that
// lays the parts out alike.
std::wstring fileNameOf(const std::wstring& url) {
    const std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    return path.substr(path.rfind(L'/') + 1);
}

// How many servers a reply may name besides a part's own URL. Sixteen per
// part: a part is fetched over at most ten ranges, and its size is asked of
// all its servers at once, so a few more than ten leave room for servers
// that fail without costing a connection each to servers the part can never
// use. Sixty-four servers in all: a server that never answers costs the part
// that first names it one size deadline (shared with the part's other
// servers), and is not asked again in the run, so no list costs a download
// more than 64 deadlines, and one that names the same servers for every part
// costs one. Beyond the caps the names are read no further. An honest
// publisher's list is far shorter.
constexpr size_t kMirrorsPerPart = 16;
constexpr size_t kMirrorServers = 64;

// Takes the mirrors of the parts, in order, within the caps: a URL once,
// never a part's own URL, and a server beyond the first kMirrorServers only
// where one of the parts' own URLs is on it. An empty entry (no URL) is always kept,
// so that the verdict sees it. Linear in the number of entries.
class MirrorIntake {
  public:
    explicit MirrorIntake(const std::vector<NorvPackagePart>& parts) {
        for (const NorvPackagePart& part : parts) partServers.insert(serverOf(part.url));
    }

    // The part's own "mirrors", then its file under each of `bases`.
    std::vector<std::wstring> take(const NorvPackagePart& part, const std::wstring& file,
                                   const std::vector<std::wstring>& bases) {
        std::vector<std::wstring> taken;
        std::unordered_set<std::wstring> seen = {part.url};
        const auto offer = [&](std::wstring url) {
            if (url.empty()) {
                if (seen.insert(url).second) taken.push_back(std::move(url));
                return;
            }
            if (taken.size() >= kMirrorsPerPart || seen.contains(url) || !admitServer(url)) return;
            seen.insert(url);
            taken.push_back(std::move(url));
        };
        for (const std::wstring& url : part.mirrors) offer(url);
        for (const std::wstring& base : bases)
            offer(base.empty() || file.empty() ? std::wstring()
                                               : withoutTrailingSlashes(base) + L"/" + file);
        return taken;
    }

  private:
    static std::string serverOf(const std::wstring& url) {
        return norv::transfer::MirrorBook::originOf(norv::text::toUtf8(url));
    }
    bool admitServer(const std::wstring& url) {
        const std::string server = serverOf(url);
        if (partServers.contains(server) || mirrorServers.contains(server)) return true;
        if (mirrorServers.size() >= kMirrorServers) return false;
        mirrorServers.insert(server);
        return true;
    }

    std::unordered_set<std::string> partServers;
    std::unordered_set<std::string> mirrorServers;
};

// The package's bases, each once; no more than a part can take. Every empty
// one stays, for the verdict.
std::vector<std::wstring> basesOf(const JsonMap& source) {
    std::vector<std::wstring> bases;
    std::unordered_set<std::wstring> seen;
    size_t named = 0;
    for (std::wstring& base : textsInOrder(source, L"mirrors")) {
        if (base.empty()) {
            bases.push_back(std::move(base));
        } else if (named < kMirrorsPerPart && seen.insert(withoutTrailingSlashes(base)).second) {
            ++named;
            bases.push_back(std::move(base));
        }
    }
    return bases;
}

// Every part's mirrors: its own, then its file under each of the bases.
void addMirrors(std::vector<NorvPackagePart>& parts, const std::vector<std::wstring>& files,
                const std::vector<std::wstring>& bases) {
    MirrorIntake intake(parts);
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].mirrors = intake.take(parts[i], files[i], bases);
}

NorvPackageReply namesOf(const JsonMap& source) {
    NorvPackageReply reply;
    reply.pid = valueOf(source, L"pid");
    reply.fname = valueOf(source, L"fname");
    reply.pname = valueOf(source, L"pname");
    reply.signedAt = valueOf(source, L"signed");
    reply.expires = valueOf(source, L"expires");
    reply.archiveSha256 = valueOf(source, L"fsha256");
    reply.archiveSize = valueOf(source, L"fsize");
    reply.sig = valueOf(source, L"sig");
    if (const auto chunks = source.find(L"chunks"); chunks != source.end()) {
        reply.chunksSha256 = valueOf(chunks->second.children, L"sha256");
        reply.chunksSize = valueOf(chunks->second.children, L"size");
    }
    return reply;
}

// The "chunks" member's "url" of a reply, or its "file" of a description.
std::wstring chunksMember(const JsonMap& source, const wchar_t* name) {
    const auto chunks = source.find(L"chunks");
    return chunks == source.end() ? std::wstring() : valueOf(chunks->second.children, name);
}

NorvPackagePart partOf(std::wstring url, const JsonMap& element) {
    return {std::move(url), valueOf(element, L"md5"), valueOf(element, L"sha256"),
            valueOf(element, L"size"), textsInOrder(element, L"mirrors")};
}

// A whole number above 0 written in decimal digits only, as the signed text
// writes it back; nothing else is a size.
std::optional<int64_t> sizeOf(const std::wstring& text) {
    const std::string narrow = norv::text::toUtf8(text);
    if (narrow.empty() || narrow.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int64_t size = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), size);
    if (error != std::errc() || end != narrow.data() + narrow.size() || size <= 0)
        return std::nullopt;
    return size;
}

// A name that stays inside the folder it is joined to: one plain name of
// this system, with room for the longest suffix the download adds (".parts").
bool staysInFolder(const std::wstring& name) {
    constexpr size_t kRoomForSuffix = 6;
    return norv::files::isPlainFileName(name, kRoomForSuffix);
}

constexpr wchar_t kPartsFolderSuffix[] = L".parts";

}  // namespace

NorvPackageReply NorvPackageReply::FromReply(const JsonMap& source) {
    NorvPackageReply reply = namesOf(source);
    std::vector<std::wstring> files;
    for (const JSONVAL* element : elementsInOrder(source, L"urls")) {
        reply.parts.push_back(partOf(valueOf(element->children, L"url"), element->children));
        files.push_back(fileNameOf(reply.parts.back().url));
    }
    addMirrors(reply.parts, files, basesOf(source));
    reply.chunksUrl = chunksMember(source, L"url");
    return reply;
}

NorvPackageReply NorvPackageReply::FromDescription(const JsonMap& source,
                                                   const std::wstring& baseUrl) {
    const std::wstring base = withoutTrailingSlashes(baseUrl);
    NorvPackageReply reply = namesOf(source);
    std::vector<std::wstring> files;
    for (const JSONVAL* element : elementsInOrder(source, L"parts")) {
        files.push_back(valueOf(element->children, L"file"));
        reply.parts.push_back(
            partOf(files.back().empty() ? L"" : base + L"/" + files.back(), element->children));
    }
    addMirrors(reply.parts, files, basesOf(source));
    const std::wstring chunksFile = chunksMember(source, L"file");
    if (!chunksFile.empty()) reply.chunksUrl = base + L"/" + chunksFile;
    return reply;
}

NorvPackageVerdict NorvPackageReply::judge() const {
    if (parts.empty()) return NorvPackageVerdict::NoParts;
    if (pid.empty() || fname.empty() || std::ranges::any_of(parts, [](const NorvPackagePart& part) {
            const auto unusable = [](const std::wstring& url) {
                return url.empty() || url.find(L'\0') != std::wstring::npos;
            };
            return unusable(part.url) || std::ranges::any_of(part.mirrors, unusable);
        }))
        return NorvPackageVerdict::Incomplete;

    // The archive, its extraction folder, its record file and the parts'
    // folder lie side by side in the download folder; none may be another.
    const std::wstring base = baseName();
    if (!staysInFolder(fname) || !staysInFolder(base)) return NorvPackageVerdict::UnsafeNames;
    const std::set<std::wstring> names = {fname, base, base + L".xml", base + kPartsFolderSuffix};
    if (names.size() != 4) return NorvPackageVerdict::UnsafeNames;

    int64_t sum = 0;
    bool everySize = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<int64_t> size = partSize(i);
        if (!size && !parts[i].size.empty()) return NorvPackageVerdict::BadSizes;
        everySize = everySize && size;
        if (size) sum = *size > INT64_MAX - sum ? INT64_MAX : sum + *size;
    }
    if (!archiveSize.empty()) {
        const std::optional<int64_t> joined = joinedSize();
        if (!joined || (everySize && *joined != sum)) return NorvPackageVerdict::BadSizes;
    }
    return NorvPackageVerdict::Usable;
}

std::optional<int64_t> NorvPackageReply::partSize(size_t index) const {
    return index < parts.size() ? sizeOf(parts[index].size) : std::nullopt;
}

std::optional<int64_t> NorvPackageReply::joinedSize() const { return sizeOf(archiveSize); }

std::optional<int64_t> NorvPackageReply::chunkIndexSize() const {
    const bool hexDigest =
        chunksSha256.size() == 64 &&
        chunksSha256.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos;
    if (chunksUrl.empty() || chunksUrl.find(L'\0') != std::wstring::npos || !hexDigest)
        return std::nullopt;
    return sizeOf(chunksSize);
}

std::wstring NorvPackageReply::partPath(const std::wstring& folder, size_t index) const {
    return NorvDownloadPath(folder, baseName() + kPartsFolderSuffix + norv::files::kPathSeparator +
                                        std::to_wstring(index + 1) + L".part");
}

std::wstring NorvPackageReply::baseName() const { return fname.substr(0, fname.find(L'.')); }

std::wstring NorvDownloadPath(const std::wstring& folder, const std::wstring& name) {
    const std::wstring joined = folder + norv::files::kPathSeparator + name;
    std::wstring path;
    for (const wchar_t c : joined) {
        const bool separator = norv::files::isPathSeparator(c);
        if (separator && !path.empty() && norv::files::isPathSeparator(path.back())) continue;
        path += separator ? norv::files::kPathSeparator : c;
    }
    return path;
}
