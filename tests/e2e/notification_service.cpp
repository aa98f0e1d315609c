// A stand-in desktop notification service for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus that DBUS_SESSION_BUS_ADDRESS names, and
// prints each notification it is sent, until a signal ends it.
//   notification_service
// It prints "ready" once it owns the name; then for each notification a line "notification",
// a line "summary: " and the summary, and a line "body: " and each line of the body. Its one
// method, Notify, has the signature that freedesktop.org gives it (susssasa{sv}i),
// so that a call with any other is refused, as a real service refuses it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

void PrintLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appName) Q_UNUSED(replacesId) Q_UNUSED(appIcon) Q_UNUSED(actions) Q_UNUSED(hints)
        Q_UNUSED(expireTimeout)
        PrintLine("notification");
        PrintLine("summary: " + summary);
        for (const QString& line : body.split('\n'))
            PrintLine("body: " + line);
        std::fflush(stdout);
        return ++m_lastId;
    }

private:
    uint m_lastId { 0 };
};

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    NotificationService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "notification_service: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    PrintLine("ready");
    std::fflush(stdout);
    return application.exec();
}

#include "notification_service.moc"
