/*
 * Stores a map from stream serial to an optional earlier metadata entry as a JSON array that
 * outlives the process. write() replaces the whole file and read() rebuilds the map, so both must
 * agree on the keys. Nothing is cached between calls.
 */
#include "audio/hal/pipewire/moved_streams.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace hal::MovedStreams {

QString path() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/korbelin/moved-streams.json");
}

bool write(const Moves& moves) {
    const QString file = path();
    if (moves.empty()) return !QFile::exists(file) || QFile::remove(file);
    QJsonArray entries;
    for (const auto& [serial, previous] : moves) {
        // The serial is text because a JSON number held as a double is exact only up to 2^53.
        // Without a previous entry "value" is left out, which read() turns back into nullopt.
        QJsonObject entry{{QStringLiteral("serial"), QString::number(serial)}};
        if (previous) {
            entry[QStringLiteral("type")] = QString::fromUtf8(previous->type);
            entry[QStringLiteral("value")] = QString::fromUtf8(previous->value);
        }
        entries.append(entry);
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile replaces the old file only at commit(), so a crash or failed write leaves the
    // earlier list intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    return out.write(bytes) == bytes.size() && out.commit();
}

Moves read() {
    QFile in(path());
    Moves moves;
    if (!in.open(QIODevice::ReadOnly)) return moves;
    for (const QJsonValue& item : QJsonDocument::fromJson(in.readAll()).array()) {
        const QJsonObject entry = item.toObject();
        bool ok = false;
        const uint64_t serial = entry.value(QStringLiteral("serial")).toString().toULongLong(&ok);
        // Skips entries that are not objects or lack a numeric serial; the rest still load.
        if (!ok) continue;
        std::optional<PwGraph::MetaValue> previous;
        if (entry.contains(QStringLiteral("value")))
            previous = PwGraph::MetaValue{entry.value(QStringLiteral("type")).toString().toUtf8(),
                                          entry.value(QStringLiteral("value")).toString().toUtf8()};
        moves.emplace(serial, std::move(previous));
    }
    return moves;
}

} // namespace hal::MovedStreams
