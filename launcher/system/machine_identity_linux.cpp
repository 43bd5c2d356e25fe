#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/utf8_text.h"
#include "system/machine_identity.h"

namespace {

// The link-layer address of the first interface that has one, in the system's
// order, loopbacks left out.
std::optional<std::array<uint8_t, 6>> firstHardwareAddress() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<std::array<uint8_t, 6>> found;
    for (const ifaddrs* it = interfaces; it && !found; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if (it->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // Tunnels have no address or a shorter one; an all-zero one names no hardware.
        if (link->sll_halen < 6) continue;
        std::array<uint8_t, 6> address{};
        std::memcpy(address.data(), link->sll_addr, address.size());
        if (std::any_of(address.begin(), address.end(), [](uint8_t b) { return b != 0; }))
            found = address;
    }
    freeifaddrs(interfaces);
    return found;
}

}  // namespace

std::wstring GetFirstMacAddress() { return FormatMacAddress(firstHardwareAddress()); }

std::wstring GetMachineName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return wideFromUtf8(name);
}
