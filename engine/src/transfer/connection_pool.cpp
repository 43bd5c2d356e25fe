#include "transfer/connection_pool.h"

#include <utility>

namespace norv::transfer {

MultiHandle ConnectionPool::take() {
    {
        std::lock_guard guard(lock);
        if (idle) return std::move(idle);
    }
    ensureCurlGlobal();
    return MultiHandle(curl_multi_init());
}

void ConnectionPool::give(MultiHandle multi) {
    if (!multi) return;
    // Ends of transfers the giver did not read must not be taken for the
    // next run's.
    int queued = 0;
    while (curl_multi_info_read(multi.get(), &queued)) {
    }
    MultiHandle dropped;
    {
        std::lock_guard guard(lock);
        if (closed) {
            dropped = std::move(multi);
        } else {
            dropped = std::exchange(idle, std::move(multi));
        }
    }
    // Cleaned up outside the lock: closing connections may take a while.
}

void ConnectionPool::close() {
    MultiHandle dropped;
    std::lock_guard guard(lock);
    closed = true;
    dropped = std::move(idle);
}

}  // namespace norv::transfer
