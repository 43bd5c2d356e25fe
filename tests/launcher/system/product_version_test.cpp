/*
 * GetProductVersion gives an empty text for this test program, which has no embedded version. For
 * a probe built with a version, it gives the four-part text.
 */
#include <gtest/gtest.h>

#include "support/shell_command.h"
#include "system/machine_identity.h"

namespace {

TEST(ProductVersion, AProgramWithoutAnEmbeddedVersionGivesAnEmptyText) {
    EXPECT_EQ(GetProductVersion(), L"");
}

TEST(ProductVersion, AProgramWithAnEmbeddedVersionGivesItsFourParts) {
    EXPECT_EQ(testsupport::shellOutput(PRODUCT_VERSION_PROBE), "2.1.0.15");
}

}  // namespace
