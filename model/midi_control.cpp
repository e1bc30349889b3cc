/*
 * Lets MIDI controls drive the mixer and reports the mixer's values back to them. receive() finds
 * each event's mapping, presses buttons at once and gathers fader positions, which it writes when
 * the batch ends. A fader takes effect only after it has met the current value, so the mixer does
 * not jump to wherever the hardware stands. feedback() returns messages for values that differ
 * from those last sent. m_takeover and m_sent are keyed by target text and must be dropped when a
 * target gets another control.
 */
#include "model/midi_control.h"

#include "model/bus_model.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"

#include <algorithm>
#include <cmath>

namespace {

using Scope = MidiTarget::Scope;

constexpr float kNear = 1.5f / 127; // a control this close to the value picks it up
constexpr float kMoved = 0.5f / 127;

} // namespace

namespace {

// The strip or bus the target names, and its table row; none where the
// target is no value of one.
struct Value {
    StripModel* strip = nullptr;
    BusModel* bus = nullptr;
    const Param::Row* row = nullptr;

    // Gives levels as 0-1 along the row's range and toggles as 0 or 1. It needs a row and a strip
    // or bus, which valueOf() makes sure of.
    std::optional<float> position() const {
        if (row->kind == Param::Kind::level)
            return row->range.position(strip ? strip->level(row->id) : bus->level(row->id));
        return (strip ? strip->toggle(row->id) : bus->toggle(row->id)) ? 1.0f : 0.0f;
    }
    void setLevel(float position) const {
        const float v = row->range.at(position);
        strip ? strip->setLevel(row->id, v) : bus->setLevel(row->id, v);
    }
    void flip() const {
        strip ? strip->setToggle(row->id, !strip->toggle(row->id))
              : bus->setToggle(row->id, !bus->toggle(row->id));
    }
};

std::optional<Value> valueOf(const MixerModel& model, const MidiTarget& target) {
    const Param::Row* row = target.row();
    if (!row) return std::nullopt;
    Value v{nullptr, nullptr, row};
    if (target.scope == MidiTarget::Scope::bus)
        v.bus = model.buses().value(target.index);
    else
        v.strip = model.strips().value(target.scope == MidiTarget::Scope::player ? KR_PLAYER_STRIP
                                                                                 : target.index);
    // An index past the end gives a null pointer from value(), so a mapping to a strip or bus that
    // does not exist ends here as no value.
    if (!v.strip && !v.bus) return std::nullopt;
    return v;
}

} // namespace

MidiControl::MidiControl(MixerModel& model, QObject* parent) : QObject(parent), m_model(model) {}

void MidiControl::setSettings(const MidiSettings& settings) {
    if (m_settings == settings) return;
    m_settings = settings;
    // With new mappings, every fader has to meet its value again and feedback() sends every
    // position anew.
    m_takeover.clear();
    m_sent.clear();
    Q_EMIT settingsChanged();
}

void MidiControl::setControllers(const QStringList& names) {
    // Only the names change here, so faders already picked up stay so.
    if (m_settings.controllers == names) return;
    m_settings.controllers = names;
    Q_EMIT settingsChanged();
}

bool MidiControl::map(const MidiSource& source, const MidiTarget& target) {
    // A note carries no position, so it cannot drive a continuous target.
    if (source.kind == MidiSource::Kind::note && target.continuous()) return false;
    auto& all = m_settings.mappings;
    // Both sides are kept unique. With control 7 on A and control 8 on B, mapping 7 to B removes
    // both old entries and leaves one.
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [&](const MidiMapping& m) { return m.source == source || m.target == target; }),
              all.end());
    all.push_back({source, target});
    // The new control stands somewhere else, so it must meet the value itself and be sent the
    // current position.
    m_takeover.erase(target.text());
    m_sent.erase(target.text());
    Q_EMIT settingsChanged();
    return true;
}

bool MidiControl::clear(const MidiTarget& target) {
    auto& all = m_settings.mappings;
    const auto end = std::remove_if(all.begin(), all.end(),
                                    [&](const MidiMapping& m) { return m.target == target; });
    // With no mapping to remove, settingsChanged is not emitted.
    if (end == all.end()) return false;
    all.erase(end, all.end());
    Q_EMIT settingsChanged();
    return true;
}

std::optional<MidiMapping> MidiControl::mappingFor(const MidiTarget& target) const {
    for (const MidiMapping& m : m_settings.mappings)
        if (m.target == target) return m;
    return std::nullopt;
}

void MidiControl::learn(const MidiTarget& target) {
    // A second call replaces the target that is still waiting.
    m_learning = target;
    Q_EMIT learningChanged();
}

void MidiControl::cancelLearning() {
    if (!m_learning) return;
    m_learning.reset();
    Q_EMIT learningChanged();
}

// The pointer leads into m_settings.mappings and holds only until that list changes.
const MidiMapping* MidiControl::find(const MidiSource& source) const {
    for (const MidiMapping& m : m_settings.mappings)
        if (m.source == source) return &m;
    return nullptr;
}

std::optional<float> MidiControl::controlPosition(const midi::Event& e, const MidiMapping& m,
                                                  int coarse) {
    if (e.kind != midi::Event::Kind::controlChange) return std::nullopt;
    // The mapped controller itself gives the coarse position; its fine half, if one follows,
    // replaces it with a more exact one.
    if (m.source.number == e.number) return float(e.value) / 127.0f;
    // The fine half of a 14-bit pair, right after the coarse value it refines.
    m_fine[e.channel][e.number - 32] = true;
    // Coarse 64 and fine 32 make 64 * 128 + 32 = 8224, or about 0.502 of the full 16383.
    return float((coarse << 7) | e.value) / 16383.0f;
}

void MidiControl::receive(const std::vector<midi::Event>& events) {
    struct Pending {
        const MidiMapping* mapping;
        float position;
    };
    std::map<QString, Pending> pending; // by target text: the last engaged position
    std::map<QString, bool> checked;    // moved-elsewhere checked in this batch
    // A controller 32-63 is the fine half of a pair only straight after its
    // partner 0-31 on the same channel; otherwise (a button on many desks)
    // it is a control of its own.
    int lastCc[16], lastValue[16];
    // No partner is known at the start of a batch, so a fine half is joined only to a coarse value
    // from the same call. Channels index these arrays directly and must be 0-15.
    std::fill(std::begin(lastCc), std::end(lastCc), -1);
    for (const midi::Event& e : events) {
        const bool note = e.kind != midi::Event::Kind::controlChange;
        const MidiSource source{note ? MidiSource::Kind::note : MidiSource::Kind::cc, e.channel,
                                e.number};
        const bool fineHalf =
            !note && e.number >= 32 && e.number < 64 && lastCc[e.channel] == int(e.number) - 32;
        const int coarse = fineHalf ? lastValue[e.channel] : -1;
        if (!note) {
            lastCc[e.channel] = e.number;
            lastValue[e.channel] = e.value;
        }
        if (m_learning) {
            // Letting go of a key must not be learned; a note-on with velocity 0 is a release too.
            if (e.kind == midi::Event::Kind::noteOff ||
                (e.kind == midi::Event::Kind::noteOn && e.value == 0))
                continue;
            if (fineHalf) continue; // not a control of its own
            // A copy, because m_learning is reset before the target goes out with the signal.
            const MidiTarget target = *m_learning;
            // When map() refuses a note for a continuous target, learning stays on and waits for
            // another control.
            if (map(source, target)) {
                m_learning.reset();
                Q_EMIT learned({source, target});
                Q_EMIT learningChanged();
            }
            // Remembered so that a button still held when learning ends does not count as a fresh
            // press.
            if (!note) m_lastCc[e.channel][e.number] = e.value;
            continue;
        }
        const MidiMapping* m = find(source);
        // A mapping of the controller's own number wins over its role as a fine half. The partner
        // is used only for continuous targets, so a fine value cannot press a button.
        if (!m && fineHalf) {
            const MidiMapping* partner =
                find({MidiSource::Kind::cc, e.channel, int(e.number) - 32});
            if (partner && partner->target.continuous()) m = partner;
        }
        if (!note) {
            const uint8_t before = m_lastCc[e.channel][e.number];
            m_lastCc[e.channel][e.number] = e.value;
            if (m && !m->target.continuous()) {
                // Only the step from below 64 to 64 or more is a press: after 0, the values 100,
                // 127, 0 press once, at 100.
                if (e.value >= 64 && before < 64) press(m->target);
                continue;
            }
        }
        if (!m) continue;
        if (note) {
            if (e.kind == midi::Event::Kind::noteOn && e.value > 0 && !m->target.continuous())
                press(m->target);
            continue;
        }
        const std::optional<float> in = controlPosition(e, *m, coarse);
        const std::optional<float> now = position(m->target);
        if (!in || !now) continue;
        const QString key = m->target.text();
        Takeover& t = m_takeover[key];
        // Checked once per batch, since t.written is renewed only at the end. A second check would
        // compare with the old value again and undo a pickup made in between.
        if (!checked[key]) {
            checked[key] = true;
            // If 0.50 was written and the mixer now stands at 0.55, something else moved it, and
            // the fader has to meet the value again.
            if (t.written && std::fabs(*now - *t.written) > kMoved) t.engaged = false;
        }
        // Passing the value counts as well as coming near it. A fast fader going from 0.2 to 0.8
        // past 0.5 gives -0.3 * 0.3, which is negative, so it engages.
        if (!t.engaged && (std::fabs(*in - *now) <= kNear ||
                           (t.lastIn && (*t.lastIn - *now) * (*in - *now) <= 0)))
            t.engaged = true;
        t.lastIn = *in;
        // Later positions overwrite earlier ones, so a quick sweep within one batch becomes a
        // single write.
        if (t.engaged) pending[key] = {m, *in};
    }
    for (const auto& [key, p] : pending) {
        write(p.mapping->target, p.position);
        Takeover& t = m_takeover[key];
        // Read back from the model rather than copied from p.position, so a value the model rounds
        // or limits is not taken for a move made elsewhere.
        t.written = position(p.mapping->target);
        // What the controller itself sent is not echoed back to it.
        m_sent[key] = sendValue(p.mapping->source, p.position);
    }
}

std::optional<float> MidiControl::position(const MidiTarget& target) const {
    // Table values are answered first; the switch handles targets without one, such as routes,
    // transport and recording.
    if (const std::optional<Value> v = valueOf(m_model, target)) return v->position();
    switch (target.scope) {
    case Scope::strip: {
        const StripModel* s = m_model.strips().value(target.index);
        const int bus = target.routeBus();
        if (!s || bus < 0) return std::nullopt;
        return s->routes().value(bus) ? 1.0f : 0.0f;
    }
    case Scope::player:
        if (target.parameter == QLatin1String("play"))
            return m_model.playerState() == TapePlayer::State::playing ? 1.0f : 0.0f;
        return std::nullopt; // stop: a button with no state
    case Scope::record:
        return m_model.isRecording() ? 1.0f : 0.0f;
    case Scope::bus:
    case Scope::scene:
        return std::nullopt;
    }
    return std::nullopt;
}

void MidiControl::write(const MidiTarget& target, float pos) {
    const std::optional<Value> v = valueOf(m_model, target);
    // Toggles are left out here; they change only through press().
    if (v && v->row->kind == Param::Kind::level) v->setLevel(pos);
}

void MidiControl::press(const MidiTarget& target) {
    if (const std::optional<Value> v = valueOf(m_model, target)) {
        // A level has no meaning for a button, so pressing one does nothing.
        if (v->row->kind == Param::Kind::toggle) v->flip();
        return;
    }
    switch (target.scope) {
    case Scope::strip:
        if (StripModel* s = m_model.strips().value(target.index)) s->toggleRoute(target.routeBus());
        return;
    case Scope::bus:
        return;
    case Scope::player:
        if (target.parameter == QLatin1String("stop"))
            m_model.stopPlayer();
        else if (target.parameter == QLatin1String("play"))
            m_model.playerState() == TapePlayer::State::playing ? m_model.pausePlayer()
                                                                : m_model.playPlayer();
        return;
    case Scope::record:
        m_model.isRecording() ? m_model.stopRecording() : m_model.startRecording();
        return;
    case Scope::scene:
        if (m_loadScene) m_loadScene(target.scene);
        return;
    }
}

bool MidiControl::fourteenBit(const MidiSource& source) const {
    // Only controllers 0-31 can be the coarse half, and only one whose fine half has arrived
    // counts as a pair.
    return source.kind == MidiSource::Kind::cc && source.number < 32 &&
           m_fine[source.channel][source.number];
}

uint16_t MidiControl::sendValue(const MidiSource& source, float pos) const {
    // Position 0.5 becomes 64 in 7 bits (63.5 rounded up) and 8192 in 14 bits, which feedback()
    // splits into coarse 64 and fine 0.
    return uint16_t(std::lround(std::clamp(pos, 0.0f, 1.0f) * (fourteenBit(source) ? 16383 : 127)));
}

std::vector<uint8_t> MidiControl::feedback() {
    std::vector<uint8_t> out;
    for (const MidiMapping& m : m_settings.mappings) {
        const std::optional<float> pos = position(m.target);
        if (!pos) continue;
        const uint16_t value = sendValue(m.source, *pos);
        const QString key = m.target.text();
        const auto sent = m_sent.find(key);
        if (sent != m_sent.end() && sent->second == value) continue;
        // Recorded as sent at this point, so the caller has to send all the returned bytes: a
        // dropped message is not repeated until the value changes.
        m_sent[key] = value;
        // The low four bits carry the channel: a controller on channel index 2 gets 0xB2. For a
        // mapped note, value 0 is a note-on with velocity 0, which MIDI treats as note-off.
        const auto status =
            uint8_t((m.source.kind == MidiSource::Kind::cc ? 0xB0 : 0x90) | m.source.channel);
        const auto number = uint8_t(m.source.number);
        if (fourteenBit(m.source))
            // A controller that sends pairs takes them back: coarse, then fine.
            out.insert(out.end(), {status, number, uint8_t(value >> 7), status,
                                   uint8_t(number + 32), uint8_t(value & 0x7f)});
        else
            out.insert(out.end(), {status, number, uint8_t(value)});
    }
    return out;
}
