#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "system/machine_identity.h"

namespace {

TEST(ProductVersion, AProgramWithoutAnEmbeddedVersionGivesAnEmptyText) {
    EXPECT_EQ(GetProductVersion(), L"");
}

TEST(ProductVersion, AProgramWithAnEmbeddedVersionGivesItsFourParts) {
    std::unique_ptr<FILE, int (*)(FILE*)> probe(popen(PRODUCT_VERSION_PROBE, "r"), pclose);
    ASSERT_TRUE(probe);
    std::string output;
    char buffer[256];
    while (size_t read = fread(buffer, 1, sizeof buffer, probe.get())) output.append(buffer, read);
    EXPECT_EQ(output, "2.1.0.15");
}

}  // namespace
