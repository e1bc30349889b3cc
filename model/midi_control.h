// MIDI controllers drive the mixer: mapped control changes and notes are
// applied through the model exactly as the window's controls apply them,
// and every mapped value is sent back for motorised faders and LED rings.
//
// - Continuous targets (faders, knobs) take a control's position on the
//   same linear scale as their window control, 7-bit or 14-bit (a
//   controller 0-31 followed straight away by its partner 32-63); feedback
//   goes back in pairs to a controller that sent them.
// - Soft takeover: a control whose position disagrees with the value does
//   nothing until it reaches or crosses it, and a value changed elsewhere (a
//   scene, the remote control, the window) lets go of it again, so nothing
//   jumps.
// - A batch of events (what arrived since it was last taken in) writes each
//   continuous target once, with its last position; buttons act on every
//   press (a note-on, or a controller going from below 64 to 64 or more).
// All members are [main].
#pragma once

#include "audio/midi/midi_parser.h"
#include "model/midi_mapping.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class MixerModel;

class MidiControl : public QObject {
    Q_OBJECT
public:
    explicit MidiControl(MixerModel& model, QObject* parent = nullptr);

    // Scene targets load through this (the scene book lives beside the model).
    void setSceneLoader(std::function<void(const QString&)> load) { m_loadScene = std::move(load); }

    const MidiSettings& settings() const { return m_settings; }
    void setSettings(const MidiSettings& settings);
    void setControllers(const QStringList& names);

    // Binds `source` to `target`, replacing what either was bound to. False
    // (nothing changed) for a note on a fader or knob: a note has no position.
    bool map(const MidiSource& source, const MidiTarget& target);
    // Removes the target's mapping; false if it had none.
    bool clear(const MidiTarget& target);
    std::optional<MidiMapping> mappingFor(const MidiTarget& target) const;

    // The next control change or note received binds to `target`.
    void learn(const MidiTarget& target);
    void cancelLearning();
    const std::optional<MidiTarget>& learning() const { return m_learning; }

    // Everything received since the last batch, oldest first.
    void receive(const std::vector<midi::Event>& events);

    // MIDI messages carrying each mapped value that changed since it was last
    // sent or received; every value after resendAll().
    std::vector<uint8_t> feedback();
    void resendAll() { m_sent.clear(); }

Q_SIGNALS:
    void settingsChanged();
    void learningChanged();
    // Learning bound `mapping`; learningChanged follows.
    void learned(const MidiMapping& mapping);

private:
    struct Takeover {
        bool engaged = false;
        std::optional<float> lastIn;  // the control's previous position
        std::optional<float> written; // the value's position after our last write
    };

    std::optional<float> position(const MidiTarget& target) const; // 0…1; switches 0 or 1
    void write(const MidiTarget& target, float position);
    void press(const MidiTarget& target);
    const MidiMapping* find(const MidiSource& source) const;
    // The control's position; for the fine half of a pair, `coarse` is the
    // value of its partner just before.
    std::optional<float> controlPosition(const midi::Event& e, const MidiMapping& m, int coarse);
    // The controller has sent the fine half of this coarse controller.
    bool fourteenBit(const MidiSource& source) const;
    // A position as the source carries it: 7 bits, or 14 for a pair.
    uint16_t sendValue(const MidiSource& source, float position) const;

    MixerModel& m_model;
    std::function<void(const QString&)> m_loadScene;
    MidiSettings m_settings;
    std::optional<MidiTarget> m_learning;
    std::map<QString, Takeover> m_takeover; // by target text
    std::map<QString, uint16_t> m_sent;     // by target text: the value last sent or received
    bool m_fine[16][32] = {};               // a controller sent in pairs with its partner 32 higher
    uint8_t m_lastCc[16][128] = {};         // for buttons on controllers: press = rising past 63
};
