/*
 * Checks a single name against the Linux rules.
 */
#include <climits>
#include <string>

#include "files/file_name_rules.h"
#include "text/utf8.h"

namespace norv::files {

bool isPlainFileName(std::wstring_view name, size_t roomForSuffix) {
    // Counts UTF-8 bytes: 100 three-byte characters make 300, which is over NAME_MAX.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(std::wstring_view(L"/\\\0", 3)) == std::wstring_view::npos &&
           text::toUtf8(name).size() + roomForSuffix <= NAME_MAX;
}

}  // namespace norv::files
