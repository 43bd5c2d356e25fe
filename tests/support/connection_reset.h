// The test HTTP server's reset fault: one connection of this process, known by
// its ports, ended with a TCP reset instead of an orderly close.
#pragma once

namespace testsupport {

// Resets the server's end of the connection between `localPort` and
// `remotePort` (the listening socket when `remotePort` < 0). False when no
// such socket is found or the system gives no way to reach it.
bool resetConnection(int localPort, int remotePort);

}  // namespace testsupport
