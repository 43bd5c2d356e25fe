#include "controller/package_reply.h"

#include <limits.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <utility>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"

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

// A name that stays inside the folder it is joined to: one plain piece, not
// "." or "..", with no separator (nor the other system's) and no NUL, and
// short enough to be a file name at all (with room for the ".xml" of the
// record file and a range file's number), which no file system here allows
// beyond NAME_MAX bytes.
bool staysInFolder(const std::wstring& name) {
    constexpr size_t kRoomForSuffix = 4;
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos &&
           utf8FromWide(name).size() + kRoomForSuffix <= NAME_MAX;
}

}  // namespace

PackageReply ReadPackageReply(const JsonMap& reply) {
    PackageReply package;
    package.pid = valueOf(reply, L"pid");
    package.fname = valueOf(reply, L"fname");
    package.pname = valueOf(reply, L"pname");
    package.expires = valueOf(reply, L"expires");
    package.sig = valueOf(reply, L"sig");

    std::vector<std::pair<long long, const JsonMap*>> parts;
    if (const auto urls = reply.find(L"urls"); urls != reply.end()) {
        for (const auto& [name, element] : urls->second.children)
            parts.emplace_back(positionOf(name), &element.children);
    }
    std::ranges::stable_sort(parts, {}, [](const auto& part) { return part.first; });
    for (const auto& [position, part] : parts) {
        package.partUrls.push_back(valueOf(*part, L"url"));
        package.partMd5s.push_back(valueOf(*part, L"md5"));
        package.partSha256s.push_back(valueOf(*part, L"sha256"));
        package.partSizes.push_back(valueOf(*part, L"size"));
    }
    return package;
}

PackageReplyVerdict JudgePackageReply(const PackageReply& reply) {
    if (reply.partUrls.empty()) return PackageReplyVerdict::NoParts;
    if (reply.pid.empty() || reply.fname.empty() || reply.partMd5s.empty())
        return PackageReplyVerdict::Incomplete;

    // The archive, its extraction folder and its record file lie in the
    // download folder beside the parts; none may name another.
    const std::wstring baseName = reply.fname.substr(0, reply.fname.find(L'.'));
    if (!staysInFolder(reply.fname) || !staysInFolder(baseName))
        return PackageReplyVerdict::UnsafeNames;
    std::set<std::wstring> taken = {reply.fname, baseName, baseName + L".xml"};
    for (const std::wstring& url : reply.partUrls) {
        // Split would stop at a NUL, so the name would not show it.
        const std::wstring name = PartFileName(url);
        if (url.find(L'\0') != std::wstring::npos || !staysInFolder(name) ||
            !taken.insert(name).second)
            return PackageReplyVerdict::UnsafeNames;
    }
    return PackageReplyVerdict::Usable;
}

NorvSignatureVerdict CheckPackageSignature(const PackageReply& reply, const std::wstring& publicKey,
                                           int64_t now) {
    NorvSignedReply signedReply{reply.pid, reply.fname, reply.pname, reply.expires, reply.sig, {}};
    // A reply made by hand may leave the parallel lists short.
    const auto at = [](const std::vector<std::wstring>& texts, size_t i) {
        return i < texts.size() ? texts[i] : std::wstring();
    };
    for (size_t i = 0; i < reply.partUrls.size(); ++i)
        signedReply.parts.push_back(
            {at(reply.partMd5s, i), at(reply.partSha256s, i), at(reply.partSizes, i)});
    return NorvPackageSignature::Check(publicKey, signedReply, now);
}

std::wstring PartFileName(const std::wstring& url) {
    std::vector<std::wstring> pieces;
    NorvAPI::Split(L'/', url.c_str(), pieces);
    return pieces.empty() ? std::wstring() : pieces.back();
}

std::wstring DownloadPath(const std::wstring& folder, const std::wstring& name) {
    const std::wstring joined = folder + L"/" + name;
    std::wstring path;
    for (const wchar_t c : joined) {
        if (c == L'/' && !path.empty() && path.back() == L'/') continue;
        path += c;
    }
    return path;
}
