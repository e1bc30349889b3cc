/*
 * Converts a mixer state to compact JSON and back, and loads and stores that document. Writing
 * refuses a state with a number that is not finite. Reading starts from a fallback state and
 * replaces it value by value, noting the keys that were missing or mistyped as unreadable and
 * those with an unacceptable value mostly as repaired. Levels and toggles go through the parameter
 * table in both directions, so each has one key for writing and reading. Loading prefers the
 * settings file and otherwise moves over a document still held in the preferences.
 */
#include "model/mixer_state.h"

#include "engine/kr_engine.h"
#include "model/mixer_limits.h"
#include "model/settings_files.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// QSettings cannot be copied; returned as a temporary, it is built directly in the caller's
// variable.
QSettings preferences() {
    return QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
}

// The saved key of a row the loops below do not cover.
const char* key(Param::Id id) {
    return Param::row(id).key;
}
QString keyText(Param::Id id) {
    return QLatin1String(key(id));
}

// The saved keys of a device's hardware, beside its UID.
constexpr const char* kBusPathKey = "deviceBusPath";
constexpr const char* kSerialKey = "deviceSerial";

// ---- Writing ----

void writeHardware(QJsonObject& o, const DeviceHardware& h) {
    // An unset value gets no key, and readHardware() turns an absent key back into unset.
    if (h.busPath) o[QLatin1String(kBusPathKey)] = *h.busPath;
    if (h.serial) o[QLatin1String(kSerialKey)] = *h.serial;
}

// The parameter table's level and toggle rows of one owner.
template <typename F> void eachValueRow(Param::Owner owner, F&& f) {
    // Rows of other kinds, such as the name, the device or the routes, are skipped here and
    // handled by hand in the strip and bus functions.
    for (const Param::Row& r : Param::rows())
        if (r.owner == owner && (r.kind == Param::Kind::level || r.kind == Param::Kind::toggle))
            f(r);
}

// Rows that came after documents were first saved: a document without one
// is whole and takes the row's default.
constexpr Param::Id kLaterRows[] = {Param::Id::busLimiter, Param::Id::busCeiling, Param::Id::duckDb,
                                    Param::Id::duckThresholdDb};
// A new level row, or a toggle that every strip or bus has, must be listed above. Otherwise each
// older document counts as unreadable at that key and decodeMixerState() refuses it.
bool later(const Param::Row& r) {
    return std::find(std::begin(kLaterRows), std::end(kLaterRows), r.id) != std::end(kLaterRows);
}

// A row every strip has is always in the document; one of some strips only
// when it has a value.
bool everyStrip(const Param::Row& r) {
    return r.owner == Param::Owner::bus || r.on == Param::On::allStrips;
}

// JSON has no infinity or NaN, and Qt would write null for them, which the reader then notes as
// unreadable. mixerStateObject() therefore checks each strip and bus before it writes one.
template <typename State> bool finite(const State& s, Param::Owner owner) {
    bool all = true;
    eachValueRow(owner, [&](const Param::Row& r) {
        if (r.kind == Param::Kind::level && !std::isfinite(s.level(r.id))) all = false;
    });
    return all;
}

// A float widens to double exactly and narrows back to the same float.
template <typename State> void writeValues(QJsonObject& o, const State& s, Param::Owner owner) {
    eachValueRow(owner, [&](const Param::Row& r) {
        const QString key = QLatin1String(r.key);
        // A toggle without a value gets no key, so the reader can tell "not set" from false.
        if (r.kind == Param::Kind::level)
            o[key] = double(s.level(r.id));
        else if (const std::optional<bool> on = s.toggle(r.id))
            o[key] = *on;
    });
}

QJsonObject stripObject(const StripState& s) {
    QJsonObject o;
    o[keyText(Param::Id::name)] = s.name;
    if (s.deviceUID) o[keyText(Param::Id::device)] = *s.deviceUID;
    writeHardware(o, s.deviceHardware);
    o[QStringLiteral("channelLeft")] = s.channelLeft;
    // No key means that the strip has no right channel. The reader does not fill in the fallback's
    // channel for it, so a mono strip stays mono.
    if (s.channelRight) o[QStringLiteral("channelRight")] = *s.channelRight;
    writeValues(o, s, Param::Owner::strip);
    // The position in the array is the index of the bus, so the order must stay as it is.
    QJsonArray routes;
    for (bool r : s.routes) routes.append(r);
    o[keyText(Param::Id::routes)] = routes;
    if (s.loopSource) o[keyText(Param::Id::loopSource)] = *s.loopSource;
    if (s.denoise) o[keyText(Param::Id::denoise)] = *s.denoise;
    if (s.duckBy) o[keyText(Param::Id::duckBy)] = *s.duckBy;
    return o;
}

QJsonObject busObject(const BusState& b) {
    QJsonObject o;
    if (b.deviceUID) o[keyText(Param::Id::busDevice)] = *b.deviceUID;
    writeHardware(o, b.deviceHardware);
    o[QStringLiteral("channelLeft")] = b.channelLeft;
    writeValues(o, b, Param::Owner::bus);
    return o;
}

// ---- Reading: each value on its own ----

// Reads the members of one JSON object into values that already hold the
// fallback; a missing or mistyped value leaves the fallback and is noted.
class Reader {
public:
    // Only references to the object and the reading are kept, so both must outlive the reader.
    // That is why callers hold the object in a local variable instead of passing toObject()
    // directly.
    Reader(const QJsonObject& o, QString prefix, MixerStateReading& out)
        : m_o(o), m_prefix(std::move(prefix)), m_out(out) {}

    // The prefix "strips[2]." and the key "mute" give "strips[2].mute", the form in which keys
    // reach the log and the person's message.
    QString path(const char* key) const { return m_prefix + QLatin1String(key); }
    // The two lists differ in effect: one unreadable key makes decodeMixerState() refuse the whole
    // document, while repaired ones are let through.
    void unreadable(const char* key) const { m_out.unreadable << path(key); }
    bool has(const char* key) const { return m_o.contains(QLatin1String(key)); }
    void repaired(const char* key) const { m_out.repaired << path(key); }

    // As in the other readers that return bool, true means that out was set from the document, and
    // false that it still holds the fallback and the key has been noted.
    bool text(const char* key, QString& out) const {
        const QJsonValue v = value(key);
        if (!v.isString()) return miss(key);
        out = v.toString();
        return true;
    }
    bool optionalText(const char* key, std::optional<QString>& out) const {
        const QJsonValue v = value(key);
        // An absent key or null is a valid "none" and clears the fallback. Only a value of the
        // wrong type leaves it in place.
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        if (!v.isString()) return miss(key);
        out = v.toString();
        return true;
    }
    // A whole number in [low, high).
    bool integer(const char* key, int64_t& out, int64_t low, int64_t high) const {
        const QJsonValue v = value(key);
        int64_t whole = 0;
        if (!wholeNumber(v, whole)) return miss(key);
        // A number out of range is not moved to the nearest end: the fallback stays. high itself
        // is already outside, so a limit of 8 accepts 0 to 7.
        if (whole < low || whole >= high) {
            repaired(key);
            return false;
        }
        out = whole;
        return true;
    }
    // Both limits are ints, so any number accepted fits and the narrowing loses nothing.
    bool integer(const char* key, int& out, int low, int high) const {
        int64_t wide = out;
        if (!integer(key, wide, low, high)) return false;
        out = int(wide);
        return true;
    }
    bool optionalInteger(const char* key, std::optional<int>& out, int low, int high) const {
        const QJsonValue v = value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        // The 0 is only a starting value; out is assigned only after a successful read.
        int whole = out.value_or(0);
        if (!integer(key, whole, low, high)) return false;
        out = whole;
        return true;
    }
    bool number(const char* key, double& out) const {
        const QJsonValue v = value(key);
        if (!v.isDouble()) return miss(key);
        out = v.toDouble();
        return true;
    }
    // Finite as a float and clamped into range; a value that is not finite
    // once narrowed has no nearest good value and keeps the fallback.
    void level(const char* key, float& out, ValueRange range) const {
        double wide = 0;
        if (!number(key, wide)) return;
        // 1e300 is a valid JSON number but infinite as a float, so it is noted and the fallback
        // stays. With an upper limit of 12, a value of 20 becomes 12 and is noted too.
        const auto narrow = float(wide);
        if (!std::isfinite(narrow)) {
            repaired(key);
            return;
        }
        out = range.clamp(narrow);
        // Compared with the narrowed value, so that the rounding of 0.1 to a float does not count
        // as a repair.
        if (out != narrow) repaired(key);
    }
    bool boolean(const char* key, bool& out) const {
        const QJsonValue v = value(key);
        if (!v.isBool()) return miss(key);
        out = v.toBool();
        return true;
    }
    bool optionalBoolean(const char* key, std::optional<bool>& out) const {
        const QJsonValue v = value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        if (!v.isBool()) return miss(key);
        out = v.toBool();
        return true;
    }
    bool array(const char* key, QJsonArray& out) const {
        const QJsonValue v = value(key);
        if (!v.isArray()) return miss(key);
        out = v.toArray();
        return true;
    }

private:
    // An absent key gives an undefined value, which fails every type test, so a missing value
    // takes the same way through miss() as a mistyped one.
    QJsonValue value(const char* key) const { return m_o.value(QLatin1String(key)); }
    bool miss(const char* key) const {
        unreadable(key);
        return false;
    }
    static bool wholeNumber(const QJsonValue& v, int64_t& out) {
        if (!v.isDouble()) return false;
        // toInteger gives the fallback unless the number is a whole qint64;
        // two different fallbacks tell a real value from a fallback.
        const qint64 low = v.toInteger(std::numeric_limits<qint64>::min());
        // 2.5 gives the smallest number on the first call and the largest on the second, so it is
        // refused; 3 gives 3 both times.
        if (low != v.toInteger(std::numeric_limits<qint64>::max())) return false;
        out = low;
        return true;
    }

    const QJsonObject& m_o;
    const QString m_prefix;
    MixerStateReading& m_out;
};

// Used for strips beyond the fallback's, and for every strip under decodeMixerState(), whose
// fallback state has none. Index 7 becomes "Sáv 8".
StripState fallbackStrip(const MixerState& fallback, size_t i) {
    if (i < fallback.strips.size()) return fallback.strips[i];
    StripState s;
    s.name = QStringLiteral("Sáv %1").arg(i + 1);
    s.channelRight = 1;
    s.routes = QList<bool>(KR_BUSES, false);
    return s;
}

BusState fallbackBus(const MixerState& fallback, size_t b) {
    return b < fallback.buses.size() ? fallback.buses[b] : BusState{};
}

// The level and toggle rows' values: each on its own, noted when it is not
// what the table allows.
template <typename State> void readValues(const Reader& r, State& s, Param::Owner owner) {
    eachValueRow(owner, [&](const Param::Row& row) {
        // Only absence is excused. A later row that is present goes through the same checks as the
        // others, and a mistyped one is noted.
        if (later(row) && !r.has(row.key)) {
            if (row.kind == Param::Kind::level)
                s.level(row.id) = row.fallback;
            else
                s.setToggle(row.id, row.fallback != 0);
            return;
        }
        if (row.kind == Param::Kind::level) {
            r.level(row.key, s.level(row.id), row.range);
            return;
        }
        std::optional<bool> on = s.toggle(row.id);
        // A toggle that every strip has must be in the document, so its absence is noted. For the
        // others an absent key is an answer of its own and clears the value.
        if (everyStrip(row)) {
            bool value = on.value_or(false);
            if (r.boolean(row.key, value)) s.setToggle(row.id, value);
        } else if (r.optionalBoolean(row.key, on)) {
            s.setToggle(row.id, on);
        }
    });
}

// A mistyped key is unknown, never the fallback's: that may be another device's.
void readHardware(const Reader& r, DeviceHardware& h) {
    // optionalText() already clears the value for an absent key, so false means a mistyped one.
    if (!r.optionalText(kBusPathKey, h.busPath)) h.busPath.reset();
    if (!r.optionalText(kSerialKey, h.serial)) h.serial.reset();
}

// A hand-edited document may close a loop of keys; the first strip found on
// one loses its key.
void breakDuckLoops(std::vector<StripState>& strips, MixerStateReading& out) {
    // The array below has exactly one place per strip, so a list of any other length is passed
    // over.
    if (strips.size() != KR_STRIPS) return;
    std::array<int, KR_STRIPS> keys{};
    // -1 stands for a strip without a key.
    for (size_t i = 0; i < strips.size(); ++i) keys[i] = strips[i].duckBy.value_or(-1);
    for (size_t i = 0; i < strips.size(); ++i) {
        if (keys[i] < 0 || !MixerLimits::duckLoop(keys, int(i), keys[i])) continue;
        // The array must follow the change, or later strips would still see the loop. If 0 is
        // keyed by 1, 1 by 2 and 2 by 0, strip 0 loses its key and strips 1 and 2 keep theirs.
        keys[i] = -1;
        strips[i].duckBy.reset();
        out.repaired << QStringLiteral("strips[%1].").arg(i) + keyText(Param::Id::duckBy);
    }
}

StripState readStrip(const QJsonValue& value, size_t i, const MixerState& fallback,
                     MixerStateReading& out) {
    StripState s = fallbackStrip(fallback, i);
    const QString prefix = QStringLiteral("strips[%1]").arg(i);
    // A bad entry still yields a strip, so those after it keep their index, on which duckBy and
    // the fallback rely.
    if (!value.isObject()) {
        out.unreadable << prefix;
        return s;
    }
    const QJsonObject o = value.toObject();
    const Reader r(o, prefix + QLatin1Char('.'), out);
    using namespace MixerLimits;
    QString name;
    if (r.text(key(Param::Id::name), name)) {
        // The cleaned name is used even when it differs from the saved one; the key is then noted
        // as repaired.
        s.name = cleanedName(name);
        if (s.name != name) r.repaired(key(Param::Id::name));
    }
    // An absent key means that no device was chosen, and the fallback's device is not put in its
    // place.
    r.optionalText(key(Param::Id::device), s.deviceUID);
    readHardware(r, s.deviceHardware);
    r.integer("channelLeft", s.channelLeft, 0, channelCount);
    r.optionalInteger("channelRight", s.channelRight, 0, channelCount);
    readValues(r, s, Param::Owner::strip);
    // A strip never keys itself; loops are broken once every strip is read.
    if (!r.optionalInteger(key(Param::Id::duckBy), s.duckBy, 0, KR_STRIPS) || s.duckBy == int(i)) {
        // The strip's own index passes the range check and has to be noted here; the reader has
        // already noted the other failures. In each case the key is dropped and the fallback's is
        // not used.
        if (s.duckBy == int(i)) r.repaired(key(Param::Id::duckBy));
        s.duckBy.reset();
    }
    QJsonArray routes;
    if (r.array(key(Param::Id::routes), routes)) {
        // One per bus: each readable one is taken, the fallback's stands in
        // for the others, and any beyond the buses are dropped.
        const QList<bool> fallbackRoutes = s.routes;
        s.routes = QList<bool>(KR_BUSES, false);
        bool mistyped = false;
        for (int b = 0; b < KR_BUSES; ++b) {
            const QJsonValue route = b < routes.size() ? routes[b] : QJsonValue();
            // An entry past the end of a short array is not mistyped, only absent, and is covered
            // by the length check below.
            mistyped |= b < routes.size() && !route.isBool();
            s.routes[b] = route.isBool() ? route.toBool() : fallbackRoutes.value(b, false);
        }
        // The key is noted once at most, and a wrong type outweighs a wrong length. A short array
        // of booleans is thus repaired, while one with a text in it is unreadable.
        if (mistyped)
            r.unreadable(key(Param::Id::routes));
        else if (routes.size() != KR_BUSES)
            r.repaired(key(Param::Id::routes));
    }
    // Read into a copy, because the reader overwrites its target before the text has been checked.
    // A refused text then leaves the fallback in the strip.
    std::optional<QString> loop = s.loopSource;
    if (r.optionalText(key(Param::Id::loopSource), loop)) {
        if (!loop || validLoopSourceText(*loop))
            s.loopSource = loop;
        else
            r.repaired(key(Param::Id::loopSource));
    }
    std::optional<QString> denoise = s.denoise;
    if (r.optionalText(key(Param::Id::denoise), denoise)) {
        // An accepted "off" is stored as unset, just like an absent key, so stripObject() writes
        // no key for it later.
        if (!denoise || MixerLimits::validDenoiseText(*denoise))
            s.denoise = denoise == QLatin1String("off") ? std::nullopt : denoise;
        else
            r.repaired(key(Param::Id::denoise));
    }
    return s;
}

BusState readBus(const QJsonValue& value, size_t b, const MixerState& fallback,
                 MixerStateReading& out) {
    BusState s = fallbackBus(fallback, b);
    const QString prefix = QStringLiteral("buses[%1]").arg(b);
    // As with strips, a bad entry keeps its place so that the buses after it keep their index.
    if (!value.isObject()) {
        out.unreadable << prefix;
        return s;
    }
    const QJsonObject o = value.toObject();
    const Reader r(o, prefix + QLatin1Char('.'), out);
    r.optionalText(key(Param::Id::busDevice), s.deviceUID);
    readHardware(r, s.deviceHardware);
    r.integer("channelLeft", s.channelLeft, 0, MixerLimits::channelCount);
    readValues(r, s, Param::Owner::bus);
    return s;
}

// An absolute folder, "~" expanded; nothing for a relative or empty one.
std::optional<QString> absoluteFolder(const QString& folder) {
    QString path = folder;
    // "~/Zene" keeps its slash and becomes the home folder followed by "/Zene". "~other/Zene" is
    // not expanded, so it counts as relative and gives nothing.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return path;
}

} // namespace

namespace {

// Sources and targets are written as the text that readMidi() parses again.
QJsonObject midiObject(const MidiSettings& midi) {
    QJsonArray mappings;
    for (const MidiMapping& m : midi.mappings) {
        QJsonObject o{{QStringLiteral("source"), m.source.text()},
                      {QStringLiteral("target"), m.target.text()}};
        // A scene's name is any text, which the words of "target" do not keep
        // (two spaces become one): it is kept exactly beside them.
        if (m.target.scope == MidiTarget::Scope::scene) o[QStringLiteral("scene")] = m.target.scene;
        mappings.append(o);
    }
    return {{QStringLiteral("controllers"), QJsonArray::fromStringList(midi.controllers)},
            {QStringLiteral("mappings"), mappings}};
}

// Each controller and mapping on its own: a bad one is left out and noted.
void readMidi(const QJsonValue& v, MixerStateReading& out) {
    if (!v.isObject()) {
        out.unreadable << QStringLiteral("midi");
        return;
    }
    const QJsonObject o = v.toObject();
    // Starts empty and not from the fallback, so the result holds only what the document lists. A
    // list that is absent or no array counts as empty.
    MidiSettings midi;
    const QJsonArray controllers = o.value(QLatin1String("controllers")).toArray();
    for (qsizetype i = 0; i < controllers.size(); ++i) {
        const auto name = MidiSettings::controllerName(controllers[i].toString());
        // Of two equal names the first stays. An entry that is not text is read as an empty string
        // and goes through the same check.
        if (!name || midi.controllers.contains(*name))
            out.repaired << QStringLiteral("midi.controllers[%1]").arg(i);
        else
            midi.controllers << *name;
    }
    const QJsonArray mappings = o.value(QLatin1String("mappings")).toArray();
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        const QJsonObject m = mappings[i].toObject();
        const auto source =
            MidiSource::parse(midiWords(m.value(QLatin1String("source")).toString()));
        std::optional<MidiTarget> target =
            MidiTarget::parse(midiWords(m.value(QLatin1String("target")).toString()));
        // Earlier versions kept a scene only in the words of "target".
        if (const QJsonValue scene = m.value(QLatin1String("scene"));
            target && target->scope == MidiTarget::Scope::scene && !scene.isUndefined())
            target = scene.isString() && !scene.toString().isEmpty()
                         ? MidiTarget::parse({QStringLiteral("scene"), scene.toString()})
                         : std::nullopt;
        // A source may have one target and a target one source. If the same note is mapped first
        // to one target and then to another, the first mapping stays and the second is noted as
        // repaired.
        const bool taken =
            std::any_of(midi.mappings.begin(), midi.mappings.end(), [&](const MidiMapping& k) {
                return (source && k.source == *source) || (target && k.target == *target);
            });
        // A note is also refused for a continuous target, even if both were parsed without
        // trouble.
        if (!source || !target || taken ||
            (source->kind == MidiSource::Kind::note && target->continuous()))
            out.repaired << QStringLiteral("midi.mappings[%1]").arg(i);
        else
            midi.mappings.push_back({*source, *target});
    }
    // Set even when both lists came out empty, which restore() treats differently from an absent
    // "midi" key: it then hands over the empty settings.
    out.state.midi = midi;
}

} // namespace

// Gives nothing as soon as the sample rate or any level is not finite, so no partly valid document
// is produced. Optional fields that are unset get no key.
std::optional<QJsonObject> mixerStateObject(const MixerState& state) {
    if (!std::isfinite(state.sampleRate)) return std::nullopt;
    QJsonArray strips;
    for (const StripState& s : state.strips) {
        if (!finite(s, Param::Owner::strip)) return std::nullopt;
        strips.append(stripObject(s));
    }
    QJsonArray buses;
    for (const BusState& b : state.buses) {
        if (!finite(b, Param::Owner::bus)) return std::nullopt;
        buses.append(busObject(b));
    }
    QJsonObject o;
    o[QStringLiteral("strips")] = strips;
    o[QStringLiteral("buses")] = buses;
    o[QStringLiteral("sampleRate")] = state.sampleRate;
    // The cast selects the whole-number form of a JSON value, which the reader's integer check
    // expects back.
    o[QStringLiteral("bufferFrames")] = qint64(state.bufferFrames);
    o[QStringLiteral("recordSource")] = state.recordSource;
    o[QStringLiteral("recordFormat")] = rawValue(state.recordFormat);
    if (state.recordFolder) o[QStringLiteral("recordFolder")] = *state.recordFolder;
    if (state.midi) o[QStringLiteral("midi")] = midiObject(*state.midi);
    if (state.loudness) o[QStringLiteral("loudness")] = *state.loudness;
    return o;
}

// An empty result means that the state itself holds a bad number, not that storing failed;
// saveNow() words its message accordingly.
std::optional<QByteArray> encodeMixerState(const MixerState& state) {
    const std::optional<QJsonObject> o = mixerStateObject(state);
    if (!o) return std::nullopt;
    return QJsonDocument(*o).toJson(QJsonDocument::Compact);
}

// Every identifier without a case of its own falls to the gain, so a new level row for strips
// needs a case here or it would read and write gainDb.
float& StripState::level(Param::Id id) {
    switch (id) {
    case Param::Id::pan:
        return pan;
    case Param::Id::eqLow:
        return eqLow;
    case Param::Id::eqMid:
        return eqMid;
    case Param::Id::eqHigh:
        return eqHigh;
    case Param::Id::gate:
        return gate;
    case Param::Id::comp:
        return comp;
    case Param::Id::duckDb:
        return duckDb;
    case Param::Id::duckThresholdDb:
        return duckThresholdDb;
    default:
        return gainDb;
    }
}

// Nothing is returned for an identifier that is no strip toggle, and also for a muteOriginal that
// is not set. writeValues() leaves out the key in both cases.
std::optional<bool> StripState::toggle(Param::Id id) const {
    switch (id) {
    case Param::Id::mute:
        return mute;
    case Param::Id::solo:
        return solo;
    case Param::Id::mono:
        return mono;
    case Param::Id::muteOriginal:
        return muteOriginal;
    default:
        return std::nullopt;
    }
}

// An unset value turns the plain toggles off; only muteOriginal can stay unset. Identifiers
// without a case are ignored.
void StripState::setToggle(Param::Id id, std::optional<bool> value) {
    switch (id) {
    case Param::Id::mute:
        mute = value.value_or(false);
        break;
    case Param::Id::solo:
        solo = value.value_or(false);
        break;
    case Param::Id::mono:
        mono = value.value_or(false);
        break;
    case Param::Id::muteOriginal:
        muteOriginal = value;
        break;
    default:
        break;
    }
}

// As for strips, any identifier but the ceiling's means the gain.
float& BusState::level(Param::Id id) {
    return id == Param::Id::busCeiling ? ceilingDb : gainDb;
}

std::optional<bool> BusState::toggle(Param::Id id) const {
    if (id == Param::Id::busMute) return mute;
    if (id == Param::Id::busMono) return mono;
    if (id == Param::Id::busLimiter) return limiter;
    return std::nullopt;
}

// A bus toggle cannot be unset, so no value means off.
void BusState::setToggle(Param::Id id, std::optional<bool> value) {
    if (id == Param::Id::busMute) mute = value.value_or(false);
    if (id == Param::Id::busMono) mono = value.value_or(false);
    if (id == Param::Id::busLimiter) limiter = value.value_or(false);
}

// The reading begins as a full copy of the fallback, so every way through leaves a usable state.
// The lists take their length from the document; restore() fills up those that are too short.
MixerStateReading readMixerState(const QJsonObject& o, const MixerState& fallback) {
    MixerStateReading out;
    out.state = fallback;
    MixerState& state = out.state;
    const Reader r(o, QString(), out);

    QJsonArray strips;
    if (r.array("strips", strips)) {
        // Cleared only once the document is known to have an array, so otherwise the fallback's
        // strips stay. readStrip() looks into fallback, which this does not touch.
        state.strips.clear();
        for (qsizetype i = 0; i < strips.size(); ++i)
            state.strips.push_back(readStrip(strips[i], size_t(i), fallback, out));
        // A loop runs through several strips, so it can be found only after the last one has been
        // read.
        breakDuckLoops(state.strips, out);
    }
    QJsonArray buses;
    if (r.array("buses", buses)) {
        state.buses.clear();
        for (qsizetype b = 0; b < buses.size(); ++b)
            state.buses.push_back(readBus(buses[b], size_t(b), fallback, out));
    }

    double rate = 0;
    if (r.number("sampleRate", rate)) {
        // A rate that is not offered is not rounded to a near one; the fallback's stays.
        if (MixerLimits::offeredRate(rate))
            state.sampleRate = rate;
        else
            r.repaired("sampleRate");
    }
    int64_t frames = 0;
    // The limits are as wide as the type, so that offeredBufferFrames() alone decides which sizes
    // are accepted.
    if (r.integer("bufferFrames", frames, std::numeric_limits<int64_t>::min(),
                  std::numeric_limits<int64_t>::max())) {
        if (MixerLimits::offeredBufferFrames(frames))
            state.bufferFrames = frames;
        else
            r.repaired("bufferFrames");
    }
    r.integer("recordSource", state.recordSource, 0, MixerLimits::recordSources);
    QString format;
    if (r.text("recordFormat", format)) {
        // An unknown format name counts as unreadable although it is text, so decodeMixerState()
        // refuses such a document.
        if (const std::optional<RecordFormat> known = recordFormatFromRaw(format))
            state.recordFormat = *known;
        else
            r.unreadable("recordFormat");
    }
    std::optional<QString> folder = state.recordFolder;
    if (r.optionalText("recordFolder", folder)) {
        // An absent or null folder clears the fallback's, while a relative or empty one brings it
        // back and is noted.
        if (!folder) {
            state.recordFolder.reset();
        } else if (const std::optional<QString> absolute = absoluteFolder(*folder)) {
            state.recordFolder = absolute;
        } else {
            state.recordFolder = fallback.recordFolder;
            r.repaired("recordFolder");
        }
    }
    r.optionalBoolean("loudness", state.loudness);
    // Unlike the optional values above, an absent "midi" key leaves the fallback's settings as
    // they are, and nothing is noted.
    if (const QJsonValue midi = o.value(QLatin1String("midi"));
        !midi.isUndefined() && !midi.isNull())
        readMidi(midi, out);
    return out;
}

MixerStateReading readMixerState(const QByteArray& document, const MixerState& fallback) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        MixerStateReading out;
        out.state = fallback;
        // keepRejectedState() looks for this exact word to tell a wholly unreadable document from
        // one with single bad values.
        out.unreadable << QStringLiteral("document");
        return out;
    }
    return readMixerState(doc.object(), fallback);
}

// Stricter than readMixerState(): one unreadable key refuses the document, so a strip without
// "mute" gives nothing. Repaired values pass, such as a level that was clamped.
std::optional<MixerState> decodeMixerState(const QJsonObject& document) {
    MixerStateReading reading = readMixerState(document, MixerState{});
    if (!reading.unreadable.isEmpty()) return std::nullopt;
    // The state is a member of a local variable, which a return does not move by itself; without
    // std::move it would be copied.
    return std::move(reading.state);
}

std::optional<MixerState> decodeMixerState(const QByteArray& document) {
    MixerStateReading reading = readMixerState(document, MixerState{});
    // Text that is no JSON object is refused here too, since it is noted as an unreadable
    // "document".
    if (!reading.unreadable.isEmpty()) return std::nullopt;
    return std::move(reading.state);
}

// No result with an empty error means that nothing was ever stored, and one with an error that the
// file could not be read. loadSavedState() relies on this difference.
std::optional<QByteArray> loadStoredMixerState(QString* error) {
    const QString path = SettingsFiles::mixerStatePath();
    QString readError;
    if (std::optional<QByteArray> stored = SettingsFiles::read(path, &readError)) return stored;
    // An unreadable file ends the search here. Going on could bring back an older document from
    // the preferences and write it over the file.
    if (!readError.isEmpty()) {
        if (error) *error = readError;
        return std::nullopt;
    }
    // First start after an update: the document still sits in the preferences.
    QSettings settings = preferences();
    const QVariant legacy = settings.value(QLatin1String(kMixerStateKey));
    if (!legacy.isValid()) return std::nullopt;
    const QByteArray document = legacy.toByteArray();
    QString moveError;
    // The key is removed only after the file has been written, so a failed move leaves the
    // document where it was for the next start. The caller gets the document in both cases.
    if (SettingsFiles::write(path, document, &moveError)) {
        settings.remove(QLatin1String(kMixerStateKey));
        settings.sync();
    } else {
        qWarning().noquote() << "mixer state stays in the preferences:" << moveError;
    }
    return document;
}

// Replaces what is at the path without looking at it. saveNow() has to call keepUnkeptDocument()
// first.
bool storeMixerState(const QByteArray& document, QString* error) {
    return SettingsFiles::write(SettingsFiles::mixerStatePath(), document, error);
}
