// Numbers as the server and the diagnostic log read them: a fixed number of
// decimals and a dot, whatever locale the process has chosen.
#pragma once

#include <string>

namespace norv::text {

// The value with exactly `decimals` digits after the dot, padded on the left
// with spaces to at least `width` characters (as C's "%*.*f" in the C locale).
std::wstring fixedDecimal(double value, int decimals, int width = 0);

}  // namespace norv::text
