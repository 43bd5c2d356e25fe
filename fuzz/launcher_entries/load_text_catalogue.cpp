/*
 * Fuzz entry that feeds any bytes to a UiTextCatalogue as uitexts.xml. A known catalogue is loaded
 * first, so the second load shows whether earlier texts survive. The error box is a lambda that
 * counts its calls and keeps the last text and caption. On success no message may appear. On
 * failure exactly one fixed message must appear and the known text must be gone.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher_fuzz_entries.h"
#include "platform/utf8_text.h"
#include "scratch/scratch_folder.h"
#include "settings/fixed_messages.h"
#include "settings/ui_text_catalogue.h"

namespace kestrow::fuzz {

namespace {

namespace fs = std::filesystem;

// The static is set on the first call only, so known.xml is written once per process and its path
// is reused afterwards.
const fs::path& knownCatalogue() {
    static const fs::path file = [] {
        const fs::path known = scratchFolder("text_catalogue") / "known.xml";
        const std::string text =
            "<resource><language name=\"english\"><text id=\"TITLE\">Kestrow</text>"
            "</language></resource>";
        writeScratchFile(known, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return known;
    }();
    return file;
}

}  // namespace

int loadTextCatalogue(const uint8_t* data, size_t size) {
    const fs::path file = scratchFolder("text_catalogue") / "uitexts.xml";
    writeScratchFile(file, data, size);

    int shown = 0;
    std::wstring shownText;
    std::wstring shownCaption;
    const UiTextCatalogue::ErrorBox showError = [&](const std::wstring& text,
                                                    const std::wstring& caption) {
        ++shown;
        shownText = text;
        shownCaption = caption;
    };

    UiTextCatalogue catalogue;
    // The known catalogue must load silently and give TITLE; otherwise the checks after the second
    // load would prove nothing.
    if (!catalogue.load(wideFromUtf8(knownCatalogue().string()), showError)) std::abort();
    if (shown != 0 || catalogue.text(L"english", L"TITLE") != L"Kestrow") std::abort();

    if (catalogue.load(wideFromUtf8(file.string()), showError)) {
        if (shown != 0) std::abort();
    } else {
        if (shown != 1 || shownText != kUiTextsNotLoaded || shownCaption != kErrorCaption)
            std::abort();
        // A failed load must leave the catalogue without the texts it held before.
        if (!catalogue.text(L"english", L"TITLE").empty()) std::abort();
    }
    return 0;
}

}  // namespace kestrow::fuzz
