// The UI thread's blocking done by Qt's event dispatcher, so that the desktop's
// events, Qt's timers and posted events are handled while the UI thread waits
// for handed-over work and its other event sources. Internal to the desktop
// front-end. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui_waiter.h"

class QSocketNotifier;

class QtUiBlocker : public UiBlocker {
  public:
    // Needs the Qt application to exist for its whole life.
    QtUiBlocker();
    ~QtUiBlocker() override;
    QtUiBlocker(const QtUiBlocker&) = delete;
    QtUiBlocker& operator=(const QtUiBlocker&) = delete;

    void block(std::vector<WatchedDescriptor>& watched) override;

  private:
    void watchOnly(const std::vector<WatchedDescriptor>& watched);

    // One notifier per watched descriptor, kept between waits: notifiers are
    // cheap to keep and Qt warns about two on the same descriptor.
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers;
    std::map<int, bool> readable;
};
