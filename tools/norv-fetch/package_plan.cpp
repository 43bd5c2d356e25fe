/*
 * Builds a PackagePlan from one of two JSON sources: the server's reply to a POST of the product
 * id, or a package description file read from disk whose part files are named relative to a base
 * URL. Both paths decode with NorvAPI::JsonDecode, copy the shared top-level names through
 * namesOf, add parts in numeric element order, and let checkPlan set `error` only if the result is
 * unusable. Each entry point clears `error` first, so it comes back empty on success.
 * signatureFault then rebuilds the signed fields into a NorvSignedReply and checks them against
 * the publisher's key and the current time.
 */
#include "package_plan.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "norvcore/norv_api.h"
#include "norvcore/norv_package_signature.h"

namespace norvfetch {

namespace {

// Returns a pointer into `object`, valid only while that map lives, or null when the name is
// absent.
const JSONVAL* member(const JsonMap& object, const wchar_t* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// An absent member and an empty one both give an empty string, which is what checkPlan tests for.
std::wstring textOf(const JsonMap& object, const wchar_t* name) {
    const JSONVAL* value = member(object, name);
    return value ? value->value : L"";
}

// The leading decimal digits of an element's name; 0 without any.
long positionOf(const std::wstring& name) {
    // Stops at the first non-digit, so "12x" gives 12 and "x3" gives 0.
    long position = 0;
    for (wchar_t c : name) {
        if (!std::iswdigit(c)) break;
        position = position * 10 + (c - L'0');
    }
    return position;
}

// The elements of an array in their numeric order: the decoder orders names as
// text, which puts "10" before "2".
std::vector<const JsonMap*> elementsInOrder(const JsonMap& object, const wchar_t* name) {
    // Each element is kept as its position paired with the element's own members (its children
    // map).
    std::vector<std::pair<long, const JsonMap*>> numbered;
    if (const JSONVAL* array = member(object, name)) {
        for (const auto& [elementName, element] : array->children)
            numbered.emplace_back(positionOf(elementName), &element.children);
    }
    // The sort is stable, so elements with equal positions, such as several names without digits
    // (all 0), keep the decoder's text order; "2" and "10" become 2 before 10.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const JsonMap*> ordered;
    for (const auto& [position, element] : numbered) ordered.push_back(element);
    return ordered;
}

// Fills only the top-level fields; the caller appends the parts.
PackagePlan namesOf(const JsonMap& reply) {
    PackagePlan plan;
    plan.pid = textOf(reply, L"pid");
    plan.fname = textOf(reply, L"fname");
    plan.pname = textOf(reply, L"pname");
    plan.expires = textOf(reply, L"expires");
    plan.sig = textOf(reply, L"sig");
    return plan;
}

// A part whose file or URL is `where`.
PackagePart partOf(std::wstring where, const JsonMap& element) {
    // A part lacking md5, sha256 or size gets an empty string for it.
    return {std::move(where), textOf(element, L"md5"), textOf(element, L"sha256"),
            textOf(element, L"size")};
}

// Only the first failed check is reported, in this order; with none, `error` is left as the caller
// set it.
void checkPlan(const PackagePlan& plan, const std::string& source, std::string& error) {
    if (plan.fname.empty())
        error = source + " names no archive (fname)";
    else if (plan.parts.empty())
        error = source + " lists no parts";
    else if (std::any_of(plan.parts.begin(), plan.parts.end(),
                         [](const PackagePart& part) { return part.url.empty(); }))
        error = source + " has a part without a location";
}

}  // namespace

PackagePlan requestPackage(const std::wstring& requestUrl, const std::wstring& pid,
                           std::string& error) {
    RequestParamList form;
    form.Add(L"v", pid.c_str(), static_cast<int>(pid.size()));
    const std::wstring reply = NorvAPI::POST(requestUrl.c_str(), &form, nullptr);
    const JsonMap decoded = NorvAPI::JsonDecode(reply.c_str());
    // Cleared after the post, so a message from an earlier call cannot survive; checkPlan writes
    // only on a fault.
    error.clear();
    // An empty decode covers both a missing reply and text that is no JSON object; the raw reply
    // tells them apart.
    if (decoded.empty()) {
        error = reply.empty() ? "the package request got no reply"
                              : "the package reply is no JSON object";
        return {};
    }
    PackagePlan plan = namesOf(decoded);
    for (const JsonMap* element : elementsInOrder(decoded, L"urls"))
        plan.parts.push_back(partOf(textOf(*element, L"url"), *element));
    checkPlan(plan, "the package reply", error);
    return plan;
}

PackagePlan readPackageFile(const std::wstring& path, const std::wstring& baseUrl,
                            std::string& error) {
    // Any file content that does not decode to a non-empty JSON object ends up in the branch
    // below.
    const JsonMap decoded = NorvAPI::JsonDecode(NorvAPI::GetFileContent(path.c_str()).c_str());
    error.clear();
    if (decoded.empty()) {
        error = "the package file cannot be read as a JSON object";
        return {};
    }
    std::wstring base = baseUrl;
    while (!base.empty() && base.back() == L'/') base.pop_back();
    PackagePlan plan = namesOf(decoded);
    for (const JsonMap* element : elementsInOrder(decoded, L"parts")) {
        const std::wstring file = textOf(*element, L"file");
        // A part with no file keeps an empty URL rather than the bare base, so checkPlan reports
        // it as lacking a location.
        plan.parts.push_back(partOf(file.empty() ? L"" : base + L"/" + file, *element));
    }
    checkPlan(plan, "the package file", error);
    return plan;
}

std::string signatureFault(const PackagePlan& plan, const std::wstring& publicKey) {
    // The parts list starts empty and is filled below with each part's digests and size in plan
    // order.
    NorvSignedReply signedReply{plan.pid, plan.fname, plan.pname, plan.expires, plan.sig, {}};
    for (const PackagePart& part : plan.parts)
        signedReply.parts.push_back({part.md5, part.sha256, part.size});
    const NorvSignatureVerdict verdict =
        NorvPackageSignature::Check(publicKey, signedReply, NorvAPI::NOW());
    // An empty string is the success value the header promises.
    if (verdict == NorvSignatureVerdict::Valid) return "";
    return std::string("the package is not signed by its publisher: ") +
           NorvPackageSignature::Describe(verdict);
}

}  // namespace norvfetch
