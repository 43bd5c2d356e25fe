/*
 * Produces the texts that present a branded launcher to the desktop: the company name taken from
 * the maintainer field, the .desktop menu entry and the AppStream metainfo XML. desktopValue
 * escapes free text for the entry's Name and Comment lines. The metainfo is built as an
 * XmlDocument, with its UTF-8 strings converted to wide text.
 */
#include "bundle/launcher_identity.h"

#include "command/command_error.h"
#include "norvcore/xml_document.h"
#include "text/utf8.h"

namespace kestrow::server {

namespace {

using norv::text::fromUtf8;

// A string value of a desktop entry: backslash, line breaks and tabs as the
// format's escape sequences.
std::string desktopValue(const std::string& text) {
    std::string value;
    // All other characters pass unchanged, non-ASCII UTF-8 bytes included, so "A\tB" becomes
    // "A\\tB".
    for (const char c : text) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

void addText(XmlElement parent, const wchar_t* name, const std::string& text) {
    parent.appendElement(name).setText(fromUtf8(text));
}

}  // namespace

std::string companyName(const LauncherIdentity& identity) {
    // Searches from the end, so "A <b> Co <c@d>" gives "A <b> Co". Without " <" the whole field is
    // returned.
    const size_t open = identity.maintainer.rfind(" <");
    return open == std::string::npos ? identity.maintainer : identity.maintainer.substr(0, open);
}

std::string desktopEntryText(const LauncherIdentity& identity, const std::string& program) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=Install " + desktopValue(identity.name) + "\n";
    text += "Comment=Downloads and installs " + desktopValue(identity.name) + "\n";
    // The program path is written as given, without desktopValue escaping.
    if (!program.empty()) text += "Exec=" + program + "\n";
    // A bare name rather than a path, so the desktop looks the icon up in its theme, where
    // writeDebianPackage puts "<id>.png".
    text += "Icon=" + identity.id + "\n";
    text += "Terminal=false\nCategories=Network;FileTransfer;\n";
    return text;
}

void writeMetainfo(const LauncherIdentity& identity, const std::filesystem::path& file) {
    XmlDocument document;
    XmlElement component = document.appendElement(L"component");
    component.setAttribute(L"type", L"desktop-application");
    addText(component, L"id", identity.id);
    addText(component, L"metadata_license", "FSFAP");
    addText(component, L"name", "Install " + identity.name);
    addText(component, L"summary", "Downloads and installs " + identity.name);
    XmlElement description = component.appendElement(L"description");
    addText(description, L"p",
            "Fetches " + identity.name +
                " from its publisher's server, checks every part and starts its setup.");
    XmlElement launchable = component.appendElement(L"launchable");
    launchable.setAttribute(L"type", L"desktop-id");
    // Must match the menu entry's file name "<id>.desktop" for the metainfo to refer to it.
    launchable.setText(fromUtf8(identity.id + ".desktop"));
    XmlElement releases = component.appendElement(L"releases");
    XmlElement release = releases.appendElement(L"release");
    release.setAttribute(L"version", fromUtf8(identity.version));
    // The date is written as stored, with no check of its form.
    release.setAttribute(L"date", fromUtf8(identity.date));
    // save reports failure only through its result, which is turned into a CommandError here.
    if (!document.save(fromUtf8(file.string())))
        throw CommandError("cannot write " + file.string());
}

}  // namespace kestrow::server
