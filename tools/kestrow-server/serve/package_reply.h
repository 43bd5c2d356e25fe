// What the server answers about a package: the JSON reply to the launcher's
// package request, and the front page a person sees.
#pragma once

#include <string>
#include <string_view>

#include "package/package_catalog.h"

namespace kestrow::server {

// The address as the host of a URL: IPv6 addresses in brackets.
std::string urlHost(const std::string& address);

// "<base>/<pid>/<file>", the pid and file percent-encoded as URL path
// segments; `base` has no trailing "/".
std::string partUrl(std::string_view base, std::string_view pid, std::string_view file);

// {"pid":...,"fname":...,"pname":...,"urls":[{"url":...,"md5":...},...]},
// the parts in order, their URLs below `partsBase`. A signed package adds
// "sha256" and "size" to each part and "expires" and "sig" to the object.
std::string packageReply(const PackageDescription& description, std::string_view partsBase);

// A small HTML page naming the product, its archive and its size; for a null
// package, a page saying that the product is unknown.
std::string frontPage(std::string_view pid, const ServedPackage* package);

}  // namespace kestrow::server
