/*
 * Keeps one strip's values and carries each edit to where it matters. A setter stores its value
 * with assign(), which tells whether it differed, and most setters hand that answer to settle(),
 * which announces the change and picks the follow-up from the parameter table: push and save,
 * rebuild, or save alone. assignState() takes in a whole record and only announces, so a restore
 * does not write the engine field by field. Levels and toggles sit in arrays indexed by table id.
 * Without an owner, values are still stored and announced, but nothing is pushed or saved.
 */
#include "model/strip_model.h"

#include "model/assign.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"

namespace {

using Param::Id;

// Only hardware strips have noise suppression; anything else reads as off.
Param::Denoise denoiseOf(StripModel::Kind kind, const StripState& s) {
    if (kind != StripModel::Kind::hardware || !s.denoise) return Param::Denoise::off;
    // The index found is cast straight to the enum, so the table's choices must stand in the
    // enum's order. A word the table does not list reads as off.
    const std::optional<int> choice =
        Param::choiceIndex(Param::row(Id::denoise), s.denoise->toStdString());
    return choice ? Param::Denoise(*choice) : Param::Denoise::off;
}

// A list of any other length is dropped whole, not padded: four entries that are all on become
// KR_BUSES entries that are all off.
QList<bool> routesOf(const StripState& s) {
    return s.routes.size() == KR_BUSES ? s.routes : QList<bool>(KR_BUSES, false);
}

} // namespace

// There is no range check: a negative index reads as hardware, and whatever is above 4 and not the
// player strip reads as loopback.
StripModel::Kind StripModel::kindOf(int index) {
    if (index <= 2) return Kind::hardware;
    if (index <= 4) return Kind::virtualInput;
    if (index == KR_PLAYER_STRIP) return Kind::player;
    return Kind::loopback;
}

// index and kind are stored without being compared. has() goes by the index, the denoise and loop
// source rules by the kind, so callers must pass a matching pair, as kindOf() gives.
StripModel::StripModel(int index, Kind kind, const StripState& s, QObject* parent)
    : QObject(parent), m_index(index), m_kind(kind), m_name(s.name), m_deviceUID(s.deviceUID),
      m_deviceHardware(s.deviceHardware), m_channelLeft(s.channelLeft),
      m_channelRight(s.channelRight), m_routes(routesOf(s)),
      m_loopSource(CA::LoopSource::parse(s.loopSource)), m_denoise(denoiseOf(kind, s)),
      m_duckBy(s.duckBy) {
    // Fills the slots of all strip rows, even those this strip lacks; the slots of other rows keep
    // 0 and false. A toggle absent from the record reads as off.
    for (const Param::Row& r : Param::rows()) {
        if (r.owner != Param::Owner::strip) continue;
        if (r.kind == Param::Kind::level) m_levels[size_t(r.id)] = s.level(r.id);
        if (r.kind == Param::Kind::toggle) m_toggles[size_t(r.id)] = s.toggle(r.id).value_or(false);
    }
}

bool StripModel::has(Param::Id id) const {
    const Param::Row& r = Param::row(id);
    return r.owner == Param::Owner::strip && Param::appliesTo(r, Param::stripKind(m_index));
}

float StripModel::level(Param::Id id) const {
    return m_levels[size_t(id)];
}

bool StripModel::toggle(Param::Id id) const {
    return m_toggles[size_t(id)];
}

StripState StripModel::state() const {
    StripState s;
    s.name = m_name;
    s.deviceUID = m_deviceUID;
    s.deviceHardware = m_deviceHardware;
    s.channelLeft = m_channelLeft;
    s.channelRight = m_channelRight;
    for (const Param::Row& r : Param::rows()) {
        // Rows this strip lacks are skipped, which leaves the record's own defaults in their
        // place.
        if (r.owner != Param::Owner::strip || !has(r.id)) continue;
        if (r.kind == Param::Kind::level) s.level(r.id) = level(r.id);
        if (r.kind == Param::Kind::toggle) s.setToggle(r.id, toggle(r.id));
    }
    s.routes = m_routes;
    s.duckBy = m_duckBy;
    if (m_kind == Kind::loopback) s.loopSource = m_loopSource.text();
    // Off is written as no word at all, which denoiseOf() reads back as off.
    if (m_kind == Kind::hardware && m_denoise != Param::Denoise::off)
        s.denoise = QString::fromLatin1(Param::kDenoiseWords[size_t(m_denoise)]);
    return s;
}

void StripModel::assignState(const StripState& s) {
    if (assign(m_name, s.name)) Q_EMIT changed(Id::name);
    // Replaced before the device is announced, so that a listener to that signal already finds the
    // new port and serial. It has no signal of its own.
    m_deviceHardware = s.deviceHardware;
    if (assign(m_deviceUID, s.deviceUID)) Q_EMIT changed(Id::device);
    const bool left = assign(m_channelLeft, s.channelLeft);
    // assign() must stand first: with left in front, a changed left channel would short-circuit
    // the test and the right one would not be stored.
    if (assign(m_channelRight, s.channelRight) || left) Q_EMIT changed(Id::channels);
    for (const Param::Row& r : Param::rows()) {
        if (r.owner != Param::Owner::strip) continue;
        const size_t i = size_t(r.id);
        if (r.kind == Param::Kind::level && assign(m_levels[i], s.level(r.id)))
            Q_EMIT changed(r.id);
        if (r.kind == Param::Kind::toggle && assign(m_toggles[i], s.toggle(r.id).value_or(false)))
            Q_EMIT changed(r.id);
    }
    if (assign(m_routes, routesOf(s))) Q_EMIT changed(Id::routes);
    if (assign(m_loopSource, CA::LoopSource::parse(s.loopSource))) Q_EMIT changed(Id::loopSource);
    if (assign(m_denoise, denoiseOf(m_kind, s))) Q_EMIT changed(Id::denoise);
    if (assign(m_duckBy, s.duckBy)) Q_EMIT changed(Id::duckBy);
}

void StripModel::apply(kr_engine* engine) const {
    const auto i = uint32_t(m_index);
    for (const Param::Row& r : Param::rows()) {
        if (r.owner != Param::Owner::strip || r.effect != Param::Effect::engine) continue;
        switch (r.id) {
        case Id::gain:
            kr_strip_set_gain_db(engine, i, gainDb());
            break;
        case Id::pan:
            kr_strip_set_pan(engine, i, pan());
            break;
        case Id::eqLow:
        case Id::eqMid:
        case Id::eqHigh:
            // The engine takes the three bands in one call, so whichever of these rows comes up
            // sends them all.
            kr_strip_set_eq(engine, i, eqLow(), eqMid(), eqHigh());
            break;
        case Id::comp:
            kr_strip_set_comp(engine, i, comp());
            break;
        case Id::gate:
            kr_strip_set_gate(engine, i, gate());
            break;
        case Id::mute:
            kr_strip_set_mute(engine, i, mute());
            break;
        case Id::solo:
            kr_strip_set_solo(engine, i, solo());
            break;
        case Id::mono:
            kr_strip_set_mono(engine, i, mono());
            break;
        case Id::routes:
            // Buses that are off are written too, so that a route switched off is taken back in
            // the engine. A bus past the end of the list counts as off.
            for (int b = 0; b < KR_BUSES; ++b)
                kr_strip_set_route(engine, i, uint32_t(b), b < m_routes.size() && m_routes[b]);
            break;
        case Id::duckBy:
            // No key is passed to the engine as -1, since 0 is a real strip.
            kr_strip_set_duck_by(engine, i, m_duckBy.value_or(-1));
            break;
        case Id::duckDb:
            kr_strip_set_duck_db(engine, i, duckDb());
            break;
        case Id::duckThresholdDb:
            kr_strip_set_duck_threshold_db(engine, i, duckThresholdDb());
            break;
        default: // the noise suppressor sits ahead of the engine: applyDenoise
            break;
        }
    }
}

void StripModel::applyDenoise(denoise::DenoiseStage& stage) const {
    if (m_kind != Kind::hardware) return;
    // Translated name by name, so the two enums need not share an order.
    stage.setStrength(m_index, m_denoise == Param::Denoise::strong ? denoise::Strength::strong
                               : m_denoise == Param::Denoise::mild ? denoise::Strength::mild
                                                                   : denoise::Strength::off);
}

void StripModel::toggleRoute(int bus) {
    if (bus < 0 || bus >= m_routes.size()) return;
    m_routes[bus] = !m_routes[bus];
    settle(Id::routes, true);
}

// Listeners hear of the change before the owner acts on it. Engine and save rows go on even when
// the value is the same; a rebuild needs a difference. Setting the same gain again still pushes
// and schedules a save, but setting the same device again asks for nothing.
void StripModel::settle(Param::Id id, bool differs) {
    if (differs) Q_EMIT changed(id);
    MixerModel* o = owner.data();
    switch (Param::row(id).effect) {
    case Param::Effect::engine:
        pushAndSave();
        break;
    case Param::Effect::rebuild:
        if (differs && o) o->routingChanged();
        break;
    case Param::Effect::save:
        if (o) o->scheduleSave();
        break;
    }
}

void StripModel::pushAndSave() {
    MixerModel* o = owner.data();
    // While the owner restores, an edit stays in the model; pushing here would send the engine a
    // half-restored mixer.
    if (!o || o->restoring()) return;
    apply(o->engine());
    applyDenoise(o->denoiseStage());
    o->scheduleSave();
}

void StripModel::setLevel(Param::Id id, float value) {
    const Param::Row& r = Param::row(id);
    if (r.owner != Param::Owner::strip || r.kind != Param::Kind::level) return;
    settle(id, assign(m_levels[size_t(id)], value));
}

void StripModel::setToggle(Param::Id id, bool value) {
    const Param::Row& r = Param::row(id);
    if (r.owner != Param::Owner::strip || r.kind != Param::Kind::toggle || !has(id)) return;
    const bool differs = assign(m_toggles[size_t(id)], value);
    // Muting the original would silence the captured sound altogether unless
    // the mix plays it on A1.
    if (id == Id::muteOriginal && differs && value && !m_routes.isEmpty() && !m_routes[0]) {
        // Announced directly, not through settle(), because the routes step below pushes and saves
        // for both. With A1 off, switching the mute on gives changed(muteOriginal), then route 0
        // on, then changed(routes). Switching the mute off later leaves A1 routed.
        Q_EMIT changed(id);
        m_routes[0] = true;
        settle(Id::routes, true);
        // For routes settle() only pushes and saves, so the rebuild is asked for here, once the
        // mute and the route are both in place.
        if (MixerModel* o = owner.data()) o->routingChanged();
        return;
    }
    settle(id, differs);
}

void StripModel::setName(const QString& value) {
    settle(Id::name, assign(m_name, value));
}

void StripModel::setDeviceUID(const std::optional<QString>& value) {
    // The old port and serial are cleared before settle() runs, so neither a listener nor a
    // rebuild sees them paired with the new UID.
    const bool differs = assign(m_deviceUID, value);
    if (differs) m_deviceHardware = {}; // the old device's
    settle(Id::device, differs);
}

void StripModel::setDeviceHardware(const DeviceHardware& value) {
    MixerModel* o = owner.data();
    // assign() comes first in the test so that the value is stored even without an owner or during
    // a restore; only the save depends on those.
    if (assign(m_deviceHardware, value) && o && !o->restoring()) o->scheduleSave();
}

void StripModel::chooseDevice(const CA::AudioDeviceInfo& device) {
    const int n = device.inputChannels;
    setDeviceUID(device.uid);
    // The left channel is settled first, because the right channel's test below reads it. On a
    // device with 2 inputs, 4/5 becomes 0/1, and 1/5 also becomes 0/1. With no inputs the left
    // goes to 0.
    if (m_channelLeft >= n) setChannelLeft(0);
    if (n > 1) {
        if (m_channelRight && *m_channelRight >= n) {
            // Moving the right channel onto a left channel that is already 1
            // would make a "pair" of one channel; take the first pair then.
            if (m_channelLeft == 1) setChannelLeft(0);
            setChannelRight(1);
        }
    } else {
        setChannelRight(std::nullopt);
    }
}

// This flag has its own signal and bypasses settle(): it is not part of state(), so there is
// nothing to save.
void StripModel::setDeviceMissing(bool value) {
    if (assign(m_deviceMissing, value)) Q_EMIT deviceMissingChanged(value);
}

void StripModel::setChannelLeft(int value) {
    settle(Id::channels, assign(m_channelLeft, value));
}

void StripModel::setChannelRight(std::optional<int> value) {
    settle(Id::channels, assign(m_channelRight, value));
}

void StripModel::setChannels(int left, std::optional<int> right) {
    // Left is stored before anything is announced. Going from 0/1 to 2/3 through the two single
    // setters would announce 2/1 on the way.
    const bool differs = assign(m_channelLeft, left);
    settle(Id::channels, assign(m_channelRight, right) || differs);
}

void StripModel::setLoopSource(const CA::LoopSource& value) {
    settle(Id::loopSource, assign(m_loopSource, value));
}

void StripModel::setRoutes(const QList<bool>& value) {
    // Stored at the length given, unlike a list from a record; apply() and toggleRoute() both
    // allow for a short one.
    settle(Id::routes, assign(m_routes, value));
}

QString StripModel::duckByFault(std::optional<int> key) const {
    if (!key) return {};
    if (*key == m_index) return QStringLiteral("Egy sáv nem halkíthatja saját magát.");
    if (*key < 0 || *key >= KR_STRIPS) return QStringLiteral("Nincs ilyen sáv.");
    const MixerModel* o = owner.data();
    // Without an owner the other strips' keys are unknown, so a loop cannot be looked for and the
    // key is allowed.
    if (!o) return {};
    std::array<int, KR_STRIPS> keys;
    // -1 means no key, also for strips the owner does not list. If strip 2 is already lowered by
    // 1, keys[2] is 1, and asking for key 2 on strip 1 would close the loop 1, 2, 1.
    keys.fill(-1);
    const QList<StripModel*>& strips = o->strips();
    for (const StripModel* s : strips)
        if (s && s->index() >= 0 && s->index() < KR_STRIPS)
            keys[size_t(s->index())] = s->duckBy().value_or(-1);
    if (!MixerLimits::duckLoop(keys, m_index, *key)) return {};
    // A strip beyond the owner's list has no name to show, so its number is given counting from
    // one: key 3 reads as 4.
    const QString other = *key < strips.size() ? strips[*key]->name() : QString::number(*key + 1);
    return QStringLiteral("Körbe érne a halkítás: a(z) %1 sávot már ez a sáv halkítja (közvetlenül "
                          "vagy más sávon át).")
        .arg(other);
}

bool StripModel::setDuckBy(std::optional<int> key) {
    if (!duckByFault(key).isEmpty()) return false;
    // Choosing the key already set also succeeds: it is pushed and saved again, without a signal.
    settle(Id::duckBy, assign(m_duckBy, key));
    return true;
}

void StripModel::setDenoise(Param::Denoise value) {
    if (m_kind != Kind::hardware) return;
    settle(Id::denoise, assign(m_denoise, value));
}
