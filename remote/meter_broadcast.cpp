/*
 * Turns the many change signals of a MeterModel into a steady, limited stream of snapshots. A
 * change only sets m_dirty; the timer, which runs while m_watchers is not empty, looks at the flag
 * in tick() and emits one send() for all watchers together. watch() and unwatch() change the set
 * and leave starting or stopping the timer to update().
 */
#include "remote/meter_broadcast.h"

#include "model/meter_model.h"

MeterBroadcast::MeterBroadcast(QObject* parent) : QObject(parent) {
    // Integer division: 33 ms. The timer is not started here but by update().
    m_timer.setInterval(1000 / 30);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MeterBroadcast::tick);
    m_gone.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_gone, &QDBusServiceWatcher::serviceUnregistered, this, &MeterBroadcast::unwatch);
}

void MeterBroadcast::setConnection(const QDBusConnection& connection) {
    m_gone.setConnection(connection);
}

void MeterBroadcast::follow(MeterModel* meters) {
    // Old links go first, or a replaced model would keep setting m_dirty. The model is not owned
    // and tick() reads it, so follow() must be called again before it is destroyed.
    for (const auto& link : m_links) disconnect(link);
    m_links.clear();
    m_meters = meters;
    if (!meters) return;
    const auto dirty = [this] { m_dirty = true; };
    m_links = {connect(meters, &MeterModel::stripsChanged, this, dirty),
               connect(meters, &MeterModel::busesChanged, this, dirty),
               connect(meters, &MeterModel::reductionChanged, this, dirty),
               connect(meters, &MeterModel::cpuLoadChanged, this, dirty)};
    m_dirty = true;
}

void MeterBroadcast::watch(const QString& client) {
    if (client.isEmpty() || m_watchers.contains(client)) return;
    m_watchers.insert(client);
    m_gone.addWatchedService(client);
    m_dirty = true; // a new listener gets the current readings at once
    update();
}

void MeterBroadcast::unwatch(const QString& client) {
    // Reached from a client's request and from m_gone; a name already removed ends here.
    if (!m_watchers.remove(client)) return;
    m_gone.removeWatchedService(client);
    update();
}

void MeterBroadcast::update() {
    if (m_watchers.isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void MeterBroadcast::tick() {
    if (!m_dirty || !m_meters) return;
    m_dirty = false;
    Q_EMIT send(snapshot(*m_meters));
}

QVariantMap MeterBroadcast::snapshot(const MeterModel& meters) {
    const auto pairs = [](const QList<StereoLevel>& levels) {
        QList<double> flat;
        // Two strips at (-12, -14) and (-60, -58) become -12, -14, -60, -58.
        for (const StereoLevel& level : levels) flat << level.left << level.right;
        return QVariant::fromValue(flat);
    };
    QList<double> reduction;
    for (float r : meters.reduction()) reduction << r;
    return {{QStringLiteral("strips"), pairs(meters.strips())},
            {QStringLiteral("buses"), pairs(meters.buses())},
            {QStringLiteral("reduction"), QVariant::fromValue(reduction)},
            {QStringLiteral("cpu"), double(meters.cpuLoad())}};
}
