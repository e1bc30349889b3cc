#include "model/bus_model.h"

#include "model/assign.h"
#include "model/mixer_model.h"

#include <array>

BusModel::BusModel(int index, const std::optional<BusState>& state, QObject* parent)
    : QObject(parent), m_index(index) {
    if (!state) return;
    m_deviceUID = state->deviceUID;
    m_channelLeft = state->channelLeft;
    m_gainDb = state->gainDb;
    m_mute = state->mute;
    m_mono = state->mono;
}

QString BusModel::label(int index) {
    static const std::array<const char*, KR_BUSES> labels{"A1", "A2", "A3", "B1", "B2"};
    if (index < 0 || index >= KR_BUSES) return {};
    return QString::fromLatin1(labels[size_t(index)]);
}

BusState BusModel::state() const {
    return {m_deviceUID, m_channelLeft, m_gainDb, m_mute, m_mono};
}

void BusModel::assignState(const std::optional<BusState>& state) {
    const BusState s = state.value_or(BusState{});
    if (assign(m_deviceUID, s.deviceUID)) Q_EMIT deviceUIDChanged(m_deviceUID);
    if (assign(m_channelLeft, s.channelLeft)) Q_EMIT channelLeftChanged(m_channelLeft);
    if (assign(m_gainDb, s.gainDb)) Q_EMIT gainDbChanged(m_gainDb);
    if (assign(m_mute, s.mute)) Q_EMIT muteChanged(m_mute);
    if (assign(m_mono, s.mono)) Q_EMIT monoChanged(m_mono);
}

void BusModel::apply(kr_engine* engine) const {
    const auto i = uint32_t(m_index);
    kr_bus_set_gain_db(engine, i, m_gainDb);
    kr_bus_set_mute(engine, i, m_mute);
    kr_bus_set_mono(engine, i, m_mono);
}

void BusModel::pushAndSave() {
    MixerModel* o = owner.data();
    if (!o || o->restoring()) return;
    apply(o->engine());
    o->scheduleSave();
}

void BusModel::askRebuild() {
    if (MixerModel* o = owner.data()) o->routingChanged();
}

void BusModel::setDeviceUID(const std::optional<QString>& value) {
    if (!assign(m_deviceUID, value)) return;
    Q_EMIT deviceUIDChanged(m_deviceUID);
    askRebuild();
}

void BusModel::setDeviceMissing(bool value) {
    if (assign(m_deviceMissing, value)) Q_EMIT deviceMissingChanged(value);
}

void BusModel::setChannelLeft(int value) {
    if (!assign(m_channelLeft, value)) return;
    Q_EMIT channelLeftChanged(m_channelLeft);
    askRebuild();
}

void BusModel::setGainDb(float value) {
    if (assign(m_gainDb, value)) Q_EMIT gainDbChanged(m_gainDb);
    pushAndSave();
}

void BusModel::setMute(bool value) {
    if (assign(m_mute, value)) Q_EMIT muteChanged(m_mute);
    pushAndSave();
}

void BusModel::setMono(bool value) {
    if (assign(m_mono, value)) Q_EMIT monoChanged(m_mono);
    pushAndSave();
}
