// What the access log writes of a request's target and Range: as sent, but
// never a secret (the reports page's token), wherever a client put it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrow::server {

// Tells whether a piece of a request holds the secret.
using SecretTest = std::function<bool(std::string_view)>;

// The path and query as sent, with "(hidden)" for every path segment, query
// field and query value that holds the secret, and for every value of a
// "token" field. With `hideQueryValues` every query value is hidden (a route
// that takes a secret, where a client may put it under any name).
std::string loggedTarget(std::string_view path, std::string_view query, const SecretTest& isSecret,
                         bool hideQueryValues);

// A header's value as sent, or "(hidden)" when it holds the secret.
std::string loggedValue(std::string_view value, const SecretTest& isSecret);

}  // namespace kestrow::server
