// Sends the meters to the bus clients that asked for them, at most 30 times a
// second and only when a reading moved. Idle (no timer) while nobody watches;
// a watcher that leaves the bus without saying so is dropped.
// All members are [main].
#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

class MeterModel;

class MeterBroadcast : public QObject {
    Q_OBJECT
public:
    explicit MeterBroadcast(QObject* parent = nullptr);
    // The meter model may be replaced; follows the given one.
    void follow(MeterModel* meters);
    void setConnection(const QDBusConnection& connection);

    void watch(const QString& client);
    void unwatch(const QString& client);
    int watchers() const { return int(m_watchers.size()); }

    // [main] The readings as sent: strips (14 values, left and right per
    // strip), buses (10), reduction (7, dB), cpu (0-1).
    static QVariantMap snapshot(const MeterModel& meters);

Q_SIGNALS:
    void send(const QVariantMap& meters);

private:
    void tick();
    void update();

    MeterModel* m_meters = nullptr;
    QSet<QString> m_watchers;
    QDBusServiceWatcher m_gone;
    QTimer m_timer;
    bool m_dirty = false;
    QList<QMetaObject::Connection> m_links;
};
