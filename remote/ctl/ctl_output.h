// What korbelinctl prints: one value per line, "key: value" for records,
// levels in dBFS. Plain text on standard output for scripts to read.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// [main] A value as it came off the bus, with D-Bus wrappers taken off.
QVariant plain(const QVariant& value);

void printLine(const QString& line);
void printMap(const QVariantMap& map);
void printIndexed(const QStringList& names);
void printStatus(const QVariantMap& status);
void printDevices(const QVariantList& devices);
// The applications the Loopback strip may capture: name, identifier, "szól" when playing.
void printLoopApps(const QVariantList& apps);
// One line per application: name, output UID or "default", the output's
// name, "szól" when playing, and why it cannot be moved when it cannot.
void printApps(const QVariantList& apps);
// On standard error, when `source` ("app:NAME") names an application that is silent now.
void warnIfSilent(const QVariantList& apps, const QString& source);
void printMeters(const QVariantMap& meters);
// "momentary -23.0 LUFS" and so on, one reading a line; "-inf" where there
// is none. Frames the meters lost are told on standard error.
void printLoudness(const QVariantMap& readings);

// Prints each meter update; quits with status 3 when Korbelin leaves the bus.
class MeterPrinter : public QObject {
    Q_OBJECT
public:
    void watchForExit(const QDBusConnection& bus, const QString& service);
public Q_SLOTS:
    void print(const QVariantMap& meters);

private:
    QDBusServiceWatcher m_watcher;
};
