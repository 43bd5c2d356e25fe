// Sends the event reports one at a time, in the order they were handed in, on
// a thread of its own: a slow or silent server then never holds up the
// window, nor the engine threads waiting for the window to take their events.
// Reports are fire and forget: replies and failures are not looked at.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "norvcore/request_param_list.h"

class ReportSender {
  public:
    ReportSender() = default;
    // Sends every report still waiting (each post gives up after the engine's
    // time-outs), then ends the thread. The owner's thread.
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // Queues one post of `form` to `url`. Any thread.
    void Send(std::wstring url, RequestParamList form);

  private:
    struct Report {
        std::wstring url;
        RequestParamList form;
    };

    void run();

    std::mutex lock;
    std::condition_variable waiting;
    std::deque<Report> reports;
    bool ending = false;
    // Started with the first report.
    std::thread poster;
};
