// One output bus as the user edits it, its values by the parameter table's
// ids: gain, mute, mono, limiter and ceiling are pushed into the engine at once and saved
// later; the device and channel ask the owner for a rebuild. changed() fires
// only when a value differs (a NaN always differs). All members are [main].
#pragma once

#include "audio/ca/types.h"
#include "engine/kr_engine.h"
#include "model/mixer_state.h"
#include "model/parameters.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class MixerModel;

class BusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    // A device is chosen but the audio system does not offer it now.
    Q_PROPERTY(bool deviceMissing READ deviceMissing NOTIFY deviceMissingChanged)

public:
    // From a saved bus, or the defaults (no device, channel 0, 0 dB, not
    // muted, stereo) when there is none. No owner yet.
    BusModel(int index, const std::optional<BusState>& state, QObject* parent = nullptr);

    BusState state() const;
    // Every field from a saved bus, or the defaults when there is none; each
    // field that differs announces itself. Pushes, saves and rebuilds nothing.
    void assignState(const std::optional<BusState>& state);
    // Writes every level and switch.
    void apply(kr_engine* engine) const;

    QPointer<MixerModel> owner; // weak; set by the mixer model

    int index() const { return m_index; }
    // Whether the table's row belongs to this bus (device and channels: the
    // hardware buses only).
    bool has(Param::Id id) const;
    // "A1", "A2", "A3", "B1", "B2"; empty outside 0-4.
    static QString label(int index);

    // By the table's id, as StripModel's.
    float level(Param::Id id) const;
    bool toggle(Param::Id id) const;
    void setLevel(Param::Id id, float value);
    void setToggle(Param::Id id, bool value);

    std::optional<QString> deviceUID() const { return m_deviceUID; }
    bool deviceMissing() const { return m_deviceMissing; }
    // The device's port and serial, as last seen while it was present.
    DeviceHardware deviceHardware() const { return m_deviceHardware; }
    int channelLeft() const { return m_channelLeft; }
    float gainDb() const { return m_gainDb; }
    bool mute() const { return m_mute; }
    bool mono() const { return m_mono; }
    bool limiter() const { return m_limiter; }
    float ceilingDb() const { return m_ceilingDb; }
    // Frames the bus's output is late in the running engine: its limiter's
    // lookahead while on; 0 without an owner.
    uint32_t latencyFrames() const;
    // The limiter's gain reduction in the last cycle, dB <= 0.
    float limiterReductionDb() const;

    void setDeviceUID(const std::optional<QString>& value);
    // Set by the owner while the device is present; a new deviceUID forgets it.
    void setDeviceHardware(const DeviceHardware& value);
    // Set by the owner as the device list and deviceUID change; nothing else.
    void setDeviceMissing(bool value);
    // Takes device as the bus's output; a first channel that is not one of
    // the pairs the device offers goes to 0. The window and the remote
    // control both choose this way.
    void chooseDevice(const CA::AudioDeviceInfo& device);
    void setChannelLeft(int value);
    void setGainDb(float value) { setLevel(Param::Id::busGain, value); }
    void setMute(bool value) { setToggle(Param::Id::busMute, value); }
    void setMono(bool value) { setToggle(Param::Id::busMono, value); }

Q_SIGNALS:
    // The value of the table's row id differs from before.
    void changed(Param::Id id);
    void deviceMissingChanged(bool value);

private:
    void settle(Param::Id id, bool differs);

    const int m_index;
    std::optional<QString> m_deviceUID;
    DeviceHardware m_deviceHardware;
    bool m_deviceMissing = false;
    int m_channelLeft = 0;
    float m_gainDb = 0;
    bool m_mute = false, m_mono = false;
    bool m_limiter = false;
    float m_ceilingDb = -1;
};
