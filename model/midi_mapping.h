// What a MIDI controller's knob, fader or button drives: the source (a
// control change or a note on a channel), the target (a strip's or bus's
// parameter, the player, the recorder, a scene) and their text forms, used
// by the saved state and the remote control alike:
//   "cc 7 channel 1", "note 36 channel 10"
//   "strip 0 gain", "strip 2 A1", "bus B1 mute", "player volume", "player play",
//   "player stop", "record", "scene Élő adás"
#pragma once

#include "model/parameters.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct MidiSource {
    enum class Kind { cc, note };
    Kind kind = Kind::cc;
    int channel = 0; // 0-15; shown 1-16
    int number = 0;  // 0-127
    bool operator==(const MidiSource&) const = default;

    QString text() const;
    // [any] From words as a person types them ("cc", "7", ["channel", "1"]);
    // the channel is 1 unless given.
    static std::optional<MidiSource> parse(const QStringList& words);
};

struct MidiTarget {
    enum class Scope { strip, bus, player, record, scene };
    Scope scope = Scope::strip;
    int index = 0;     // the strip or bus
    QString parameter; // strip and bus: a row's MIDI word or, on a strip, a route's
                       // bus (A1…B2); player: volume play stop
    QString scene;     // scene only
    bool operator==(const MidiTarget&) const = default;

    QString text() const;
    // [any] From words: "strip 0 gain", "bus A1 mute", "scene Name With Spaces".
    // Strips and buses by number here; names are the remote control's to
    // resolve. A value by any of its names ("eqLow", "low"); kept by its MIDI
    // word.
    static std::optional<MidiTarget> parse(const QStringList& words);

    // The parameter table's row of a strip's or bus's value, or of the
    // player's volume (the player strip's gain); none for routes and actions.
    const Param::Row* row() const;
    // A fader or knob (a position), rather than a button that acts on press.
    bool continuous() const;
    // The bus a strip's route target sends to; -1 for any other target.
    int routeBus() const;
};

struct MidiMapping {
    MidiSource source;
    MidiTarget target;
    bool operator==(const MidiMapping&) const = default;
};

struct MidiSettings {
    // A controller's name as it is kept (trimmed), or none when it cannot
    // be: empty, longer than any port alias, or with a control character
    // (a line break would split the lines that list them).
    static std::optional<QString> controllerName(const QString& typed);

    QStringList controllers; // MIDI sources Korbelin links itself to, by name
    std::vector<MidiMapping> mappings;
    bool operator==(const MidiSettings&) const = default;
};

// [any] Words of a text form, split on spaces.
QStringList midiWords(const QString& text);
