/*
 * Drives a set of RangeTransfer easy handles on one multi handle, taken from a ConnectionPool when
 * one is given. add() attaches a handle, perform() steps the transfers and collects the handles
 * that ended, takeEnded() hands those over, and remove() detaches one. `attached` lists what must
 * be detached before the destructor gives the handle back to the pool.
 */
#include "transfer/multi_transfer.h"

#include <utility>

#include "transfer/connection_pool.h"
#include "transfer/range_transfer.h"

namespace norv::transfer {

MultiTransfer::MultiTransfer(std::shared_ptr<ConnectionPool> pool) : pool(std::move(pool)) {
    ensureCurlGlobal();
    multi = this->pool ? this->pool->take() : MultiHandle(curl_multi_init());
}

MultiTransfer::~MultiTransfer() {
    // Handles are detached before the multi handle leaves, because the ranges keep and free their
    // own easy handles.
    removeAll();
    if (pool) pool->give(std::move(multi));
}

void MultiTransfer::add(RangeTransfer& range) {
    if (!multi || !range.easy()) return;
    if (curl_multi_add_handle(multi.get(), range.easy()) == CURLM_OK)
        attached.push_back(range.easy());
}

int MultiTransfer::perform() {
    int running = 0;
    if (multi && curl_multi_perform(multi.get(), &running) != CURLM_OK) return 0;
    // The ranges judge their own completeness from the bytes they wrote; the
    // ended ones are only named, so that a short one can move elsewhere.
    int queued = 0;
    while (const CURLMsg* message = multi ? curl_multi_info_read(multi.get(), &queued) : nullptr)
        if (message->msg == CURLMSG_DONE) ended.push_back(message->easy_handle);
    return running;
}

std::vector<CURL*> MultiTransfer::takeEnded() { return std::exchange(ended, {}); }

void MultiTransfer::remove(RangeTransfer& range) {
    CURL* easy = range.easy();
    // Only a handle this object attached is detached; its pending end is dropped as well, so that
    // takeEnded() does not name a range that no longer runs.
    if (!easy || std::erase(attached, easy) == 0) return;
    curl_multi_remove_handle(multi.get(), easy);
    std::erase(ended, easy);
}

void MultiTransfer::wait(int timeoutMs) {
    if (multi) curl_multi_poll(multi.get(), nullptr, 0, timeoutMs, nullptr);
}

void MultiTransfer::wakeUp() {
    if (multi) curl_multi_wakeup(multi.get());
}

void MultiTransfer::removeAll() {
    for (CURL* easy : attached) curl_multi_remove_handle(multi.get(), easy);
    attached.clear();
}

}  // namespace norv::transfer
