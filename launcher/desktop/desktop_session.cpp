/*
 * Talks to three session-bus services through one connection. Notifications are sent
 * asynchronously, and the id in the reply is kept so that a later ActionInvoked signal with that
 * id runs the stored callback. Progress goes out as a signal with no reply. The dark preference is
 * a blocking, time-limited read whose result is cached. Each call first checks that the bus is
 * connected and otherwise does nothing.
 */
#include "desktop/desktop_session.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
// The portal's answer: 1 prefers dark, 2 prefers light, 0 no preference.
constexpr uint kPrefersDark = 1;
constexpr int kPortalWaitMilliseconds = 500;

// The portal wraps the value in one or two variants, depending on its age.
QVariant unwrapped(QVariant value) {
    // Peels nested QDBusVariant layers until a plain value remains; a value that is not wrapped
    // comes back as it is.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

DesktopSession::DesktopSession(QDBusConnection connection, QString desktopEntry)
    : bus(std::move(connection)), entry(std::move(desktopEntry)) {
    if (bus.isConnected()) {
        bus.connect(kNotifications, kNotificationsPath, kNotifications,
                    QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    }
}

void DesktopSession::notify(const QString& summary, const QString& body,
                            std::function<void()> activated) {
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), entry);
    // Notify's arguments in order: app name, the id to replace (shownId, so each call replaces the
    // notification shown last), icon, summary, body, the actions as key and label pairs, hints,
    // and the timeout, where -1 leaves it to the server.
    call << entry << shownId << QString() << summary << body
         << QStringList{QStringLiteral("default"), summary} << hints << int{-1};
    onActivated = std::move(activated);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isValid()) {
                    // Only a valid reply updates shownId; after a failed call actionInvoked keeps
                    // matching the earlier id.
                    shownId = reply.value();
                }
                done->deleteLater();
            });
}

void DesktopSession::actionInvoked(uint id, const QString&) {
    // Because of the id 0 check, nothing runs before the first valid reply, while shownId is still
    // 0.
    if (id != 0 && id == shownId && onActivated) {
        onActivated();
    }
}

void DesktopSession::showProgress(std::optional<double> fraction) {
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/kestrow"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // No fraction sends progress 0 with progress-visible false, which hides the bar.
    properties.insert(QStringLiteral("progress"), fraction.value_or(0));
    properties.insert(QStringLiteral("progress-visible"), fraction.has_value());
    update << QStringLiteral("application://%1.desktop").arg(entry) << properties;
    bus.send(update);
}

bool DesktopSession::prefersDark() {
    if (!dark) {
        // Set before asking, so a missing bus, a timeout or an error reply caches false, and the
        // portal is not asked again.
        dark = false;
        if (bus.isConnected()) {
            QDBusMessage read = QDBusMessage::createMethodCall(
                kPortal, kPortalPath, kPortalSettings, QStringLiteral("Read"));
            read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
            // Blocks the UI thread for up to 500 ms waiting for the portal's answer.
            const QDBusMessage answer = bus.call(read, QDBus::Block, kPortalWaitMilliseconds);
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
                dark = unwrapped(answer.arguments().first()).toUInt() == kPrefersDark;
            }
        }
    }
    return *dark;
}
