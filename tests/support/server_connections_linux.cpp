/*
 * Finds and resets the test server's own TCP sockets on Linux. socketOf walks /proc/self/fd,
 * keeping descriptors whose local address has the wanted port. It then picks either the connected
 * one with the wanted peer port or an unconnected one. establishedTo counts connections by reading
 * the kernel's IPv4 table instead.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/server_connections.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace testsupport {

namespace {

// Returns -1 for families other than IPv4 and IPv6, which then matches no port.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// A socket of this process by its ports, found in /proc/self/fd since
// httplib does not hand its sockets out: the server's end of a connection
// (remotePort >= 0), or the listening socket (remotePort < 0). -1 when none
// matches.
int socketOf(int localPort, int remotePort) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (const dirent* item = ::readdir(folder)) {
        const int fd = std::atoi(item->d_name);
        // Skips "." and ".." and the directory's own descriptor, which opendir adds while the loop
        // runs.
        if (item->d_name[0] == '.' || fd == ::dirfd(folder)) continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // getsockname fails on descriptors that are not sockets, such as files and pipes, so those
        // are passed over.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            portOf(local) != localPort)
            continue;
        const bool connected =
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
        if (remotePort < 0 ? !connected : connected && portOf(peer) == remotePort) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace

bool resetConnection(int localPort, int remotePort) {
    const int fd = socketOf(localPort, remotePort);
    if (fd < 0) return false;
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (placeholder < 0) return false;
    ::dup3(placeholder, fd, O_CLOEXEC);
    ::close(placeholder);
    return true;
}

// Counts rows whose remote port is `port` and whose state is 01, the kernel's code for an
// established connection; a remote field ending in ":1F90" gives port 8080.
int establishedTo(int port) {
    std::istringstream table(readFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const int remotePort = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
        if (remotePort == port && state == "01") ++count;
    }
    return count;
}

}  // namespace testsupport
