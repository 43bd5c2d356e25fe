// Which key presses which control: every front-end gives a window's push buttons
// and check boxes the same keys, so that help texts and habits carry over. Any
// thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/control.h"

using Accelerators = std::map<Control*, wchar_t, std::less<>>;

// For captions without a Latin letter or digit (Chinese, say): the caption
// whose letters stand for it, its English counterpart, so that "下载" gets the
// key of "Download" as Chinese desktop programs do ("下载(&D)").
using CaptionKeyHints = std::map<std::wstring, std::wstring, std::less<>>;

// In the order given, each control gets the first letter or digit of its
// caption (as lower case) that is still free, else the first free digit from 1
// to 9; a control that finds none gets no key. A caption without any letter or
// digit takes its letters from its counterpart in `hints`, when it has one.
// `reserved` keys go to no control.
Accelerators chooseAccelerators(const std::vector<Control*>& pressables,
                                const std::wstring& reserved, const CaptionKeyHints& hints = {});

// Where the key sits in the caption as shown: the index of the first character
// that is the key, or npos when the caption lacks it and the key is shown after
// it in brackets ("下载(D)").
size_t acceleratorIndex(const std::wstring& caption, wchar_t key);

// The caption as desktop toolkits take it: "&" before the key, which they
// underline and bind to Alt; a caption without that character (Chinese, say)
// gets it appended in brackets, "下载(&D)", as Chinese desktop programs write
// it. A literal "&" is doubled so that it shows. `key` 0: no key.
std::wstring captionWithMnemonic(const std::wstring& caption, wchar_t key);

wchar_t asciiLower(wchar_t c);
wchar_t asciiUpper(wchar_t c);
