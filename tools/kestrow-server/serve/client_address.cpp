/*
 * Turns a peer address into the text that is shown and the key that limits count, masking IPv6
 * addresses down to their prefix.
 */
#include "serve/client_address.h"

namespace kestrow::server {

namespace asio = boost::asio;

ClientAddress clientAddress(const asio::ip::address& address, unsigned ipv6PrefixLength) {
    if (address.is_v4()) return {address.to_string(), address.to_string()};
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        const std::string v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
        return {v4, v4};
    }
    asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    // Clears every bit from the prefix length on; with 64, bytes 8 to 15 become zero.
    for (unsigned bit = ipv6PrefixLength; bit < 128; ++bit)
        bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
    return {v6.to_string(),
            asio::ip::address_v6(bytes).to_string() + "/" + std::to_string(ipv6PrefixLength)};
}

}  // namespace kestrow::server
