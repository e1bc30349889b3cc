/*
 * Holds one output bus's settings and carries each edit to where it takes effect. The setters of
 * table parameters store the value through assign() and pass the outcome to settle(), which
 * announces a difference and then, by the row's effect, pushes to the engine, asks the owner for a
 * rebuild or schedules a save. assignState() bypasses that path, so its caller has to see to the
 * engine and the routing. Without an owner, values are still stored and announced but go no
 * further.
 */
#include "model/bus_model.h"

#include "model/assign.h"
#include "model/channel_choice.h"
#include "model/mixer_model.h"

using Param::Id;

BusModel::BusModel(int index, const std::optional<BusState>& state, QObject* parent)
    : QObject(parent), m_index(index) {
    if (!state) return;
    m_deviceUID = state->deviceUID;
    m_deviceHardware = state->deviceHardware;
    m_channelLeft = state->channelLeft;
    m_gainDb = state->gainDb;
    m_mute = state->mute;
    m_mono = state->mono;
    m_limiter = state->limiter;
    m_ceilingDb = state->ceilingDb;
}

QString BusModel::label(int index) {
    if (index < 0 || size_t(index) >= Param::kBuses.size()) return {};
    return QString::fromLatin1(Param::kBuses[size_t(index)].label);
}

bool BusModel::has(Param::Id id) const {
    const Param::Row& r = Param::row(id);
    return r.owner == Param::Owner::bus && Param::appliesTo(r, Param::busKind(m_index));
}

float BusModel::level(Param::Id id) const {
    // An id that is not a level reads as 0, the same as a gain of 0 dB.
    return id == Id::busGain ? m_gainDb : id == Id::busCeiling ? m_ceilingDb : 0;
}

bool BusModel::toggle(Param::Id id) const {
    switch (id) {
    case Id::busMute:
        return m_mute;
    case Id::busMono:
        return m_mono;
    case Id::busLimiter:
        return m_limiter;
    default:
        return false;
    }
}

BusState BusModel::state() const {
    // Filled by position, so the order must follow BusState's fields; swapping neighbours of one
    // type, such as mute and mono, would still compile.
    return {m_deviceUID, m_channelLeft,    m_gainDb,  m_mute,
            m_mono,      m_deviceHardware, m_limiter, m_ceilingDb};
}

void BusModel::assignState(const std::optional<BusState>& state) {
    // No saved bus means a reset to BusState's defaults, not keeping the current values. The
    // constructor relies on the member initialisers instead, so the two sets must agree.
    const BusState s = state.value_or(BusState{});
    // Has no signal of its own, so it is set before the first one: a handler of busDevice then
    // finds the hardware that goes with the new device. Fields further down still hold their old
    // values at that point.
    m_deviceHardware = s.deviceHardware;
    if (assign(m_deviceUID, s.deviceUID)) Q_EMIT changed(Id::busDevice);
    if (assign(m_channelLeft, s.channelLeft)) Q_EMIT changed(Id::busChannels);
    if (assign(m_gainDb, s.gainDb)) Q_EMIT changed(Id::busGain);
    if (assign(m_mute, s.mute)) Q_EMIT changed(Id::busMute);
    if (assign(m_mono, s.mono)) Q_EMIT changed(Id::busMono);
    if (assign(m_limiter, s.limiter)) Q_EMIT changed(Id::busLimiter);
    if (assign(m_ceilingDb, s.ceilingDb)) Q_EMIT changed(Id::busCeiling);
}

void BusModel::apply(kr_engine* engine) const {
    const auto i = uint32_t(m_index);
    for (const Param::Row& r : Param::rows()) {
        if (r.owner != Param::Owner::bus || r.effect != Param::Effect::engine) continue;
        switch (r.id) {
        case Id::busGain:
            kr_bus_set_gain_db(engine, i, m_gainDb);
            break;
        case Id::busMute:
            kr_bus_set_mute(engine, i, m_mute);
            break;
        case Id::busMono:
            kr_bus_set_mono(engine, i, m_mono);
            break;
        case Id::busLimiter: // the ceiling goes with it
            kr_bus_set_limiter(engine, i, m_limiter, m_ceilingDb);
            break;
        // An engine row without a case is skipped here, as the ceiling is, whose value travels
        // with the limiter call. A new engine parameter needs its own case to be heard.
        default:
            break;
        }
    }
}

uint32_t BusModel::latencyFrames() const {
    const MixerModel* o = owner.data();
    return o ? kr_bus_latency_frames(o->engine(), uint32_t(m_index)) : 0;
}

float BusModel::limiterReductionDb() const {
    const MixerModel* o = owner.data();
    return o ? kr_bus_get_limiter_reduction_db(o->engine(), uint32_t(m_index)) : 0;
}

void BusModel::settle(Param::Id id, bool differs) {
    if (differs) Q_EMIT changed(id);
    // Read after the signal, because a handler may have deleted the owner, which leaves the
    // QPointer null.
    MixerModel* o = owner.data();
    if (!o) return;
    switch (Param::row(id).effect) {
    case Param::Effect::engine:
        // During a restore the value is only stored and announced, with no push and no save.
        // Otherwise every engine value of the bus is written again, even when this one did not
        // differ.
        if (o->restoring()) return;
        apply(o->engine());
        o->scheduleSave();
        break;
    case Param::Effect::rebuild:
        if (differs) o->routingChanged();
        break;
    case Param::Effect::save:
        o->scheduleSave();
        break;
    }
}

void BusModel::setLevel(Param::Id id, float value) {
    // An id that matches neither line is ignored without a signal.
    if (id == Id::busGain) settle(id, assign(m_gainDb, value));
    if (id == Id::busCeiling) settle(id, assign(m_ceilingDb, value));
}

void BusModel::setToggle(Param::Id id, bool value) {
    if (id == Id::busMute) settle(id, assign(m_mute, value));
    if (id == Id::busMono) settle(id, assign(m_mono, value));
    if (id == Id::busLimiter) settle(id, assign(m_limiter, value));
}

void BusModel::setDeviceUID(const std::optional<QString>& value) {
    const bool differs = assign(m_deviceUID, value);
    // Cleared before settle(), so that neither the signal's handlers nor the rebuild pair the new
    // UID with the old port and serial. Choosing the same UID again keeps them.
    if (differs) m_deviceHardware = {}; // the old device's
    settle(Id::busDevice, differs);
}

void BusModel::setDeviceHardware(const DeviceHardware& value) {
    MixerModel* o = owner.data();
    if (assign(m_deviceHardware, value) && o && !o->restoring()) o->scheduleSave();
}

void BusModel::chooseDevice(const CA::AudioDeviceInfo& device) {
    setDeviceUID(device.uid);
    // Checked after the device is set, against the new device's channel count. When both values
    // change, the owner is asked for a rebuild twice.
    if (!OutputChannels::offered(m_channelLeft, device.outputChannels)) setChannelLeft(0);
}

void BusModel::setDeviceMissing(bool value) {
    // Passing presence, not a setting: it is absent from state() and skips settle(), so it causes
    // no save or rebuild.
    if (assign(m_deviceMissing, value)) Q_EMIT deviceMissingChanged(value);
}

void BusModel::setChannelLeft(int value) {
    settle(Id::busChannels, assign(m_channelLeft, value));
}
