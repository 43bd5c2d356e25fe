#include <winsock2.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "system/machine_identity.h"

namespace {

// The physical address of the first adapter that has one, in the system's
// order, loopbacks and tunnels left out.
std::optional<std::array<uint8_t, 6>> firstHardwareAddress() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_UNICAST;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls; a few tries settle it.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return std::nullopt;
    for (auto* it = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); it != nullptr;
         it = it->Next) {
        if (it->IfType == IF_TYPE_SOFTWARE_LOOPBACK || it->IfType == IF_TYPE_TUNNEL) continue;
        if (it->PhysicalAddressLength < 6) continue;
        std::array<uint8_t, 6> address{};
        std::copy_n(it->PhysicalAddress, address.size(), address.begin());
        if (std::any_of(address.begin(), address.end(), [](uint8_t b) { return b != 0; }))
            return address;
    }
    return std::nullopt;
}

}  // namespace

std::wstring GetFirstMacAddress() { return FormatMacAddress(firstHardwareAddress()); }

std::wstring GetMachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return std::wstring(name, size);
}
