// Turns process signals (interrupt, terminate, terminal resized) into events of
// the UI thread's loop, so that their handling runs on the UI thread like any
// key. At most one watch exists at a time; it restores the previous handlers
// when destroyed. Every member is for the UI thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui_event_source.h"

class SignalWatch : public UiEventSource {
  public:
    enum class Signal { Interrupt, Terminate, TerminalResized };

    // Failure to install is fatal (std::system_error).
    SignalWatch(const std::vector<Signal>& signals, std::function<void(Signal)> onSignal);
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int descriptor() const override;
    void readAvailable() override;
    bool dispatchNext() override;

    // What the system holds for the watch; each system's own.
    struct Installed;

  private:
    std::shared_ptr<Installed> installed;
    std::function<void(Signal)> handler;
    std::deque<Signal> pending;
};
