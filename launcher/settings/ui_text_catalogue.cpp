/*
 * Loads the language blocks of the text catalogue into a map of maps, then answers lookups by
 * language and key and maps the texts of one language to the same keys' texts in another; load
 * must run first, and text and counterparts only read the map it fills.
 */
#include "settings/ui_text_catalogue.h"

#include "norvcore/norv_api.h"
#include "norvcore/xml_document.h"
#include "settings/fixed_messages.h"

bool UiTextCatalogue::load(const std::wstring& path, const ErrorBox& showError) {
    // Cleared first, so each failing return leaves the catalogue empty rather than holding the
    // previous file's texts.
    texts.clear();
    if (!NorvAPI::FileExists(path.c_str())) {
        showError(kUiTextsMissing, kErrorCaption);
        return false;
    }
    XmlDocument document;
    if (!document.load(path)) {
        showError(kUiTextsNotLoaded, kErrorCaption);
        return false;
    }
    const XmlElement root = document.firstChild(L"resource");
    // A file without the root counts as success with an empty catalogue, unlike a missing or
    // unreadable file.
    if (!root) return true;
    for (const XmlElement& language : root.children(L"language")) {
        const std::optional<std::wstring> name = language.attribute(L"name");
        if (!name) continue;
        std::map<std::wstring, std::wstring> block;
        for (const XmlElement& entry : language.children(L"text")) {
            if (const std::optional<std::wstring> id = entry.attribute(L"id"))
                block[*id] = entry.text();
        }
        // Assigned rather than merged, so a later block of one name replaces the earlier one
        // whole.
        texts[*name] = std::move(block);
    }
    return true;
}

std::wstring UiTextCatalogue::text(const std::wstring& language, const std::wstring& key) const {
    const auto block = texts.find(language);
    if (block == texts.end()) return {};
    const auto found = block->second.find(key);
    return found == block->second.end() ? std::wstring() : found->second;
}

std::map<std::wstring, std::wstring, std::less<>> UiTextCatalogue::counterparts(
    const std::wstring& language, const std::wstring& reference) const {
    std::map<std::wstring, std::wstring, std::less<>> found;
    const auto block = texts.find(language);
    const auto other = texts.find(reference);
    // One language asked for both sides gives an empty map, not an identity mapping.
    if (block == texts.end() || other == texts.end() || block == other) return found;
    for (const auto& [key, text] : block->second) {
        const auto counterpart = other->second.find(key);
        // emplace keeps the first entry for a text, and keys are visited in ascending order, so of
        // two keys with one text the smaller key wins.
        if (counterpart != other->second.end()) found.emplace(text, counterpart->second);
    }
    return found;
}
