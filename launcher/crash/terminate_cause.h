// The line a crash dump carries about why std::terminate was called: the
// exception that no one caught, when there is one. Any thread, inside a
// terminate handler.
#pragma once

#include <cstddef>

// Writes the line into `reason` ("std::terminate: uncaught exception: ...")
// for the first caller of the process and returns true; later callers get
// false and leave `reason` as it is.
bool DescribeTerminateCause(char* reason, size_t size);
