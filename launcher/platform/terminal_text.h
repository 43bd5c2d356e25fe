// Text measured in terminal cells: East Asian wide characters take two cells,
// combining marks none. Widths come from the C library and need a UTF-8
// LC_CTYPE locale, which the terminal front-end sets. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cells that `text` takes; control characters count as one cell each, as
// fitToWidth draws them as spaces.
int displayWidth(std::wstring_view text);

// The longest start of `text` that fits in `width` cells, with control
// characters replaced by spaces. A wide character that would straddle the edge
// is left out.
std::wstring fitToWidth(std::wstring_view text, int width);

// Breaks `text` into lines of at most `width` cells: at line feeds, then at the
// last space that fits, else wherever the width runs out.
std::vector<std::wstring> wrapToWidth(std::wstring_view text, int width);
