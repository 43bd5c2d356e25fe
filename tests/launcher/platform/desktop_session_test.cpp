// The desktop session's services on a D-Bus of the test's own: a
// notification and its activation, the taskbar progress signal, and the
// colour scheme the settings portal reports; and quiet skipping where no bus
// or service is there.
#include "desktop/desktop_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "support/eventually.h"
#include "support/private_session_bus.h"

namespace {

// The desktop's side: the notification server and the settings portal.
// D-Bus calls it on the bus's own thread, so what it records is guarded.
class FakeDesktop : public QDBusVirtualObject {
  public:
    // Every Notify is answered with this id. The activation test sends ActionInvoked for 43 and
    // then 42, and the replacement check expects it back as Notify's second argument.
    static constexpr uint kNotificationId = 42;

    explicit FakeDesktop(uint colourScheme) : scheme(colourScheme) {}

    QString introspect(const QString&) const override { return {}; }
    // Methods are told apart by member name alone, whatever interface or path the call arrives on.
    // Notify is recorded and answered with kNotificationId, and Read is answered only for the
    // appearance color-scheme key. Returning false leaves any other message unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "Notify") {
            std::lock_guard guard(lock);
            // The arguments are kept whole and in call order; the test reads position 0
            // (application), 1 (id to replace), 3 (summary), 4 (body) and 5 (actions).
            notifications.push_back(message.arguments());
            connection.send(message.createReply(QVariant::fromValue(kNotificationId)));
            return true;
        }
        if (message.member() == "Read" && message.arguments().size() == 2 &&
            message.arguments()[0] == "org.freedesktop.appearance" &&
            message.arguments()[1] == "color-scheme") {
            // As the portal answers: a variant holding a variant.
            const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
            // The reply carries the scheme given at construction, which is 0 in the round without
            // a portal.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
            return true;
        }
        return false;
    }

    // A copy is returned under the lock, so the test thread can read while the bus thread appends.
    QList<QVariantList> seen() const {
        std::lock_guard guard(lock);
        return notifications;
    }

  private:
    const uint scheme;
    // Mutable so that the const seen() can lock it.
    mutable std::mutex lock;
    QList<QVariantList> notifications;
};

// The taskbar's side: the launcher entry's Update signal.
class FakeTaskbar : public QObject {
    Q_OBJECT

  public:
    // Filled in the order the Update signals arrive; the test reads it only after
    // eventuallyWithEvents has seen two entries.
    QList<std::pair<QString, QVariantMap>> updates;

  public Q_SLOTS:
    void update(const QString& application, const QVariantMap& properties) {
        updates.append({application, properties});
    }
};

struct DesktopSessionTest : ::testing::Test {
    static void SetUpTestSuite() {
        // Only one application object may exist per process, and QtDBus needs one, so it is
        // created only when none is there yet.
        if (QCoreApplication::instance() == nullptr) application = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // Deletes only what SetUpTestSuite created; otherwise the pointer is null and delete does
        // nothing.
        delete application;
        application = nullptr;
    }
    // QCoreApplication keeps a reference to argc and uses argv, so both need static storage; name
    // is a writable array because argv holds char pointers.
    static inline int argc = 1;
    static inline char name[5] = "test";
    static inline char* argv[2] = {name, nullptr};
    static inline QCoreApplication* application = nullptr;

    // Registers the fake desktop's services on a connection of its own.
    QDBusConnection offerDesktop(FakeDesktop& fake, const QString& connection) {
        // Its own connection name keeps the desktop side apart from the launcher side on the same
        // private bus.
        QDBusConnection services = connect(connection);
        EXPECT_TRUE(services.registerService("org.freedesktop.Notifications"));
        EXPECT_TRUE(services.registerService("org.freedesktop.portal.Desktop"));
        // Both object paths lead to the same fake, which tells the methods apart by member name.
        EXPECT_TRUE(services.registerVirtualObject("/org/freedesktop/Notifications", &fake));
        EXPECT_TRUE(services.registerVirtualObject("/org/freedesktop/portal/desktop", &fake));
        return services;
    }

    // Handles Qt's events until `done` holds.
    static bool eventuallyWithEvents(const std::function<bool()>& done) {
        // Each poll processes pending Qt events first, so queued D-Bus replies and signals reach
        // this thread before `done` is checked.
        return testsupport::eventually([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }

    QDBusConnection connect(const QString& name) const {
        // connectToBus hands back the existing connection for a name already in use, which is why
        // every test and round passes names of its own.
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    }

    testsupport::PrivateSessionBus bus;
};

TEST_F(DesktopSessionTest, ANotificationNamesTheLauncherAndItsActivationComesBack) {
    FakeDesktop fake(0);
    QDBusConnection services = offerDesktop(fake, "desktop-1");
    // The second argument is the application name that Notify's first argument and the taskbar
    // entry's URI must carry.
    DesktopSession session(connect("launcher-1"), "demo-product");
    int activations = 0;
    session.notify("Kestrow", "Demo is ready to install.", [&] { ++activations; });
    // notify does not wait for the reply, so the test polls until the fake has recorded the call.
    ASSERT_TRUE(eventuallyWithEvents([&] { return fake.seen().size() == 1; }));
    const QVariantList call = fake.seen().front();
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[0].toString(), "demo-product");
    EXPECT_EQ(call[3].toString(), "Kestrow");
    EXPECT_EQ(call[4].toString(), "Demo is ready to install.");
    EXPECT_TRUE(call[5].toStringList().contains("default"));

    // Only the activation of this notification counts.
    for (uint id : {FakeDesktop::kNotificationId + 1, FakeDesktop::kNotificationId}) {
        QDBusMessage invoked = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        invoked << id << QString("default");
        ASSERT_TRUE(services.send(invoked));
    }
    // Of the two ActionInvoked signals, only the one for id 42, the id the reply carried, may run
    // the callback, so the count must be exactly 1.
    EXPECT_TRUE(eventuallyWithEvents([&] { return activations == 1; }));
    // A second notification replaces the first.
    session.notify("Kestrow", "again", [] {});
    ASSERT_TRUE(eventuallyWithEvents([&] { return fake.seen().size() == 2; }));
    // The second Notify asks to replace the id the first reply returned.
    EXPECT_EQ(fake.seen()[1][1].toUInt(), FakeDesktop::kNotificationId);
    // Disconnecting by name frees the names and closes the connections before the fixture's bus
    // goes away.
    QDBusConnection::disconnectFromBus("desktop-1");
    QDBusConnection::disconnectFromBus("launcher-1");
}

TEST_F(DesktopSessionTest, TheTaskbarEntryOfTheDesktopEntryGetsTheProgress) {
    QDBusConnection taskbarBus = connect("taskbar-2");
    FakeTaskbar taskbar;
    // Empty service and path match Update from any sender on any object.
    ASSERT_TRUE(taskbarBus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                   "Update", &taskbar, SLOT(update(QString, QVariantMap))));
    DesktopSession session(connect("launcher-2"), "demo-product");
    // A value shows the progress at that fraction, and nullopt hides it, so two updates are
    // expected.
    session.showProgress(0.25);
    session.showProgress(std::nullopt);
    ASSERT_TRUE(eventuallyWithEvents([&] { return taskbar.updates.size() == 2; }));
    EXPECT_EQ(taskbar.updates[0].first, "application://demo-product.desktop");
    EXPECT_DOUBLE_EQ(taskbar.updates[0].second.value("progress").toDouble(), 0.25);
    EXPECT_TRUE(taskbar.updates[0].second.value("progress-visible").toBool());
    EXPECT_FALSE(taskbar.updates[1].second.value("progress-visible").toBool());
    QDBusConnection::disconnectFromBus("taskbar-2");
    QDBusConnection::disconnectFromBus("launcher-2");
}

TEST_F(DesktopSessionTest, ThePortalsColourSchemeSaysWhetherTheDesktopIsDark) {
    struct Case {
        const char* what;
        std::optional<uint> scheme;  // nothing: no portal on the bus
        bool dark;
    };
    const std::vector<Case> cases = {
        {"prefers dark", 1, true},
        {"prefers light", 2, false},
        {"no preference", 0, false},
        {"no portal", std::nullopt, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        ++round;
        const QString suffix = QString::number(round);
        // The no-portal round still builds a fake, giving value_or(0), but never registers it.
        FakeDesktop fake(c.scheme.value_or(0));
        // The portal answers on a thread of its own, as another process would.
        QThread portalThread;
        // The thread is started before the fake moves to it, and it is quit and joined at the end
        // of each round, after both connections are gone.
        portalThread.start();
        fake.moveToThread(&portalThread);
        // With no portal registered, the Read has no service to reach, and prefersDark must answer
        // false.
        if (c.scheme) offerDesktop(fake, "portal-" + suffix);
        // The round number gives every round fresh connection names.
        DesktopSession session(connect("launcher-dark-" + suffix), "demo-product");
        EXPECT_EQ(session.prefersDark(), c.dark) << c.what;
        QDBusConnection::disconnectFromBus("portal-" + suffix);
        QDBusConnection::disconnectFromBus("launcher-dark-" + suffix);
        portalThread.quit();
        portalThread.wait();
    }
}

TEST_F(DesktopSessionTest, WithoutABusEverythingIsSkippedQuietly) {
    // A connection under a name that was never connected is not connected, so notify, showProgress
    // and prefersDark must do nothing, and the callback never runs.
    DesktopSession session(QDBusConnection("not-connected"), "demo-product");
    bool activated = false;
    session.notify("Kestrow", "ready", [&] { activated = true; });
    session.showProgress(0.5);
    EXPECT_FALSE(session.prefersDark());
    EXPECT_FALSE(activated);
}

}  // namespace

#include "desktop_session_test.moc"
