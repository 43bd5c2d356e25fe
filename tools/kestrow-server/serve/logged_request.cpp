/*
 * Builds the access log's form of a request target: the secret test runs on each path segment,
 * each query field name and value, and each joined result, and every match becomes "(hidden)".
 * Separators are kept, so the logged target has the same shape as the one sent.
 */
#include "serve/logged_request.h"

#include <algorithm>

#include "serve/form_fields.h"

namespace kestrow::server {

namespace {

constexpr char kHidden[] = "(hidden)";

// The pieces of `text` between `separator`s, each as `shown` gives it,
// joined again.
std::string eachPiece(std::string_view text, char separator,
                      const std::function<std::string(std::string_view)>& shown) {
    // Empty pieces are kept: "a//b" gives "a", "", "b" and joins back to "a//b", and an empty text
    // gives one empty piece.
    std::string joined;
    for (bool first = true;; first = false) {
        const size_t end = std::min(text.find(separator), text.size());
        if (!first) joined += separator;
        joined += shown(text.substr(0, end));
        if (end == text.size()) return joined;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::string loggedTarget(std::string_view path, std::string_view query, const SecretTest& isSecret,
                         bool hideQueryValues) {
    std::string target = eachPiece(path, '/', [&](std::string_view segment) {
        return isSecret(segment) ? std::string(kHidden) : std::string(segment);
    });
    // A secret that spans separators.
    if (isSecret(target)) target = std::string("/") + kHidden;
    if (query.empty()) return target;
    std::string fields = eachPiece(query, '&', [&](std::string_view pair) {
        const size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        if (isSecret(name)) return std::string(kHidden);
        if (equals == std::string_view::npos) return std::string(pair);
        // A value is hidden when every value must be, when the field is named token once its name
        // is percent-decoded, or when the value alone tests as secret.
        const bool hidden = hideQueryValues || percentDecoded(name, true) == "token" ||
                            isSecret(pair.substr(equals + 1));
        return hidden ? std::string(name) + "=" + kHidden : std::string(pair);
    });
    // As with the path, the joined query is checked for a secret that spans several fields.
    if (isSecret(fields)) fields = kHidden;
    return target + "?" + fields;
}

std::string loggedValue(std::string_view value, const SecretTest& isSecret) {
    return isSecret(value) ? std::string(kHidden) : std::string(value);
}

}  // namespace kestrow::server
