/*
 * Reads the package from a server reply or a description file, leaving parsing and judging to
 * NorvPackageReply and turning its verdict into this command's messages. signatureFault first
 * checks the publisher's signature for the product, then, when a state file is given, passes the
 * package through NorvSigningState so that one signed before an earlier accepted package is
 * refused. A signing-state problem on an otherwise admitted package is only printed to stderr.
 */
#include "package_source.h"

#include <cstdio>

#include "norvcore/norv_api.h"
#include "norvcore/norv_package_signature.h"
#include "norvcore/norv_signing_state.h"

namespace norvfetch {

namespace {

// Each listed verdict gets its own message; Usable, and any value not listed, gives an empty
// string, meaning no fault.
std::string faultOf(const NorvPackageReply& package, const std::string& source) {
    switch (package.judge()) {
        case NorvPackageVerdict::NoParts:
            return source + " lists no parts";
        case NorvPackageVerdict::Incomplete:
            return source + " lacks its pid, its archive name (fname) or a part's location";
        case NorvPackageVerdict::UnsafeNames:
            return source + " names an archive that cannot be a file of the download folder";
        case NorvPackageVerdict::BadSizes:
            return source +
                   " gives a size that is no whole number above 0, or an archive size "
                   "that is not the sum of its parts";
        case NorvPackageVerdict::Usable:
            break;
    }
    return "";
}

}  // namespace

NorvPackageReply requestPackage(const std::wstring& requestUrl, const std::wstring& pid,
                                std::string& error) {
    RequestParamList form;
    form.Add(L"v", pid.c_str(), static_cast<int>(pid.size()));
    const std::wstring reply = NorvAPI::POST(requestUrl.c_str(), &form, nullptr);
    const JsonMap decoded = NorvAPI::JsonDecode(reply.c_str());
    if (decoded.empty()) {
        error = reply.empty() ? "the package request got no reply"
                              : "the package reply is no JSON object";
        return {};
    }
    NorvPackageReply package = NorvPackageReply::FromReply(decoded);
    // Assigned on every path past the decode, so success leaves `error` empty without a separate
    // clear.
    error = faultOf(package, "the package reply");
    return package;
}

NorvPackageReply readPackageFile(const std::wstring& path, const std::wstring& baseUrl,
                                 std::string& error) {
    const JsonMap decoded = NorvAPI::JsonDecode(NorvAPI::GetFileContent(path.c_str()).c_str());
    if (decoded.empty()) {
        error = "the package file cannot be read as a JSON object";
        return {};
    }
    // The description's part file names are turned into URLs under `baseUrl` by the engine here.
    NorvPackageReply package = NorvPackageReply::FromDescription(decoded, baseUrl);
    error = faultOf(package, "the package file");
    return package;
}

std::string signatureFault(const NorvPackageReply& package, const std::wstring& publicKey,
                           const std::wstring& pid, const std::wstring& stateFile) {
    NorvSignatureVerdict verdict =
        NorvPackageSignature::Check(publicKey, package, pid, NorvAPI::UtcSeconds());
    std::string problem;
    // The state check runs only for a validly signed package and only with a state file; an empty
    // `stateFile` skips it.
    if (verdict == NorvSignatureVerdict::Valid && !stateFile.empty()) {
        // Admit can replace the verdict and may leave detail in `problem` even when it admits the
        // package.
        verdict = NorvSigningState(stateFile).Admit(publicKey, package, &problem);
        // A sound package whose time could not be recorded is still fetched;
        // only a later older one may go unnoticed.
        if (verdict == NorvSignatureVerdict::Valid && !problem.empty())
            std::fprintf(stderr, "norv-fetch: %s\n", problem.c_str());
    }
    if (verdict == NorvSignatureVerdict::Valid) return "";
    // These two verdicts follow a sound signature, so the message says refused rather than
    // unsigned; any detail from Admit is appended after a colon.
    const bool signedSound = verdict == NorvSignatureVerdict::Superseded ||
                             verdict == NorvSignatureVerdict::StateUnusable;
    return std::string(signedSound ? "the package is refused: "
                                   : "the package is not signed by its publisher: ") +
           NorvPackageSignature::Describe(verdict) + (problem.empty() ? "" : ": " + problem);
}

}  // namespace norvfetch
