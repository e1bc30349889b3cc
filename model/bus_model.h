// One output bus as the user edits it: gain, mute and mono are pushed into
// the engine at once and saved later; the device and channel ask the owner
// for a rebuild. Change signals fire only when a value differs (a NaN always
// differs). All members are [main].
#pragma once

#include "engine/kr_engine.h"
#include "model/mixer_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class MixerModel;

class BusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(
        std::optional<QString> deviceUID READ deviceUID WRITE setDeviceUID NOTIFY deviceUIDChanged)
    // A device is chosen but the audio system does not offer it now.
    Q_PROPERTY(bool deviceMissing READ deviceMissing NOTIFY deviceMissingChanged)
    Q_PROPERTY(int channelLeft READ channelLeft WRITE setChannelLeft NOTIFY channelLeftChanged)
    Q_PROPERTY(float gainDb READ gainDb WRITE setGainDb NOTIFY gainDbChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool mono READ mono WRITE setMono NOTIFY monoChanged)

public:
    // From a saved bus, or the defaults (no device, channel 0, 0 dB, not
    // muted, stereo) when there is none. No owner yet.
    BusModel(int index, const std::optional<BusState>& state, QObject* parent = nullptr);

    BusState state() const;
    // Every field from a saved bus, or the defaults when there is none; each
    // field that differs announces itself. Pushes, saves and rebuilds nothing.
    void assignState(const std::optional<BusState>& state);
    // Writes gain, mute and mono.
    void apply(kr_engine* engine) const;

    QPointer<MixerModel> owner; // weak; set by the mixer model

    int index() const { return m_index; }
    // "A1", "A2", "A3", "B1", "B2"; empty outside 0-4.
    static QString label(int index);
    std::optional<QString> deviceUID() const { return m_deviceUID; }
    bool deviceMissing() const { return m_deviceMissing; }
    int channelLeft() const { return m_channelLeft; }
    float gainDb() const { return m_gainDb; }
    bool mute() const { return m_mute; }
    bool mono() const { return m_mono; }

    void setDeviceUID(const std::optional<QString>& value);
    // Set by the owner as the device list and deviceUID change; nothing else.
    void setDeviceMissing(bool value);
    void setChannelLeft(int value);
    void setGainDb(float value);
    void setMute(bool value);
    void setMono(bool value);

Q_SIGNALS:
    void deviceUIDChanged(const std::optional<QString>& value);
    void deviceMissingChanged(bool value);
    void channelLeftChanged(int value);
    void gainDbChanged(float value);
    void muteChanged(bool value);
    void monoChanged(bool value);

private:
    void pushAndSave();
    void askRebuild();

    const int m_index;
    std::optional<QString> m_deviceUID;
    bool m_deviceMissing = false;
    int m_channelLeft = 0;
    float m_gainDb = 0;
    bool m_mute = false, m_mono = false;
};
