// Wide text (wchar_t, UTF-32 here) to UTF-8 and back: the one place where the
// engine changes a text's encoding. File contents, file names, XML, JSON and
// request bodies all pass through these two functions.
#pragma once

#include <string>
#include <string_view>

namespace norvcore {

// A wide character that is no Unicode scalar value (a surrogate, or a value
// past U+10FFFF) becomes U+FFFD; the rest converts as usual. Any thread.
std::string Utf8FromWide(std::wstring_view text);

// Ill-formed input (stray or cut-short sequences, overlong forms, surrogates,
// values past U+10FFFF) becomes U+FFFD, at most one per byte; the rest
// converts as usual. Any thread.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace norvcore
