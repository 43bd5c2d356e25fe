// A small XML document: load a file, find, read and change elements, save it
// back. The settings file, the text catalogue and the queue's record file are
// read and written through it. Texts are wide; files are UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norvcore/export.h"

// A handle to one element of an XmlDocument. It does not own the element: it
// is valid while its document lives and the element has not been removed
// (removing an element ends the handles to it and to everything below it). A
// default handle is a missing element: queries on it find nothing and changes
// on it fail. A document and its handles are used by one thread at a time.
class NORVCORE_API XmlElement {
  public:
    XmlElement() = default;

    // False for a missing element.
    explicit operator bool() const { return node != nullptr; }

    // The first child element of that name, or a missing element.
    XmlElement firstChild(const std::wstring& name) const;
    // The child elements of that name, in document order.
    std::vector<XmlElement> children(const std::wstring& name) const;
    // All child elements in document order; text and comments are skipped.
    std::vector<XmlElement> children() const;
    // The element's name; empty for a missing element.
    std::wstring name() const;

    // The attribute's value; none when the element has no such attribute.
    std::optional<std::wstring> attribute(const std::wstring& name) const;
    // The attribute's value when it is a decimal integer that fits an int
    // (an optional "-", then digits only); none otherwise.
    std::optional<int> integerAttribute(const std::wstring& name) const;
    // Sets the attribute (replacing its value, or adding it after the others).
    // False for a missing element or a name that is no XML name.
    bool setAttribute(const std::wstring& name, const std::wstring& value);
    // The same, with the integer written in decimal.
    bool setAttribute(const std::wstring& name, int value);

    // The whole text content: every text below the element, in document order.
    std::wstring text() const;
    // Replaces all the element's content with the text. False for a missing element.
    bool setText(const std::wstring& text);

    // Creates an element of that name as the last child. A missing element when
    // this one is missing or the name is no XML name.
    XmlElement appendElement(const std::wstring& name);
    // Removes the child element with everything below it. False when `child`
    // is not a child element of this one.
    bool removeChild(const XmlElement& child);

  private:
    friend struct XmlNodeAccess;
    explicit XmlElement(void* node) : node(node) {}

    // The XML library's node record, owned by the document.
    void* node = nullptr;
};

class NORVCORE_API XmlDocument {
  public:
    // An empty document, without a root element.
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads the file. True only when it exists and is well-formed XML with one
    // root element; the document then holds the file's tree (comments and a
    // declaration included). On failure the document is empty. Never writes.
    bool load(const std::wstring& path);
    // As load, but a symbolic link at the path itself is not followed: the
    // load fails. For files in folders that others may have prepared.
    bool loadWithoutLink(const std::wstring& path);

    // Writes the whole tree as UTF-8, indented, without adding a declaration.
    // The file is replaced through a temporary file next to it, so it always
    // holds either its old or its new content. False when the file could not
    // be written; an existing file is then unchanged.
    bool save(const std::wstring& path) const;

    // The root element if it has that name, else a missing element.
    XmlElement firstChild(const std::wstring& name) const;

    // Creates the root element. A missing element when the document already
    // has one or the name is no XML name.
    XmlElement appendElement(const std::wstring& name);

  private:
    bool loadFile(const std::wstring& path, bool followLink);

    struct Impl;
    std::unique_ptr<Impl> impl;
};
