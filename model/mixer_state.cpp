#include "model/mixer_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>
#include <limits>

namespace {

QSettings preferences() {
    return QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
}

// ---- Writing ----

bool finite(const StripState& s) {
    for (float v : {s.gainDb, s.pan, s.eqLow, s.eqMid, s.eqHigh, s.comp, s.gate})
        if (!std::isfinite(v)) return false;
    return true;
}

QJsonObject stripObject(const StripState& s) {
    QJsonObject o;
    o[QStringLiteral("name")] = s.name;
    if (s.deviceUID) o[QStringLiteral("deviceUID")] = *s.deviceUID;
    o[QStringLiteral("channelLeft")] = s.channelLeft;
    if (s.channelRight) o[QStringLiteral("channelRight")] = *s.channelRight;
    // A float widens to double exactly and narrows back to the same float.
    o[QStringLiteral("gainDb")] = double(s.gainDb);
    o[QStringLiteral("pan")] = double(s.pan);
    o[QStringLiteral("eqLow")] = double(s.eqLow);
    o[QStringLiteral("eqMid")] = double(s.eqMid);
    o[QStringLiteral("eqHigh")] = double(s.eqHigh);
    o[QStringLiteral("comp")] = double(s.comp);
    o[QStringLiteral("gate")] = double(s.gate);
    o[QStringLiteral("mute")] = s.mute;
    o[QStringLiteral("solo")] = s.solo;
    o[QStringLiteral("mono")] = s.mono;
    QJsonArray routes;
    for (bool r : s.routes) routes.append(r);
    o[QStringLiteral("routes")] = routes;
    if (s.loopSource) o[QStringLiteral("loopSource")] = *s.loopSource;
    if (s.muteOriginal) o[QStringLiteral("muteOriginal")] = *s.muteOriginal;
    return o;
}

QJsonObject busObject(const BusState& b) {
    QJsonObject o;
    if (b.deviceUID) o[QStringLiteral("deviceUID")] = *b.deviceUID;
    o[QStringLiteral("channelLeft")] = b.channelLeft;
    o[QStringLiteral("gainDb")] = double(b.gainDb);
    o[QStringLiteral("mute")] = b.mute;
    o[QStringLiteral("mono")] = b.mono;
    return o;
}

// ---- Reading: every reader returns false on a missing or mistyped value ----

class Reader {
public:
    explicit Reader(const QJsonObject& o) : m_o(o) {}

    bool text(const char* key, QString& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isString()) return false;
        out = v.toString();
        return true;
    }
    bool optionalText(const char* key, std::optional<QString>& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return true;
        if (!v.isString()) return false;
        out = v.toString();
        return true;
    }
    bool integer(const char* key, int64_t& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isDouble()) return false;
        // toInteger gives the fallback unless the number is a whole qint64;
        // two different fallbacks tell a real value from a fallback.
        const qint64 low = v.toInteger(std::numeric_limits<qint64>::min());
        if (low != v.toInteger(std::numeric_limits<qint64>::max())) return false;
        out = low;
        return true;
    }
    bool integer(const char* key, int& out) const {
        int64_t wide = 0;
        if (!integer(key, wide) || wide < std::numeric_limits<int>::min() ||
            wide > std::numeric_limits<int>::max())
            return false;
        out = int(wide);
        return true;
    }
    bool optionalInteger(const char* key, std::optional<int>& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return true;
        int value = 0;
        if (!integer(key, value)) return false;
        out = value;
        return true;
    }
    bool number(const char* key, double& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isDouble()) return false;
        out = v.toDouble();
        return true;
    }
    bool number(const char* key, float& out) const {
        double wide = 0;
        if (!number(key, wide)) return false;
        out = float(wide);
        return true;
    }
    bool boolean(const char* key, bool& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isBool()) return false;
        out = v.toBool();
        return true;
    }
    bool optionalBoolean(const char* key, std::optional<bool>& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return true;
        if (!v.isBool()) return false;
        out = v.toBool();
        return true;
    }
    bool array(const char* key, QJsonArray& out) const {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isArray()) return false;
        out = v.toArray();
        return true;
    }

private:
    const QJsonObject& m_o;
};

std::optional<StripState> readStrip(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const Reader r(o);
    StripState s;
    QJsonArray routes;
    if (!r.text("name", s.name) || !r.optionalText("deviceUID", s.deviceUID) ||
        !r.integer("channelLeft", s.channelLeft) ||
        !r.optionalInteger("channelRight", s.channelRight) || !r.number("gainDb", s.gainDb) ||
        !r.number("pan", s.pan) || !r.number("eqLow", s.eqLow) || !r.number("eqMid", s.eqMid) ||
        !r.number("eqHigh", s.eqHigh) || !r.number("comp", s.comp) || !r.number("gate", s.gate) ||
        !r.boolean("mute", s.mute) || !r.boolean("solo", s.solo) || !r.boolean("mono", s.mono) ||
        !r.array("routes", routes) || !r.optionalText("loopSource", s.loopSource) ||
        !r.optionalBoolean("muteOriginal", s.muteOriginal))
        return std::nullopt;
    for (const QJsonValue& route : routes) {
        if (!route.isBool()) return std::nullopt;
        s.routes.append(route.toBool());
    }
    return s;
}

std::optional<BusState> readBus(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const Reader r(o);
    BusState b;
    if (!r.optionalText("deviceUID", b.deviceUID) || !r.integer("channelLeft", b.channelLeft) ||
        !r.number("gainDb", b.gainDb) || !r.boolean("mute", b.mute) || !r.boolean("mono", b.mono))
        return std::nullopt;
    return b;
}

} // namespace

std::optional<QByteArray> encodeMixerState(const MixerState& state) {
    if (!std::isfinite(state.sampleRate)) return std::nullopt;
    QJsonArray strips;
    for (const StripState& s : state.strips) {
        if (!finite(s)) return std::nullopt;
        strips.append(stripObject(s));
    }
    QJsonArray buses;
    for (const BusState& b : state.buses) {
        if (!std::isfinite(b.gainDb)) return std::nullopt;
        buses.append(busObject(b));
    }
    QJsonObject o;
    o[QStringLiteral("strips")] = strips;
    o[QStringLiteral("buses")] = buses;
    o[QStringLiteral("sampleRate")] = state.sampleRate;
    o[QStringLiteral("bufferFrames")] = qint64(state.bufferFrames);
    o[QStringLiteral("recordSource")] = state.recordSource;
    o[QStringLiteral("recordFormat")] = rawValue(state.recordFormat);
    if (state.recordFolder) o[QStringLiteral("recordFolder")] = *state.recordFolder;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<MixerState> decodeMixerState(const QByteArray& document) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const Reader r(o);
    MixerState state;
    QJsonArray strips, buses;
    QString format;
    if (!r.array("strips", strips) || !r.array("buses", buses) ||
        !r.number("sampleRate", state.sampleRate) ||
        !r.integer("bufferFrames", state.bufferFrames) ||
        !r.integer("recordSource", state.recordSource) || !r.text("recordFormat", format) ||
        !r.optionalText("recordFolder", state.recordFolder))
        return std::nullopt;
    const std::optional<RecordFormat> recordFormat = recordFormatFromRaw(format);
    if (!recordFormat) return std::nullopt;
    state.recordFormat = *recordFormat;
    for (const QJsonValue& v : strips) {
        std::optional<StripState> s = readStrip(v);
        if (!s) return std::nullopt;
        state.strips.push_back(std::move(*s));
    }
    for (const QJsonValue& v : buses) {
        std::optional<BusState> b = readBus(v);
        if (!b) return std::nullopt;
        state.buses.push_back(std::move(*b));
    }
    return state;
}

std::optional<QByteArray> loadStoredMixerState() {
    const QVariant value = preferences().value(QLatin1String(kMixerStateKey));
    if (!value.isValid()) return std::nullopt;
    return value.toByteArray();
}

void storeMixerState(const QByteArray& document) {
    QSettings settings = preferences();
    settings.setValue(QLatin1String(kMixerStateKey), document);
    settings.sync();
}
