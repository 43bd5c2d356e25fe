/*
 * Reports wait in a deque under the lock, and one poster thread takes them in turn, posting
 * outside the lock so that Send never waits on the network.
 */
#include "controller/report_sender.h"

#include "norvcore/norv_api.h"

ReportSender::~ReportSender() {
    {
        std::lock_guard guard(lock);
        // The flag wakes run, which still empties the deque before it returns, so the join below
        // waits for every queued post.
        ending = true;
    }
    waiting.notify_all();
    if (poster.joinable()) poster.join();
}

void ReportSender::Send(std::wstring url, RequestParamList form) {
    {
        std::lock_guard guard(lock);
        reports.push_back({std::move(url), std::move(form)});
        if (!poster.joinable()) poster = std::thread([this] { run(); });
    }
    waiting.notify_all();
}

void ReportSender::run() {
    for (;;) {
        Report report;
        {
            std::unique_lock guard(lock);
            waiting.wait(guard, [this] { return ending || !reports.empty(); });
            // This is reached empty only once ending is set.
            if (reports.empty()) return;
            report = std::move(reports.front());
            reports.pop_front();
        }
        NorvAPI::POST(report.url.c_str(), &report.form, nullptr);
    }
}
