/*
 * Waits on the UI thread through Qt's event dispatcher. block first makes the socket notifiers
 * match the watched descriptors, clears the readable flags and lets the dispatcher wait for and
 * handle events. It then runs deferred deletions and copies into each entry whether its notifier
 * fired. Only the notifier callbacks set readable.
 */
#include "desktop/qt_ui_blocker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <set>

QtUiBlocker::QtUiBlocker() = default;

QtUiBlocker::~QtUiBlocker() = default;

void QtUiBlocker::watchOnly(const std::vector<WatchedDescriptor>& watched) {
    // Negative descriptors are dropped, and a descriptor given twice gets one notifier.
    std::set<int> wanted;
    for (const WatchedDescriptor& entry : watched) {
        if (entry.fd >= 0) {
            wanted.insert(entry.fd);
        }
    }
    // Destroys the notifiers of descriptors no longer watched, so Qt stops polling them.
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        it = wanted.count(it->first) ? std::next(it) : notifiers.erase(it);
    }
    for (int fd : wanted) {
        if (notifiers.count(fd)) {
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated,
                         [this, fd] { readable[fd] = true; });
        notifiers.emplace(fd, std::move(notifier));
    }
}

void QtUiBlocker::block(std::vector<WatchedDescriptor>& watched) {
    watchOnly(watched);
    // Cleared before waiting, so that ready reports only activations from this wait.
    readable.clear();
    QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    // Outside a running QEventLoop Qt leaves deferred deletions to the caller.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (WatchedDescriptor& entry : watched) {
        // operator[] inserts false for a descriptor whose notifier did not fire.
        entry.ready = entry.fd >= 0 && readable[entry.fd];
    }
}
