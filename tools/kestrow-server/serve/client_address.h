// How the HTTP side names a client: the address it shows in the access log
// and the reports, and the one its limits count it by. One IPv6 customer
// holds a whole network (a /64 as a rule) and may pick any address of it for
// each connection, so IPv6 clients are counted by their prefix.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

namespace kestrow::server {

struct ClientAddress {
    std::string shown;    // "192.0.2.7", "2001:db8::7"
    std::string counted;  // "192.0.2.7", "2001:db8::/64"
};

// An IPv4-mapped IPv6 address counts as its IPv4 address. `ipv6PrefixLength`
// from 1 to 128.
ClientAddress clientAddress(const boost::asio::ip::address& address, unsigned ipv6PrefixLength);

}  // namespace kestrow::server
