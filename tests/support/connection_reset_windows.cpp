#include "support/connection_reset.h"

namespace testsupport {

// cpp-httplib hands out no sockets, and Windows has no table of a process's
// descriptors to find one by its ports in: the reset fault is Linux-only.
bool resetConnection(int, int) { return false; }

}  // namespace testsupport
