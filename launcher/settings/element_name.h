// Names of settings elements as a publisher may have written them.
#pragma once

#include <string>

// Whether `written` is `meant` ("publickey", "maxspeed") apart from letter
// case and the separators _ - . : ("publicKey", "max_speed", "Max-Speed"):
// an element that was meant as that setting.
bool LooksLikeElement(const std::wstring& written, const std::wstring& meant);
