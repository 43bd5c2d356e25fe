// The text catalogue uitexts.xml: every text the launcher shows and the
// scripts ask for, one block per language. The file: a root element
// "resource" with "language" children (attribute name), each holding "text"
// children (attribute id, the text as content). Names and keys compare exactly
// (case-sensitive). UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

class UiTextCatalogue {
  public:
    // Shows a fixed message (text, caption) to the user and returns once it
    // was acknowledged.
    using ErrorBox = std::function<void(const std::wstring& text, const std::wstring& caption)>;

    // Reads the catalogue at `path`, replacing what was loaded before. A
    // missing file or one that does not load shows its fixed message through
    // `showError` and fails (the catalogue is then empty). A file without the
    // root element "resource" loads as an empty catalogue. Of two blocks with
    // one name the later counts, of two texts with one id in a block the
    // later; blocks without a name and texts without an id are skipped.
    bool load(const std::wstring& path, const ErrorBox& showError);

    // The text of `key` in the block `language`; empty when either is absent.
    std::wstring text(const std::wstring& language, const std::wstring& key) const;

    // Every text of the block `language`, mapped to the text of the same key
    // in the block `reference` (keys that block lacks are left out): a
    // caption's counterpart in the reference language. Of two keys with one
    // text, the first in key order counts. Empty when the blocks are one.
    std::map<std::wstring, std::wstring, std::less<>> counterparts(
        const std::wstring& language, const std::wstring& reference) const;

  private:
    std::map<std::wstring, std::map<std::wstring, std::wstring>> texts;
};
