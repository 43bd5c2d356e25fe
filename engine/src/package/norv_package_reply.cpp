#include "norvcore/norv_package_reply.h"

#include <limits.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "text/utf8.h"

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

// Adds the part's URL under every base of the whole package's "mirrors",
// after the part's own "mirrors"; a URL is listed once.
void addMirrors(NorvPackagePart& part, const std::wstring& file,
                const std::vector<std::wstring>& bases) {
    for (const std::wstring& base : bases)
        part.mirrors.push_back(base.empty() || file.empty()
                                   ? std::wstring()
                                   : withoutTrailingSlashes(base) + L"/" + file);
    std::vector<std::wstring> unique;
    for (std::wstring& url : part.mirrors)
        if (url != part.url && std::ranges::find(unique, url) == unique.end())
            unique.push_back(std::move(url));
    part.mirrors = std::move(unique);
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
    return reply;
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

// A name that stays inside the folder it is joined to: one plain piece, not
// "." or "..", with no separator (nor the other system's) and no NUL, and
// short enough to be a file name at all (with room for the longest suffix
// the download adds, ".parts"), which no file system here allows beyond
// NAME_MAX bytes.
bool staysInFolder(const std::wstring& name) {
    constexpr size_t kRoomForSuffix = 6;
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos &&
           norv::text::toUtf8(name).size() + kRoomForSuffix <= NAME_MAX;
}

constexpr wchar_t kPartsFolderSuffix[] = L".parts";

}  // namespace

NorvPackageReply NorvPackageReply::FromReply(const JsonMap& source) {
    NorvPackageReply reply = namesOf(source);
    const std::vector<std::wstring> bases = textsInOrder(source, L"mirrors");
    for (const JSONVAL* element : elementsInOrder(source, L"urls")) {
        NorvPackagePart part = partOf(valueOf(element->children, L"url"), element->children);
        addMirrors(part, fileNameOf(part.url), bases);
        reply.parts.push_back(std::move(part));
    }
    return reply;
}

NorvPackageReply NorvPackageReply::FromDescription(const JsonMap& source,
                                                   const std::wstring& baseUrl) {
    const std::wstring base = withoutTrailingSlashes(baseUrl);
    NorvPackageReply reply = namesOf(source);
    const std::vector<std::wstring> bases = textsInOrder(source, L"mirrors");
    for (const JSONVAL* element : elementsInOrder(source, L"parts")) {
        const std::wstring file = valueOf(element->children, L"file");
        NorvPackagePart part = partOf(file.empty() ? L"" : base + L"/" + file, element->children);
        addMirrors(part, file, bases);
        reply.parts.push_back(std::move(part));
    }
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

std::wstring NorvPackageReply::partPath(const std::wstring& folder, size_t index) const {
    return NorvDownloadPath(folder, baseName() + kPartsFolderSuffix + L"/" +
                                        std::to_wstring(index + 1) + L".part");
}

std::wstring NorvPackageReply::baseName() const { return fname.substr(0, fname.find(L'.')); }

std::wstring NorvDownloadPath(const std::wstring& folder, const std::wstring& name) {
    const std::wstring joined = folder + L"/" + name;
    std::wstring path;
    for (const wchar_t c : joined) {
        if (c == L'/' && !path.empty() && path.back() == L'/') continue;
        path += c;
    }
    return path;
}
