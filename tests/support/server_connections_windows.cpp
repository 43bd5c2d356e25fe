/*
 * Works on the IPv4 TCP table from iphlpapi. Resetting finds the first row with both ports and
 * asks the system to delete it; counting takes established rows by their remote port.
 */
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "support/server_connections.h"
#include "support/test_http_server.h"

namespace testsupport {

namespace {

// The IPv4 TCP table; empty when the system does not give it.
std::vector<MIB_TCPROW> tcpRows() {
    ULONG size = 0;
    ::GetTcpTable(nullptr, &size, FALSE);
    // Sixteen rows of slack cover connections that open between the sizing call and the second
    // call.
    std::vector<char> buffer(size + sizeof(MIB_TCPROW) * 16);
    size = static_cast<ULONG>(buffer.size());
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    if (::GetTcpTable(table, &size, FALSE) != NO_ERROR) return {};
    return std::vector<MIB_TCPROW>(table->table, table->table + table->dwNumEntries);
}

// The port sits in the low 16 bits in network byte order.
int portOf(DWORD networkOrder) { return ntohs(static_cast<u_short>(networkOrder)); }

}  // namespace

bool resetConnection(int localPort, int remotePort) {
    for (MIB_TCPROW row : tcpRows()) {
        if (portOf(row.dwLocalPort) != localPort || portOf(row.dwRemotePort) != remotePort)
            continue;
        // Setting this state on a row makes SetTcpEntry drop the connection with a reset.
        row.dwState = MIB_TCP_STATE_DELETE_TCB;
        return ::SetTcpEntry(&row) == NO_ERROR;
    }
    return false;
}

int establishedTo(int port) {
    int count = 0;
    for (const MIB_TCPROW& row : tcpRows())
        if (portOf(row.dwRemotePort) == port && row.dwState == MIB_TCP_STATE_ESTAB) ++count;
    return count;
}

}  // namespace testsupport
