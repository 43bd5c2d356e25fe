// The texts that identify this installation in the reports to the server: the
// product version, a hardware address and the machine's name. None keeps any
// state; every function may be called on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The running executable's four-part product version ("1.0.0.1"), embedded
// at build time; empty for an executable built without it.
std::wstring GetProductVersion();

// The hardware address of the first network interface that is not a loopback
// and has one, as "%02X-%02X-%02X-%02X-%02X-%02X" of its first six bytes;
// "null" when there is none.
std::wstring GetFirstMacAddress();
// The text of an address as GetFirstMacAddress gives it; "null" for nothing.
std::wstring FormatMacAddress(const std::optional<std::array<uint8_t, 6>>& address);

// The host name; empty when it cannot be read.
std::wstring GetMachineName();
