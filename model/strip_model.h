// One mixer strip as the user edits it, its values by the parameter table's
// ids. What a change does is the row's effect: a sound value is pushed into
// the engine at once and saved later, a change of what feeds the strip asks
// the owner for a rebuild, the name is only saved. changed() fires only when
// a value differs (a NaN always differs); pushing and saving follow every
// assignment. All members are [main].
#pragma once

#include "audio/ca/types.h"
#include "audio/denoise/denoise_stage.h"
#include "engine/kr_engine.h"
#include "model/mixer_state.h"
#include "model/parameters.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <optional>

class MixerModel;

class StripModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    // A device is chosen but the audio system does not offer it now.
    Q_PROPERTY(bool deviceMissing READ deviceMissing NOTIFY deviceMissingChanged)

public:
    enum class Kind { hardware, virtualInput, player, loopback };
    Q_ENUM(Kind)

    // The kind of the engine strip at index (0-2 hardware, 3-4 virtual
    // input, 5 player, 6 loopback).
    static Kind kindOf(int index);

    // Every field from state; routes only when it has exactly 5 entries
    // (else all off); loopSource parsed from its text (none: system);
    // muteOriginal false when absent. No owner yet.
    StripModel(int index, Kind kind, const StripState& state, QObject* parent = nullptr);

    // Fields back as a record; loopSource and muteOriginal only for the
    // loopback strip.
    StripState state() const;
    // Every field from state, read as the constructor reads it; each field
    // that differs announces itself. Pushes, saves and rebuilds nothing: the
    // restore that calls it writes the engine once at its end.
    void assignState(const StripState& state);
    // Writes every level, switch and route, in the table's order. Channel
    // numbers are the controller's.
    void apply(kr_engine* engine) const;
    // Hands the noise suppression to the stage ahead of the engine (hardware
    // strips only; the others have none).
    void applyDenoise(denoise::DenoiseStage& stage) const;
    // Inverts the route to bus (0-4), then pushes and saves.
    void toggleRoute(int bus);

    QPointer<MixerModel> owner; // weak; set by the mixer model

    int index() const { return m_index; }
    Kind kind() const { return m_kind; }
    // Whether the table's row belongs to this strip.
    bool has(Param::Id id) const;

    // By the table's id: a level row's value, a toggle row's state.
    float level(Param::Id id) const;
    bool toggle(Param::Id id) const;
    // Ignored for an id of another kind, or one this strip does not have.
    void setLevel(Param::Id id, float value);
    void setToggle(Param::Id id, bool value);

    QString name() const { return m_name; }
    std::optional<QString> deviceUID() const { return m_deviceUID; }
    bool deviceMissing() const { return m_deviceMissing; }
    // The device's port and serial, as last seen while it was present.
    DeviceHardware deviceHardware() const { return m_deviceHardware; }
    int channelLeft() const { return m_channelLeft; }
    std::optional<int> channelRight() const { return m_channelRight; }
    float gainDb() const { return level(Param::Id::gain); }
    float pan() const { return level(Param::Id::pan); }
    float eqLow() const { return level(Param::Id::eqLow); }
    float eqMid() const { return level(Param::Id::eqMid); }
    float eqHigh() const { return level(Param::Id::eqHigh); }
    float comp() const { return level(Param::Id::comp); }
    float gate() const { return level(Param::Id::gate); }
    bool mute() const { return toggle(Param::Id::mute); }
    bool solo() const { return toggle(Param::Id::solo); }
    bool mono() const { return toggle(Param::Id::mono); }
    QList<bool> routes() const { return m_routes; }
    CA::LoopSource loopSource() const { return m_loopSource; }
    bool muteOriginal() const { return toggle(Param::Id::muteOriginal); }
    // Always off on a strip that is not hardware.
    Param::Denoise denoise() const { return m_denoise; }
    // The strip whose key lowers this one; none when nothing does.
    std::optional<int> duckBy() const { return m_duckBy; }
    float duckDb() const { return level(Param::Id::duckDb); }
    float duckThresholdDb() const { return level(Param::Id::duckThresholdDb); }
    // Why this strip may not be lowered by strip key, in Hungarian: itself,
    // no such strip, or a loop of keys through the owner's strips; empty
    // when it may. None is always allowed.
    QString duckByFault(std::optional<int> key) const;
    // False, changing nothing, where duckByFault speaks.
    bool setDuckBy(std::optional<int> key);

    void setName(const QString& value);
    void setDeviceUID(const std::optional<QString>& value);
    // Set by the owner while the device is present; a new deviceUID forgets it.
    void setDeviceHardware(const DeviceHardware& value);
    // Set by the owner as the device list and deviceUID change; nothing else.
    void setDeviceMissing(bool value);
    // Takes device as the strip's input and fixes its channels so they exist
    // on it: a left channel beyond the device goes to 0; a right channel
    // beyond it goes to 1 on a multi-channel device (and the left to 0 should
    // both then name channel 1); a device with one channel or none makes the
    // strip mono. The window and the remote control both choose this way.
    void chooseDevice(const CA::AudioDeviceInfo& device);
    void setChannelLeft(int value);
    void setChannelRight(std::optional<int> value);
    // Both channels at once: one change, one rebuild.
    void setChannels(int left, std::optional<int> right);
    void setGainDb(float value) { setLevel(Param::Id::gain, value); }
    void setPan(float value) { setLevel(Param::Id::pan, value); }
    void setEqLow(float value) { setLevel(Param::Id::eqLow, value); }
    void setEqMid(float value) { setLevel(Param::Id::eqMid, value); }
    void setEqHigh(float value) { setLevel(Param::Id::eqHigh, value); }
    void setComp(float value) { setLevel(Param::Id::comp, value); }
    void setGate(float value) { setLevel(Param::Id::gate, value); }
    void setMute(bool value) { setToggle(Param::Id::mute, value); }
    void setSolo(bool value) { setToggle(Param::Id::solo, value); }
    void setMono(bool value) { setToggle(Param::Id::mono, value); }
    void setRoutes(const QList<bool>& value);
    void setLoopSource(const CA::LoopSource& value);
    void setMuteOriginal(bool value) { setToggle(Param::Id::muteOriginal, value); }
    // Ignored on a strip that is not hardware.
    void setDenoise(Param::Denoise value);

Q_SIGNALS:
    // The value of the table's row id differs from before.
    void changed(Param::Id id);
    void deviceMissingChanged(bool value);

private:
    // What a change does, by the row's effect; `differs` when the value did.
    void settle(Param::Id id, bool differs);
    void pushAndSave();

    const int m_index;
    const Kind m_kind;
    QString m_name;
    std::optional<QString> m_deviceUID;
    DeviceHardware m_deviceHardware;
    bool m_deviceMissing = false;
    int m_channelLeft = 0;
    std::optional<int> m_channelRight;
    std::array<float, Param::kIdCount> m_levels{};
    std::array<bool, Param::kIdCount> m_toggles{};
    QList<bool> m_routes;
    CA::LoopSource m_loopSource;
    Param::Denoise m_denoise = Param::Denoise::off;
    std::optional<int> m_duckBy;
};
