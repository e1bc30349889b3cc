#include "model/strip_model.h"

#include "model/assign.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"

namespace {

// Only hardware strips have noise suppression; anything else reads as off.
QString denoiseOf(StripModel::Kind kind, const StripState& s) {
    return kind == StripModel::Kind::hardware && s.denoise &&
                   MixerLimits::validDenoiseText(*s.denoise)
               ? *s.denoise
               : QStringLiteral("off");
}

} // namespace

StripModel::Kind StripModel::kindOf(int index) {
    if (index <= 2) return Kind::hardware;
    if (index <= 4) return Kind::virtualInput;
    if (index == KR_PLAYER_STRIP) return Kind::player;
    return Kind::loopback;
}

StripModel::StripModel(int index, Kind kind, const StripState& s, QObject* parent)
    : QObject(parent), m_index(index), m_kind(kind), m_name(s.name), m_deviceUID(s.deviceUID),
      m_channelLeft(s.channelLeft), m_channelRight(s.channelRight), m_gainDb(s.gainDb),
      m_pan(s.pan), m_eqLow(s.eqLow), m_eqMid(s.eqMid), m_eqHigh(s.eqHigh), m_comp(s.comp),
      m_gate(s.gate), m_mute(s.mute), m_solo(s.solo), m_mono(s.mono),
      m_routes(s.routes.size() == KR_BUSES ? s.routes : QList<bool>(KR_BUSES, false)),
      m_loopSource(CA::LoopSource::parse(s.loopSource)),
      m_muteOriginal(s.muteOriginal.value_or(false)), m_denoise(denoiseOf(kind, s)) {}

StripState StripModel::state() const {
    StripState s;
    s.name = m_name;
    s.deviceUID = m_deviceUID;
    s.channelLeft = m_channelLeft;
    s.channelRight = m_channelRight;
    s.gainDb = m_gainDb;
    s.pan = m_pan;
    s.eqLow = m_eqLow;
    s.eqMid = m_eqMid;
    s.eqHigh = m_eqHigh;
    s.comp = m_comp;
    s.gate = m_gate;
    s.mute = m_mute;
    s.solo = m_solo;
    s.mono = m_mono;
    s.routes = m_routes;
    if (m_kind == Kind::loopback) {
        s.loopSource = m_loopSource.text();
        s.muteOriginal = m_muteOriginal;
    }
    if (m_kind == Kind::hardware && m_denoise != QLatin1String("off")) s.denoise = m_denoise;
    return s;
}

void StripModel::assignState(const StripState& s) {
    if (assign(m_name, s.name)) Q_EMIT nameChanged(m_name);
    if (assign(m_deviceUID, s.deviceUID)) Q_EMIT deviceUIDChanged(m_deviceUID);
    if (assign(m_channelLeft, s.channelLeft)) Q_EMIT channelLeftChanged(m_channelLeft);
    if (assign(m_channelRight, s.channelRight)) Q_EMIT channelRightChanged(m_channelRight);
    if (assign(m_gainDb, s.gainDb)) Q_EMIT gainDbChanged(m_gainDb);
    if (assign(m_pan, s.pan)) Q_EMIT panChanged(m_pan);
    if (assign(m_eqLow, s.eqLow)) Q_EMIT eqLowChanged(m_eqLow);
    if (assign(m_eqMid, s.eqMid)) Q_EMIT eqMidChanged(m_eqMid);
    if (assign(m_eqHigh, s.eqHigh)) Q_EMIT eqHighChanged(m_eqHigh);
    if (assign(m_comp, s.comp)) Q_EMIT compChanged(m_comp);
    if (assign(m_gate, s.gate)) Q_EMIT gateChanged(m_gate);
    if (assign(m_mute, s.mute)) Q_EMIT muteChanged(m_mute);
    if (assign(m_solo, s.solo)) Q_EMIT soloChanged(m_solo);
    if (assign(m_mono, s.mono)) Q_EMIT monoChanged(m_mono);
    const QList<bool> routes =
        s.routes.size() == KR_BUSES ? s.routes : QList<bool>(KR_BUSES, false);
    if (assign(m_routes, routes)) Q_EMIT routesChanged(m_routes);
    if (assign(m_loopSource, CA::LoopSource::parse(s.loopSource)))
        Q_EMIT loopSourceChanged(m_loopSource);
    if (assign(m_muteOriginal, s.muteOriginal.value_or(false)))
        Q_EMIT muteOriginalChanged(m_muteOriginal);
    if (assign(m_denoise, denoiseOf(m_kind, s))) Q_EMIT denoiseChanged(m_denoise);
}

void StripModel::apply(kr_engine* engine) const {
    const auto i = uint32_t(m_index);
    kr_strip_set_gain_db(engine, i, m_gainDb);
    kr_strip_set_pan(engine, i, m_pan);
    kr_strip_set_eq(engine, i, m_eqLow, m_eqMid, m_eqHigh);
    kr_strip_set_comp(engine, i, m_comp);
    kr_strip_set_gate(engine, i, m_gate);
    kr_strip_set_mute(engine, i, m_mute);
    kr_strip_set_solo(engine, i, m_solo);
    kr_strip_set_mono(engine, i, m_mono);
    for (int b = 0; b < KR_BUSES; ++b)
        kr_strip_set_route(engine, i, uint32_t(b), b < m_routes.size() && m_routes[b]);
}

void StripModel::applyDenoise(denoise::DenoiseStage& stage) const {
    if (m_kind != Kind::hardware) return;
    stage.setStrength(m_index, m_denoise == QLatin1String("strong") ? denoise::Strength::strong
                               : m_denoise == QLatin1String("mild") ? denoise::Strength::mild
                                                                    : denoise::Strength::off);
}

void StripModel::toggleRoute(int bus) {
    if (bus < 0 || bus >= m_routes.size()) return;
    m_routes[bus] = !m_routes[bus];
    Q_EMIT routesChanged(m_routes);
    pushAndSave();
}

void StripModel::pushAndSave() {
    MixerModel* o = owner.data();
    if (!o || o->restoring()) return;
    apply(o->engine());
    applyDenoise(o->denoiseStage());
    o->scheduleSave();
}

void StripModel::askRebuild() {
    if (MixerModel* o = owner.data()) o->routingChanged();
}

void StripModel::setName(const QString& value) {
    if (assign(m_name, value)) Q_EMIT nameChanged(m_name);
    if (MixerModel* o = owner.data()) o->scheduleSave();
}

void StripModel::setDeviceUID(const std::optional<QString>& value) {
    if (!assign(m_deviceUID, value)) return;
    Q_EMIT deviceUIDChanged(m_deviceUID);
    askRebuild();
}

void StripModel::setDeviceMissing(bool value) {
    if (assign(m_deviceMissing, value)) Q_EMIT deviceMissingChanged(value);
}

void StripModel::setChannelLeft(int value) {
    if (!assign(m_channelLeft, value)) return;
    Q_EMIT channelLeftChanged(m_channelLeft);
    askRebuild();
}

void StripModel::setChannelRight(std::optional<int> value) {
    if (!assign(m_channelRight, value)) return;
    Q_EMIT channelRightChanged(m_channelRight);
    askRebuild();
}

void StripModel::setLoopSource(const CA::LoopSource& value) {
    if (!assign(m_loopSource, value)) return;
    Q_EMIT loopSourceChanged(m_loopSource);
    askRebuild();
}

void StripModel::setMuteOriginal(bool value) {
    if (!assign(m_muteOriginal, value)) return;
    Q_EMIT muteOriginalChanged(m_muteOriginal);
    // Muting the original would silence the captured sound altogether unless
    // the mix plays it on A1.
    if (m_muteOriginal && !m_routes.isEmpty() && !m_routes[0]) {
        m_routes[0] = true;
        Q_EMIT routesChanged(m_routes);
        pushAndSave();
    }
    askRebuild();
}

void StripModel::setGainDb(float value) {
    if (assign(m_gainDb, value)) Q_EMIT gainDbChanged(m_gainDb);
    pushAndSave();
}

void StripModel::setPan(float value) {
    if (assign(m_pan, value)) Q_EMIT panChanged(m_pan);
    pushAndSave();
}

void StripModel::setEqLow(float value) {
    if (assign(m_eqLow, value)) Q_EMIT eqLowChanged(m_eqLow);
    pushAndSave();
}

void StripModel::setEqMid(float value) {
    if (assign(m_eqMid, value)) Q_EMIT eqMidChanged(m_eqMid);
    pushAndSave();
}

void StripModel::setEqHigh(float value) {
    if (assign(m_eqHigh, value)) Q_EMIT eqHighChanged(m_eqHigh);
    pushAndSave();
}

void StripModel::setComp(float value) {
    if (assign(m_comp, value)) Q_EMIT compChanged(m_comp);
    pushAndSave();
}

void StripModel::setGate(float value) {
    if (assign(m_gate, value)) Q_EMIT gateChanged(m_gate);
    pushAndSave();
}

void StripModel::setMute(bool value) {
    if (assign(m_mute, value)) Q_EMIT muteChanged(m_mute);
    pushAndSave();
}

void StripModel::setSolo(bool value) {
    if (assign(m_solo, value)) Q_EMIT soloChanged(m_solo);
    pushAndSave();
}

void StripModel::setMono(bool value) {
    if (assign(m_mono, value)) Q_EMIT monoChanged(m_mono);
    pushAndSave();
}

void StripModel::setRoutes(const QList<bool>& value) {
    if (assign(m_routes, value)) Q_EMIT routesChanged(m_routes);
    pushAndSave();
}

void StripModel::setDenoise(const QString& value) {
    if (m_kind != Kind::hardware || !MixerLimits::validDenoiseText(value)) return;
    if (assign(m_denoise, value)) Q_EMIT denoiseChanged(m_denoise);
    pushAndSave();
}
