/*
 * Turns MIDI sources and targets into text and back, and tells targets that follow a position from
 * those that act on a press. Parsing takes words, such as midiWords() gives, and answers
 * std::nullopt for a wrong word count, an unknown word or a number out of range. Parameters are
 * looked up in the Param table and kept by the table's own word, so that text() writes what
 * parse() reads and row() can find the row again. The functions keep no state of their own.
 */
#include "model/midi_mapping.h"

#include "engine/kr_engine.h"
#include "model/bus_model.h"
#include "model/mixer_limits.h"
#include "model/parameters.h"

namespace {

// A bus by its label ("A1"-"B2", any case); -1 for none.
int busIndex(const QString& label) {
    return Param::busIndex(label.toStdString());
}

// The whole word must be a decimal number, and both bounds are included: with 0 and 127, "127"
// passes while "128", "7x" and an empty word give nothing.
std::optional<int> whole(const QString& word, int lo, int hi) {
    bool ok = false;
    const int v = word.toInt(&ok);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

} // namespace

// Runs of spaces make no empty words, and an empty text gives an empty list, which both parsers
// refuse.
QStringList midiWords(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The channel is counted from 0 inside and from 1 in text: kind note, number 36 and channel 9 give
// "note 36 channel 10".
QString MidiSource::text() const {
    return QStringLiteral("%1 %2 channel %3")
        .arg(kind == Kind::cc ? QStringLiteral("cc") : QStringLiteral("note"))
        .arg(number)
        .arg(channel + 1);
}

std::optional<MidiSource> MidiSource::parse(const QStringList& words) {
    // Three words would be a channel word without its number, so only two or four are accepted.
    if (words.size() != 2 && words.size() != 4) return std::nullopt;
    MidiSource s;
    const QString kind = words[0].toLower();
    if (kind == QLatin1String("cc"))
        s.kind = Kind::cc;
    else if (kind == QLatin1String("note"))
        s.kind = Kind::note;
    else
        return std::nullopt;
    const std::optional<int> n = whole(words[1], 0, 127);
    if (!n) return std::nullopt;
    s.number = *n;
    if (words.size() == 4) {
        const QString key = words[2].toLower();
        // The Hungarian word is accepted too, but text() writes "channel" whichever was typed.
        if (key != QLatin1String("channel") && key != QLatin1String("csatorna"))
            return std::nullopt;
        // Undoes the shift made by text(): "16" is stored as 15, and "0" is refused rather than
        // becoming -1.
        const std::optional<int> ch = whole(words[3], 1, 16);
        if (!ch) return std::nullopt;
        s.channel = *ch - 1;
    }
    return s;
}

QString MidiTarget::text() const {
    switch (scope) {
    case Scope::strip:
        return QStringLiteral("strip %1 %2").arg(index).arg(parameter);
    case Scope::bus:
        return QStringLiteral("bus %1 %2").arg(BusModel::label(index)).arg(parameter);
    case Scope::player:
        return QStringLiteral("player ") + parameter;
    case Scope::record:
        return QStringLiteral("record");
    case Scope::scene:
        return QStringLiteral("scene ") + scene;
    }
    return {};
}

std::optional<MidiTarget> MidiTarget::parse(const QStringList& words) {
    if (words.isEmpty()) return std::nullopt;
    const QString scope = words[0].toLower();
    MidiTarget t;
    if (scope == QLatin1String("strip") && words.size() == 3) {
        const std::optional<int> i = whole(words[1], 0, KR_STRIPS - 1);
        // The third word may be a bus or a parameter. A bus wins: "strip 2 a1" gives index 2 with
        // parameter "A1", a route; only when neither lookup succeeds is the word refused.
        const int route = busIndex(words[2]);
        const Param::Row* row = Param::findMidi(Param::Owner::strip, words[2].toStdString());
        if (!i || (route < 0 && !row)) return std::nullopt;
        t.scope = Scope::strip;
        t.index = *i;
        // Storing the label or the table's word, not what was typed, makes equal targets compare
        // equal whatever spelling they came from.
        t.parameter = route >= 0 ? BusModel::label(route) : QString::fromLatin1(row->midi);
        return t;
    }
    if (scope == QLatin1String("bus") && words.size() == 3) {
        const int b = busIndex(words[1]);
        const Param::Row* row = Param::findMidi(Param::Owner::bus, words[2].toStdString());
        if (b < 0 || !row) return std::nullopt;
        t.scope = Scope::bus;
        t.index = b;
        t.parameter = QString::fromLatin1(row->midi);
        return t;
    }
    if (scope == QLatin1String("player") && words.size() == 2) {
        const QString p = words[1].toLower();
        if (!QStringList({"volume", "play", "stop"}).contains(p)) return std::nullopt;
        t.scope = Scope::player;
        t.parameter = p;
        return t;
    }
    if (scope == QLatin1String("record") && words.size() == 1) {
        t.scope = Scope::record;
        return t;
    }
    if (scope == QLatin1String("scene") && words.size() >= 2) {
        t.scope = Scope::scene;
        // The name is the only part that may hold spaces, so the remaining words are put together
        // again, with their case kept.
        t.scene = words.mid(1).join(QLatin1Char(' '));
        if (t.scene.size() > MixerLimits::nameLength) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

// A strip parameter that is no bus label, such as "gain", gives -1 here as well.
int MidiTarget::routeBus() const {
    return scope == Scope::strip ? busIndex(parameter) : -1;
}

const Param::Row* MidiTarget::row() const {
    switch (scope) {
    case Scope::strip:
        return Param::findMidi(Param::Owner::strip, parameter.toStdString());
    case Scope::bus:
        return Param::findMidi(Param::Owner::bus, parameter.toStdString());
    case Scope::player:
        return parameter == QLatin1String("volume") ? &Param::row(Param::Id::gain) : nullptr;
    case Scope::record:
    case Scope::scene:
        return nullptr;
    }
    return nullptr;
}

// A target without a row, such as a route, the recorder or "player play", counts as a button.
bool MidiTarget::continuous() const {
    const Param::Row* r = row();
    return r && r->kind == Param::Kind::level;
}

std::optional<QString> MidiSettings::controllerName(const QString& typed) {
    const QString name = typed.trimmed();
    // The check runs on the trimmed name, so one made of spaces alone counts as empty.
    if (MixerLimits::nameFault(name, MixerLimits::nameLength * 4) != MixerLimits::NameFault::none)
        return std::nullopt;
    return name;
}
