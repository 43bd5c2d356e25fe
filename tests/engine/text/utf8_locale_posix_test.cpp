// Linux only: on Windows libarchive takes UTF-16 names and the scope sets nothing.
#include "text/utf8_locale_posix.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "text/utf8_locale.h"

namespace norv::text {
namespace {

// The extraction relies on this: names are UTF-8 inside the scope, and the
// thread's own locale ("C" in this test program) is back afterwards.
TEST(Utf8ThreadLocale, AppliesOnlyWithinTheScope) {
    ASSERT_NE(utf8Locale(), nullptr);
    ASSERT_EQ(MB_CUR_MAX, 1u);
    {
        const ScopedUtf8ThreadLocale scope;
        EXPECT_GT(MB_CUR_MAX, 1u);
    }
    EXPECT_EQ(MB_CUR_MAX, 1u);
}

}  // namespace
}  // namespace norv::text
