/*
 * Tests the Linux machine identity helpers against what the kernel reports. It checks MAC address
 * formatting and that GetFirstMacAddress returns one of the non-loopback addresses listed in
 * /sys/class/net. It also checks that GetMachineName matches the host name in /proc.
 */
#include "system/machine_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "platform/utf8_text.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Sysfs and proc files end in a newline, so trailing whitespace is stripped before comparing.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

TEST(MachineIdentity, FormatsSixBytesInUpperCaseHexWithDashes) {
    EXPECT_EQ(FormatMacAddress(std::array<uint8_t, 6>{0x02, 0xfc, 0x00, 0x0a, 0xbe, 0xff}),
              L"02-FC-00-0A-BE-FF");
    EXPECT_EQ(FormatMacAddress(std::nullopt), L"null");
}

// The address must be that of one of the machine's interfaces other than the
// loopback, as the kernel lists them, or "null" when none has one.
TEST(MachineIdentity, TheFirstMacAddressIsOneOfTheMachinesInterfaces) {
    std::set<std::wstring> candidates;
    for (const auto& interface : fs::directory_iterator("/sys/class/net")) {
        // Interfaces whose type file reads 772, the kernel's loopback type, are skipped.
        if (trimmed(testsupport::readFile(interface.path() / "type")) == "772") continue;
        std::string address = trimmed(testsupport::readFile(interface.path() / "address"));
        // Short and all-zero addresses are skipped, and longer ones are cut to 17 characters (six
        // bytes). Colons become dashes and letters go upper case, so 02:fc:00:0a:be:ff becomes
        // 02-FC-00-0A-BE-FF.
        if (address.size() < 17 || address.starts_with("00:00:00:00:00:00")) continue;
        address.resize(17);
        std::transform(address.begin(), address.end(), address.begin(), [](char c) {
            return c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        });
        candidates.insert(wideFromUtf8(address));
    }
    // Only membership is checked, because which interface counts as first is left to the code
    // under test.
    const std::wstring mac = GetFirstMacAddress();
    if (candidates.empty())
        EXPECT_EQ(mac, L"null");
    else
        EXPECT_TRUE(candidates.count(mac)) << mac;
}

TEST(MachineIdentity, TheMachineNameIsTheHostName) {
    EXPECT_EQ(GetMachineName(),
              wideFromUtf8(trimmed(testsupport::readFile("/proc/sys/kernel/hostname"))));
}

}  // namespace
