// The command line of norv-fetch: where the package comes from (a package
// request to the server, or a package description file next to its parts)
// and where it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvfetch {

struct FetchOptions {
    // Package request: the request URL and the product id posted as "v".
    std::string requestUrl;
    std::string pid;
    // Package description: the package.json file and the URL its parts lie under.
    std::string packageFile;
    std::string baseUrl;
    // The download folder; the package is extracted into "<out>/<archive base name>".
    std::string out;
    // The publisher's Ed25519 public key (base64); empty: no signature needed.
    // With a key, `pid` names the product the package must be signed for.
    std::string publicKey;
    // Where the newest signing time accepted is kept (NorvSigningState); with
    // a key only. Empty: older signed packages are not refused.
    std::string stateFile;
    // --max-speed: the whole download's limit in bytes per second; 0: none.
    int64_t maxSpeed = 0;
    // --range-cap: each parallel range's limit in bytes per second; 0: none;
    // -1: the engine's own cap.
    int64_t rangeCap = -1;
    // --base-archive: an earlier version's archive to update from; empty:
    // none. (--base names the parts' URL.)
    std::string baseArchive;

    bool fromRequest() const { return !requestUrl.empty(); }
};

// The options of `arguments` (without the program name). Empty `error` on
// success; otherwise it says what is wrong and the options are incomplete.
FetchOptions parseFetchOptions(const std::vector<std::string>& arguments, std::string& error);

// The usage text, ending with a line feed.
std::string fetchUsage();

}  // namespace norvfetch
