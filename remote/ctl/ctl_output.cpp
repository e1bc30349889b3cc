/*
 * Turns the replies of the Korbelin bus service into lines for the terminal. Values pass through
 * plain() where they may still be wrapped in D-Bus types, and the print functions then lay them
 * out as tab-separated columns or labelled lines. Results go to standard output, while warnings
 * and the notice that the service has gone go to standard error, so a script reading the results
 * does not meet them. MeterPrinter serves continuous metering: it prints each reading at once and
 * ends the program when the service leaves the bus.
 */
#include "remote/ctl/ctl_output.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <cmath>
#include <cstdio>

namespace {

// A missing key gives an empty list, and an item that is no number counts as 0.
QList<double> numbers(const QVariant& value) {
    const QVariant v = plain(value);
    QList<double> result;
    for (const QVariant& item : v.toList()) result << item.toDouble();
    return result;
}

QString dbfs(double peak) {
    // Written as a negation so that NaN is caught along with zero and negative peaks; the
    // logarithm is taken only of positive values. 1.0 gives 0.0, 0.5 gives -6.0 and 0.1 gives
    // -20.0.
    if (!(peak > 0)) return QStringLiteral("-inf");
    return QString::asprintf("%.1f", 20 * std::log10(peak));
}

QString line(const QVariantMap& meters) {
    const QList<double> strips = numbers(meters.value(QStringLiteral("strips")));
    const QList<double> buses = numbers(meters.value(QStringLiteral("buses")));
    static const char* const labels[] = {"A1", "A2", "A3", "B1", "B2"};
    QStringList parts;
    // Testing i + 1 drops a last value that has no partner instead of reading past the end.
    for (int i = 0; i + 1 < strips.size(); i += 2)
        parts << QStringLiteral("%1:%2/%3").arg(i / 2).arg(dbfs(strips[i]), dbfs(strips[i + 1]));
    // The second test keeps i / 2 inside the five labels, however many buses the reply holds.
    for (int i = 0; i + 1 < buses.size() && i / 2 < 5; i += 2)
        parts << QStringLiteral("%1:%2/%3")
                     .arg(QLatin1String(labels[i / 2]), dbfs(buses[i]), dbfs(buses[i + 1]));
    // The load arrives as a fraction: 0.037 is shown as 4%.
    parts << QStringLiteral("CPU %1%").arg(
        std::lround(meters.value(QStringLiteral("cpu")).toDouble() * 100));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Unwraps a bus value until ordinary Qt types remain. It calls itself because wrappers nest: a
// variant may hold a variant, and a map or an array may hold further containers.
QVariant plain(const QVariant& value) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    // Anything else is already an ordinary value and is returned as it is. The items of an
    // ordinary list or map are not visited, which is why the printers below call this again for
    // each item.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument >> map;
        // Extracting the map unpacks one level only; its values may still be wrapped.
        for (auto it = map.begin(); it != map.end(); ++it) it.value() = plain(it.value());
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) list << plain(argument.asVariant());
        argument.endArray();
        return list;
    }
    default:
        // A single value needs no walk. A structure is not opened either: it comes back as
        // asVariant() gives it.
        return argument.asVariant();
    }
}

// Encoded for the terminal's locale. Nothing is flushed here, so a caller that needs the line out
// at once must do it, as MeterPrinter::print() does.
void printLine(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
}

void printMap(const QVariantMap& map) {
    // QVariantMap is ordered by key, so the lines come out sorted, whatever order the service sent
    // them in.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant v = plain(it.value());
        // A value kept as a float arrives widened to double: shown at the
        // float's own precision, -16.9 rather than -16.899999618530273.
        const QString shown =
            v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(' '))
            : v.typeId() == QMetaType::Bool
                ? (v.toBool() ? QStringLiteral("on") : QStringLiteral("off"))
            : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 6)
                                              : v.toString();
        printLine(it.key() + QStringLiteral(": ") + shown);
    }
}

void printIndexed(const QStringList& names) {
    // The name is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    for (int i = 0; i < names.size(); ++i) printLine(QStringLiteral("%1\t%2").arg(i).arg(names[i]));
}

namespace {

// The player's state as the bus names it, in Hungarian.
QString playerStateText(const QString& state) {
    if (state == QLatin1String("playing")) return QStringLiteral("lejátszás");
    if (state == QLatin1String("paused")) return QStringLiteral("szünet");
    if (state == QLatin1String("stopped")) return QStringLiteral("leállítva");
    // A state without a translation is shown as received rather than hidden.
    return state;
}

} // namespace

// The first line is printed even when its text is empty; the others appear only when they have
// something to say. A key absent from the reply reads as empty or false, so its line is left out.
void printStatus(const QVariantMap& status) {
    printLine(status.value(QStringLiteral("text")).toString());
    if (status.value(QStringLiteral("state")).toString() == QLatin1String("running"))
        printLine(QStringLiteral("CPU %1%").arg(
            std::lround(status.value(QStringLiteral("cpu")).toDouble() * 100)));
    if (status.value(QStringLiteral("recording")).toBool())
        printLine(QStringLiteral("Felvétel: ") +
                  status.value(QStringLiteral("lastRecording")).toString());
    const QString file = status.value(QStringLiteral("playerFile")).toString();
    if (!file.isEmpty())
        printLine(QStringLiteral("Magnó: ") + file + QStringLiteral(" (") +
                  playerStateText(status.value(QStringLiteral("playerState")).toString()) +
                  QStringLiteral(")"));
    const QString message = status.value(QStringLiteral("message")).toString();
    if (!message.isEmpty()) printLine(QStringLiteral("Üzenet: ") + message);
    const QString system = status.value(QStringLiteral("audioSystem")).toString();
    if (!system.isEmpty()) printLine(QStringLiteral("Hangrendszer: ") + system);
}

void printDevices(const QVariantList& devices) {
    for (const QVariant& item : devices) {
        const QVariantMap device = plain(item).toMap();
        // The four texts go in with a single arg() call, so a device name that contains %3 is
        // printed as it stands and does not swallow the input count.
        printLine(QStringLiteral("%1\t%2\tbe:%3 ki:%4")
                      .arg(device.value(QStringLiteral("uid")).toString(),
                           device.value(QStringLiteral("name")).toString(),
                           device.value(QStringLiteral("inputs")).toString(),
                           device.value(QStringLiteral("outputs")).toString()));
    }
}

// The third column exists only for an application that is playing, so a row has two or three
// fields.
void printLoopApps(const QVariantList& apps) {
    if (apps.isEmpty()) printLine(QStringLiteral("Most egy alkalmazás sem ad hangot."));
    for (const QVariant& item : apps) {
        const QVariantMap app = plain(item).toMap();
        printLine(QStringLiteral("%1\t%2%3")
                      .arg(app.value(QStringLiteral("name")).toString(),
                           app.value(QStringLiteral("bundleID")).toString(),
                           app.value(QStringLiteral("playing")).toBool() ? QStringLiteral("\tszól")
                                                                         : QString()));
    }
}

void printApps(const QVariantList& apps) {
    if (apps.isEmpty()) printLine(QStringLiteral("Most egy alkalmazás sem ad hangot."));
    for (const QVariant& item : apps) {
        const QVariantMap app = plain(item).toMap();
        QStringList fields{app.value(QStringLiteral("name")).toString(),
                           app.value(QStringLiteral("output")).toString(),
                           app.value(QStringLiteral("outputName")).toString()};
        // The optional fields are appended without placeholders: the held text is the fifth field
        // for a playing application but the fourth for a silent one.
        if (app.value(QStringLiteral("playing")).toBool()) fields << QStringLiteral("szól");
        if (const QString held = app.value(QStringLiteral("held")).toString(); !held.isEmpty())
            fields << held;
        printLine(fields.join(QLatin1Char('\t')));
    }
}

// Only a source that starts with app: is looked up; the rest, trimmed, is matched against the
// bundle ID exactly or the name in any case. For "app: player" an entry named Player matches. When
// nothing matches, nothing is printed.
void warnIfSilent(const QVariantList& apps, const QString& source) {
    if (!source.startsWith(QLatin1String("app:"))) return;
    const QString wanted = source.mid(4).trimmed();
    for (const QVariant& item : apps) {
        const QVariantMap app = plain(item).toMap();
        const QString name = app.value(QStringLiteral("name")).toString();
        if (app.value(QStringLiteral("bundleID")).toString() != wanted &&
            name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (!app.value(QStringLiteral("playing")).toBool())
            std::fprintf(stderr, "%s\n",
                         (QStringLiteral("Figyelem: a(z) ") + name +
                          QStringLiteral(" most nem ad hangot; a Loopback sáv akkor hallja, "
                                         "amikor megszólal."))
                             .toUtf8()
                             .constData());
        // The first match decides, whether it was playing or not; later entries of the same name
        // are not looked at.
        return;
    }
}

void printMeters(const QVariantMap& meters) {
    printLine(line(meters));
}

// The lines follow the order of this table, not the sorted order of the map.
void printLoudness(const QVariantMap& readings) {
    static const std::pair<const char*, const char*> kLines[] = {
        {"momentary", "LUFS"}, {"short-term", "LUFS"}, {"integrated", "LUFS"},
        {"range", "LU"},       {"true-peak", "dBTP"},
    };
    for (const auto& [key, unit] : kLines) {
        const double v = plain(readings.value(QLatin1String(key))).toDouble();
        // Negative infinity passes the v < 0 test. NaN fails every such comparison and so falls
        // through to nan, as positive infinity would.
        const QString number =
            std::isfinite(v) ? QString::number(v, 'f', 1) : QLatin1String(v < 0 ? "-inf" : "nan");
        printLine(QStringLiteral("%1 %2 %3").arg(QLatin1String(key), number, QLatin1String(unit)));
    }
    // Zero or a missing count is silent. The warning goes to standard error, which keeps the
    // output at its five lines.
    if (const qulonglong lost =
            plain(readings.value(QStringLiteral("dropped-frames"))).toULongLong())
        std::fprintf(stderr,
                     "korbelinctl: a hangosságmérés %llu mintát nem kapott meg (túlcsordulás)\n",
                     lost);
}

// Needs a running event loop, both to receive the signal and for exit() to take effect. Only a
// departure after this call is noticed; a service that was already gone sends no signal. The
// program then ends with code 3.
void MeterPrinter::watchForExit(const QDBusConnection& bus, const QString& service) {
    m_watcher.setConnection(bus);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    m_watcher.addWatchedService(service);
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [] {
        std::fprintf(stderr, "korbelinctl: a Korbelin kilépett\n");
        QCoreApplication::exit(3);
    });
}

void MeterPrinter::print(const QVariantMap& meters) {
    printMeters(meters);
    // Output to a pipe is buffered in blocks, so without the flush a reader would get the readings
    // late and in bursts.
    std::fflush(stdout);
}
