/*
 * Measures, clips and wraps wide text by terminal cells, taking widths from wcwidth; wrapToWidth
 * cuts each paragraph into fitToWidth-sized pieces.
 */
#include "platform/terminal_text.h"

#include <cwchar>

namespace {

// wcwidth gives -1 for characters it cannot print, such as controls; those count as one cell.
int cellsOf(wchar_t c) {
    const int cells = ::wcwidth(c);
    return cells < 0 ? 1 : cells;
}

bool isControl(wchar_t c) { return c < 0x20 || c == 0x7f; }

}  // namespace

int displayWidth(std::wstring_view text) {
    int width = 0;
    for (wchar_t c : text) {
        width += cellsOf(c);
    }
    return width;
}

std::wstring fitToWidth(std::wstring_view text, int width) {
    std::wstring fitted;
    int used = 0;
    for (wchar_t c : text) {
        const int cells = cellsOf(c);
        if (used + cells > width) {
            break;
        }
        fitted.push_back(isControl(c) ? L' ' : c);
        used += cells;
    }
    return fitted;
}

std::vector<std::wstring> wrapToWidth(std::wstring_view text, int width) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(L'\n', start);
        std::wstring_view paragraph = text.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        // An empty paragraph, as between two line feeds, still yields one empty line, since the
        // body runs once.
        do {
            std::wstring line = fitToWidth(paragraph, width);
            if (line.empty() && !paragraph.empty()) {
                line = fitToWidth(paragraph, 2);  // never stall on a too-narrow width
            }
            size_t taken = line.size();
            // Example, width 3 and "ab cd": the fit is "ab ", the last space is at index 2, so the
            // line becomes "ab" and 3 characters are taken, leaving "cd" for the next line.
            if (taken < paragraph.size()) {
                const size_t space = line.rfind(L' ');
                // A space at index 0 would leave an empty line, so the break then falls where the
                // width ran out.
                if (space != std::wstring::npos && space > 0) {
                    line.resize(space);
                    taken = space + 1;  // the space the line breaks at goes too
                }
            }
            paragraph.remove_prefix(taken);
            lines.push_back(std::move(line));
        } while (!paragraph.empty());
        if (end == std::wstring_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}
