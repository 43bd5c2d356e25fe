// Comparing texts the way the file names of the original platform compare:
// without regard to letter case, for every script, not only A to Z.
#pragma once

#include <string_view>

namespace norv::text {

// True when both texts have the same length and every character pair is equal
// after mapping to lower case with Unicode's simple case mapping (so "É" and
// "é" match, "ß" and "SS" do not). Any thread.
bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b);

// The order of the two texts after that mapping, character by character (a
// text before its longer continuations): negative, 0 or positive. Any thread.
int compareIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace norv::text
