/*
 * Renders the server's answers about packages: the JSON description a launcher reads, with a URL
 * for each part made from a base, the pid and the file name, and small HTML pages for a product's
 * front page. urlHost also formats the address in the listener's error text.
 */
#include "serve/package_reply.h"

#include "http/form_encoding.h"
#include "norvcore/norv_api.h"
#include "package/json_writer.h"
#include "serve/html_text.h"
#include "text/utf8.h"

namespace kestrow::server {

namespace {

// The title is escaped here, but the body goes in as given; frontPage escapes each piece of text
// it puts into it.
std::string htmlPage(std::string_view title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
           "</title></head>\n<body>\n" + body + "</body></html>\n";
}

}  // namespace

std::string urlHost(const std::string& address) {
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

std::string partUrl(std::string_view base, std::string_view pid, std::string_view file) {
    // The base goes in as given and the pid and file name are percent-encoded: base "/parts", pid
    // "p1" and file "a.bin" give "/parts/p1/a.bin".
    return std::string(base) + "/" + norv::http::percentEncode(pid) + "/" +
           norv::http::percentEncode(file);
}

std::string packageReply(const PackageDescription& description, std::string_view partsBase) {
    JsonWriter json;
    beginPackageObject(json, description).key("urls").beginArray();
    for (const PackagePart& part : description.parts) {
        json.beginObject()
            .key("url")
            .value(partUrl(partsBase, description.pid, part.file))
            .key("md5")
            .value(part.md5);
        // sha256 is written only for signed packages; size also appears whenever there is a chunk
        // index.
        if (description.isSigned()) json.key("sha256").value(part.sha256);
        // The launcher places the index's chunks in the parts by their sizes.
        if (description.isSigned() || description.hasChunkIndex())
            json.key("size").value(part.size);
        if (!description.mirrors.empty()) {
            json.key("mirrors").beginArray();
            // Mirror URLs join each mirror base with the encoded file name only, without the pid.
            for (const std::string& mirror : description.mirrors)
                json.value(mirror + "/" + norv::http::percentEncode(part.file));
            json.endArray();
        }
        json.endObject();
    }
    json.endArray();
    // The chunk index's own file gets a URL under the same base as the parts.
    if (description.hasChunkIndex())
        writeChunksMember(json, description.chunks, "url",
                          partUrl(partsBase, description.pid, description.chunks.file));
    endPackageObject(json, description);
    return json.text();
}

std::string frontPage(std::string_view pid, const ServedPackage* package) {
    // A null package gives an "Unknown product" page that repeats the requested pid, escaped.
    if (!package)
        return htmlPage("Unknown product",
                        "<h1>Unknown product</h1>\n<p>No package has the product id " +
                            htmlEscaped(pid) + ".</p>\n");
    const PackageDescription& description = package->description;
    // The archive size is cast to a signed 64-bit value for FormatSpace, and the text it returns
    // is converted to UTF-8.
    const std::string size =
        norv::text::toUtf8(NorvAPI::FormatSpace(static_cast<int64_t>(description.archiveSize())));
    return htmlPage(description.pname, "<h1>" + htmlEscaped(description.pname) +
                                           "</h1>\n<p>Product id " + htmlEscaped(description.pid) +
                                           ": " + htmlEscaped(description.fname) + ", " + size +
                                           " in " + std::to_string(description.parts.size()) +
                                           " parts.</p>\n");
}

}  // namespace kestrow::server
