/*
 * Wraps pugixml behind exported XmlElement and XmlDocument handles that hold only a raw node
 * pointer, converting names and values between wide strings and UTF-8 at each call. Files are read
 * as bytes through the file layer and parsed with comments, declarations and instructions kept. A
 * file is rejected unless it holds exactly one root element. Saving collects indented UTF-8 in
 * memory and hands it to replaceFileContent. Element lookups skip non-element nodes, and every
 * name written is first checked against the XML name rules.
 */
#include "norvcore/xml_document.h"

#include <charconv>
#include <pugixml.hpp>
#include <string_view>

#include "files/file_bytes.h"
#include "files/file_replace.h"
#include "files/native_path.h"
#include "text/utf8.h"

using norv::text::fromUtf8;
using norv::text::toUtf8;

// Converts between the exported handles and the XML library's nodes, so that
// the library stays out of the exported header.
struct XmlNodeAccess {
    // A null `node` pointer gives a null pugi node, so a default XmlElement acts as an empty node:
    // lookups find nothing and edits report failure.
    static pugi::xml_node nodeOf(const XmlElement& element) {
        return pugi::xml_node(static_cast<pugi::xml_node_struct*>(element.node));
    }
    static XmlElement elementOf(pugi::xml_node node) {
        // A null node maps to a default XmlElement, so every lookup signals "not found" the same
        // way.
        return node ? XmlElement(node.internal_object()) : XmlElement();
    }
};

namespace {

// Keep everything a hand-written file may hold, so that a save writes it back;
// whitespace between elements is dropped (saving indents anew), but an
// element whose whole text is whitespace keeps it.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single;
// format_no_declaration stops pugixml from adding a declaration of its own; a declaration read
// from the file stays as a node and is written back.
constexpr unsigned kSaveOptions = pugi::format_indent | pugi::format_no_declaration;
constexpr const char* kIndent = "  ";

// The names our own parser accepts back: ASCII by the XML rules, anything
// beyond ASCII allowed. Writing other names would produce a file that no
// reader accepts.
bool isXmlName(std::string_view name) {
    auto startsName = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
               c >= 0x80;
    };
    auto continuesName = [&](unsigned char c) {
        return startsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    // For example, "a-1" passes, while "1a" and "-a" fail at the first character and "a b" fails
    // at the space. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so non-ASCII names
    // pass byte by byte without decoding.
    if (name.empty() || !startsName(static_cast<unsigned char>(name.front()))) return false;
    for (char c : name)
        if (!continuesName(static_cast<unsigned char>(c))) return false;
    return true;
}

// Declarations and processing instructions have names too, so every lookup
// checks the node type.
pugi::xml_node firstElementChild(pugi::xml_node parent, const std::string& name) {
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && name == child.name()) return child;
    return {};
}

// A null `name` takes every element child; a given name keeps only the children whose name matches
// it exactly.
std::vector<XmlElement> elementChildren(pugi::xml_node parent, const std::string* name) {
    std::vector<XmlElement> elements;
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && (!name || *name == child.name()))
            elements.push_back(XmlNodeAccess::elementOf(child));
    return elements;
}

pugi::xml_node appendNamedElement(pugi::xml_node parent, const std::wstring& name) {
    const std::string utf8Name = toUtf8(name);
    // Returns a null node, with nothing appended, when the parent is null or the name fails
    // isXmlName. The name is converted to UTF-8 first because the check works on bytes.
    if (!parent || !isXmlName(utf8Name)) return {};
    pugi::xml_node element = parent.append_child(pugi::node_element);
    element.set_name(utf8Name.c_str());
    return element;
}

// Only element nodes at the top are counted, since comments, the declaration and instructions may
// sit beside the root.
size_t countRootElements(const pugi::xml_document& document) {
    size_t count = 0;
    for (pugi::xml_node child : document.children())
        if (child.type() == pugi::node_element) ++count;
    return count;
}

// Collects pugixml's output chunks in memory, so the whole text reaches the file layer in one
// call.
class StringWriter : public pugi::xml_writer {
  public:
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

}  // namespace

XmlElement XmlElement::firstChild(const std::wstring& name) const {
    return XmlNodeAccess::elementOf(firstElementChild(XmlNodeAccess::nodeOf(*this), toUtf8(name)));
}

std::vector<XmlElement> XmlElement::children(const std::wstring& name) const {
    const std::string utf8Name = toUtf8(name);
    return elementChildren(XmlNodeAccess::nodeOf(*this), &utf8Name);
}

std::vector<XmlElement> XmlElement::children() const {
    return elementChildren(XmlNodeAccess::nodeOf(*this), nullptr);
}

std::optional<std::wstring> XmlElement::attribute(const std::wstring& name) const {
    const pugi::xml_attribute found = XmlNodeAccess::nodeOf(*this).attribute(toUtf8(name).c_str());
    if (!found) return std::nullopt;
    return fromUtf8(found.value());
}

std::optional<int> XmlElement::integerAttribute(const std::wstring& name) const {
    const pugi::xml_attribute found = XmlNodeAccess::nodeOf(*this).attribute(toUtf8(name).c_str());
    if (!found) return std::nullopt;
    const std::string_view value = found.value();
    int number = 0;
    // from_chars takes a leading '-' but no '+' or leading space, and the end check rejects
    // trailing text. So "42" gives 42, while "42px" and " 42" give none. A value beyond int's
    // range gives none through result_out_of_range.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return number;
}

bool XmlElement::setAttribute(const std::wstring& name, const std::wstring& value) {
    pugi::xml_node node = XmlNodeAccess::nodeOf(*this);
    const std::string utf8Name = toUtf8(name);
    if (!node || !isXmlName(utf8Name)) return false;
    // An existing attribute of that name is overwritten in place, so no duplicate is appended.
    pugi::xml_attribute target = node.attribute(utf8Name.c_str());
    if (!target) target = node.append_attribute(utf8Name.c_str());
    return target.set_value(toUtf8(value).c_str());
}

bool XmlElement::setAttribute(const std::wstring& name, int value) {
    // The number is stored as its decimal text, for example -7 as "-7", which integerAttribute
    // reads back.
    return setAttribute(name, std::to_wstring(value));
}

std::wstring XmlElement::name() const { return fromUtf8(XmlNodeAccess::nodeOf(*this).name()); }

std::wstring XmlElement::text() const {
    const pugi::xml_node element = XmlNodeAccess::nodeOf(*this);
    std::string content;
    // Pre-order walk of the element's subtree without recursion.
    pugi::xml_node node = element.first_child();
    while (node) {
        // Only text and CDATA nodes add to the result; comments and instructions inside the
        // element are skipped.
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            content += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != element && !node.next_sibling()) node = node.parent();
        if (node == element) break;
        node = node.next_sibling();
    }
    return fromUtf8(content);
}

bool XmlElement::setText(const std::wstring& text) {
    pugi::xml_node node = XmlNodeAccess::nodeOf(*this);
    // Every child, elements included, is removed first, so the element ends with at most one text
    // node; an empty text leaves it with no children.
    if (!node || !node.remove_children()) return false;
    if (text.empty()) return true;
    return node.append_child(pugi::node_pcdata).set_value(toUtf8(text).c_str());
}

XmlElement XmlElement::appendElement(const std::wstring& name) {
    return XmlNodeAccess::elementOf(appendNamedElement(XmlNodeAccess::nodeOf(*this), name));
}

bool XmlElement::removeChild(const XmlElement& child) {
    pugi::xml_node node = XmlNodeAccess::nodeOf(*this);
    const pugi::xml_node childNode = XmlNodeAccess::nodeOf(child);
    // The parent check limits removal to direct children: a grandchild or a node of another
    // element makes the call return false.
    if (!node || !childNode || childNode.parent() != node) return false;
    return node.remove_child(childNode);
}

struct XmlDocument::Impl {
    pugi::xml_document document;
};

// Impl holds the pugi document, so the exported header need not include pugixml.
XmlDocument::XmlDocument() : impl(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::load(const std::wstring& path) { return loadFile(path, true); }

bool XmlDocument::loadWithoutLink(const std::wstring& path) { return loadFile(path, false); }

bool XmlDocument::loadFile(const std::wstring& path, bool followLink) {
    // Resetting first means a failed read or parse leaves an empty document rather than the one
    // loaded before.
    impl->document.reset();
    // Read here rather than by the XML library, which trusts the size a folder
    // reports and would try to allocate it.
    const std::optional<std::string> bytes = norv::files::readFileBytes(
        norv::files::nativePath(path),
        followLink ? norv::files::AtLink::Follow : norv::files::AtLink::Refuse);
    if (!bytes) return false;
    const pugi::xml_parse_result result =
        impl->document.load_buffer(bytes->data(), bytes->size(), kParseOptions);
    // The XML library accepts several root elements; a well-formed file has one.
    if (result && countRootElements(impl->document) == 1) return true;
    // A parse that succeeded but produced zero or several roots is discarded as well, so after any
    // failed load the document is empty.
    impl->document.reset();
    return false;
}

bool XmlDocument::save(const std::wstring& path) const {
    StringWriter writer;
    impl->document.save(writer, kIndent, kSaveOptions, pugi::encoding_utf8);
    // The result comes only from replaceFileContent, since writing into the StringWriter reports
    // no status.
    return norv::files::replaceFileContent(norv::files::nativePath(path), writer.text);
}

XmlElement XmlDocument::firstChild(const std::wstring& name) const {
    return XmlNodeAccess::elementOf(firstElementChild(impl->document, toUtf8(name)));
}

XmlElement XmlDocument::appendElement(const std::wstring& name) {
    // Once any element sits at the top, this returns a null element and appends nothing, which
    // keeps the one-root rule that loading enforces.
    if (countRootElements(impl->document) > 0) return {};
    return XmlNodeAccess::elementOf(appendNamedElement(impl->document, name));
}
