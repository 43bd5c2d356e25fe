// The bandwidth settings as config.xml gives them, read through the settings
// reader: sound values reach the limits, anything else is named as written.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_text.h"
#include "settings/settings_reader.h"
#include "testkit/fake_drive_source.h"
#include "testkit/sandbox.h"

namespace {

// read() wraps the given elements in a config with a pid and returns fresh settings read from it.
// The fake source has no drives, which does not stop the file from loading.
class SpeedSettings : public ::testing::Test {
  protected:
    LauncherSettings read(const std::string& elements) {
        testsupport::writeFile(file, "<config><pid>p</pid>" + elements + "</config>");
        LauncherSettings settings;
        ReadSettingsFile(settings, wideFromUtf8(file.string()), drives);
        return settings;
    }

    testsupport::Sandbox sandbox;
    std::filesystem::path file = sandbox / "config.xml";
    testsupport::FakeDriveSource drives{{}};
};

// With no element, rangeCap stays -1 and maxSpeed 0. The k and M suffixes multiply by 1024 and by
// 1024 squared, so 512k is 524288 and 2M is 2097152, and spaces around a value are accepted.
TEST_F(SpeedSettings, SoundValuesBecomeTheLimits) {
    const struct {
        const char* elements;
        int64_t rangeCap;
        int64_t maxSpeed;
    } cases[] = {
        {"", -1, 0},
        {"<rangecap>0</rangecap>", 0, 0},
        {"<rangecap>262144</rangecap><maxspeed>2M</maxspeed>", 262144, 2097152},
        {"<maxspeed> 512k </maxspeed>", -1, 524288},
        // The first element of a name counts, as for every setting.
        {"<maxspeed>4096</maxspeed><maxspeed>8192</maxspeed>", -1, 4096},
        {"<maxspeed>4096</maxspeed><maxspeed>slow</maxspeed>", -1, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        const LauncherSettings settings = read(c.elements);
        EXPECT_TRUE(settings.configLoaded);
        EXPECT_EQ(settings.speedSettingFault, L"");
        EXPECT_EQ(settings.speedLimits.rangeCap, c.rangeCap);
        EXPECT_EQ(settings.speedLimits.maxSpeed, c.maxSpeed);
    }
}

// A fault holds the offending element exactly as written. Empty, negative and fractional values, a
// rangecap of 100, and names that differ in case or separators are all faults, yet the file still
// loads.
TEST_F(SpeedSettings, ABadValueOrAMisspelledNameIsNamedAsWritten) {
    const struct {
        const char* elements;
        const wchar_t* fault;
    } cases[] = {
        {"<rangecap>fast</rangecap>", L"<rangecap>fast</rangecap>"},
        {"<maxspeed></maxspeed>", L"<maxspeed></maxspeed>"},
        {"<maxspeed>-1</maxspeed>", L"<maxspeed>-1</maxspeed>"},
        {"<maxspeed>1.5M</maxspeed>", L"<maxspeed>1.5M</maxspeed>"},
        {"<rangecap>100</rangecap>", L"<rangecap>100</rangecap>"},
        {"<maxSpeed>2M</maxSpeed>", L"<maxSpeed>2M</maxSpeed>"},
        {"<range_cap>0</range_cap>", L"<range_cap>0</range_cap>"},
        // A sound element does not hide a misspelled one of the same setting.
        {"<maxspeed>2M</maxspeed><Max-Speed>1M</Max-Speed>", L"<Max-Speed>1M</Max-Speed>"},
        // The first fault is named.
        {"<rangecap>x</rangecap><maxspeed>y</maxspeed>", L"<rangecap>x</rangecap>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        const LauncherSettings settings = read(c.elements);
        EXPECT_TRUE(settings.configLoaded);
        EXPECT_EQ(settings.speedSettingFault, c.fault);
    }
}

// A second read into the same settings clears the earlier fault, and 4K gives 4096, so an
// upper-case suffix is accepted as well.
TEST_F(SpeedSettings, ReadingAgainClearsAnEarlierFault) {
    LauncherSettings settings = read("<maxspeed>x</maxspeed>");
    ASSERT_NE(settings.speedSettingFault, L"");
    testsupport::writeFile(file, "<config><maxspeed>4K</maxspeed></config>");
    ReadSettingsFile(settings, wideFromUtf8(file.string()), drives);
    EXPECT_EQ(settings.speedSettingFault, L"");
    EXPECT_EQ(settings.speedLimits.maxSpeed, 4096);
}

}  // namespace
