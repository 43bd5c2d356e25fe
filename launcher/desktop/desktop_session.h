// The desktop session's services over D-Bus, every one optional: desktop
// notifications (org.freedesktop.Notifications), the progress on the
// launcher's taskbar entry (the com.canonical.Unity.LauncherEntry signal that
// KDE Plasma and Dash to Dock read) and the colour scheme the desktop prefers
// (the settings portal's org.freedesktop.appearance color-scheme). Where
// there is no bus or no service, each is skipped without a word. Internal to
// the desktop front-end; UI thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class DesktopSession : public QObject {
    Q_OBJECT

  public:
    // Works on `bus` (the session bus, or a test's own); `desktopEntry` is the
    // id of the launcher's desktop entry (ID of ID.desktop), which names its
    // taskbar entry and its notifications.
    DesktopSession(QDBusConnection bus, QString desktopEntry);

    // Shows a notification with a default action. `activated` runs, inside
    // Qt's event handling, when the user activates this notification; a later
    // notification replaces the earlier one.
    void notify(const QString& summary, const QString& body, std::function<void()> activated);
    // The taskbar entry's progress, 0 to 1; nothing hides it.
    void showProgress(std::optional<double> fraction);
    // True when the settings portal answers that the desktop prefers a dark
    // colour scheme (within half a second); false otherwise. Asked once.
    bool prefersDark();

  private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

  private:
    QDBusConnection bus;
    const QString entry;
    uint shownId = 0;
    std::function<void()> onActivated;
    std::optional<bool> dark;
};
