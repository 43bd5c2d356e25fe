// What the crash programs fault with, on every system: values the compiler
// cannot see through, so that no crash is folded into a trap, and a recursion
// without end.
#pragma once

#include <cstdint>

// Opaque to the compiler, so that no crash below is folded into a trap.
inline volatile uintptr_t invalidAddress = 16;
inline volatile int seven = 7;
inline volatile int zero = 0;
inline volatile bool keepGoing = true;

inline int recurseForever(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return keepGoing ? recurseForever(depth + 1) + frame[0] : 0;
}
