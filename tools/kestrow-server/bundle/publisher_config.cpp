/*
 * Validates and rewrites the publisher's XML settings for a branded bundle. checkPublisherConfig
 * reports the first problem it finds, in the order existence, well-formed XML, root, entry URL,
 * product id. writeBrandedConfig loads the same file again and saves it to the destination with
 * its id element set, so the check is what gives a clear message before a bundle writes the file.
 */
#include "bundle/publisher_config.h"

#include "command/command_error.h"
#include "norvcore/xml_document.h"
#include "text/utf8.h"

namespace kestrow::server {

namespace fs = std::filesystem;
using norv::text::fromUtf8;

namespace {

// A missing element and an empty one both give an empty text, so every caller treats them alike.
std::wstring textOf(const XmlElement& root, const wchar_t* name) {
    const XmlElement element = root.firstChild(name);
    return element ? element.text() : std::wstring();
}

}  // namespace

void checkPublisherConfig(const fs::path& file) {
    const std::string where = "the config " + file.string();
    if (!fs::is_regular_file(file)) throw CommandError(where + " does not exist");
    XmlDocument document;
    if (!document.load(fromUtf8(file.string())))
        throw CommandError(where + " is not well-formed XML");
    const XmlElement root = document.firstChild(L"config");
    if (!root) throw CommandError(where + " has no <config> root element");
    const std::wstring entry = textOf(root, L"entry");
    if (entry.empty()) throw CommandError(where + " has no server URL (<entry>)");
    if (!(entry.starts_with(L"http://") || entry.starts_with(L"https://")) ||
        entry.find(L"get_package") == std::wstring::npos)
        throw CommandError(where + ": <entry> must be an http or https URL naming get_package");
    if (textOf(root, L"pid").empty()) throw CommandError(where + " has no product id (<pid>)");
}

void writeBrandedConfig(const fs::path& publisherFile, const std::string& id,
                        const fs::path& destination) {
    XmlDocument document;
    XmlElement root;
    // When the file does not load, root stays empty and the call ends in the "cannot write" error
    // below.
    if (document.load(fromUtf8(publisherFile.string()))) root = document.firstChild(L"config");
    XmlElement element = root ? root.firstChild(L"id") : XmlElement();
    // Only the first <id> child is set; when there is none, a new one is appended to the root.
    if (root && !element) element = root.appendElement(L"id");
    if (!element || !element.setText(fromUtf8(id)) ||
        !document.save(fromUtf8(destination.string())))
        throw CommandError("cannot write " + destination.string());
}

}  // namespace kestrow::server
