// On Windows the UI thread's loop waits on kernel objects (events), not on
// file descriptors, and their handles travel through the loop's int
// descriptors. Windows keeps handle values within 32 bits so that 32- and
// 64-bit processes can share them; sign-extending one gives the handle back.
// -1 (INVALID_HANDLE_VALUE) is never a waitable object's handle, so it keeps
// its meaning of "nothing to wait for". Every event a source gives is
// manual-reset and stays set while the source has something to read, so
// that a wait may look at it again without taking its state away.
#pragma once

#include <cstdint>

inline void* waitHandleOf(int descriptor) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor));
}

inline int descriptorOf(void* handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}
