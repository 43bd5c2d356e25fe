// The test server's view of its TCP connections, one file per system: httplib
// does not hand its sockets out, so they are found by their ports.
#pragma once

namespace testsupport {

// Ends the server's end of the connection between the two local ports with a
// reset (false when it cannot be found or reset). Linux: a zero linger time
// makes the close send RST, and the close happens by putting /dev/null in the
// descriptor's place, so that httplib's own later shutdown and close meet a
// harmless file instead of a number that may have been reused. Windows: the
// TCP table's entry is set to "delete", which resets the connection.
bool resetConnection(int localPort, int remotePort);

}  // namespace testsupport
