// One mixer strip as the user edits it. A sound parameter is pushed into the
// engine at once and saved later; a change of what feeds the strip asks the
// owner for a rebuild; the name is only saved. Change signals fire only when
// a value differs (a NaN always differs); the follow-up runs on every
// assignment. All members are [main].
#pragma once

#include "audio/ca/types.h"
#include "audio/denoise/denoise_stage.h"
#include "engine/kr_engine.h"
#include "model/mixer_state.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class MixerModel;

class StripModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(
        std::optional<QString> deviceUID READ deviceUID WRITE setDeviceUID NOTIFY deviceUIDChanged)
    // A device is chosen but the audio system does not offer it now.
    Q_PROPERTY(bool deviceMissing READ deviceMissing NOTIFY deviceMissingChanged)
    Q_PROPERTY(int channelLeft READ channelLeft WRITE setChannelLeft NOTIFY channelLeftChanged)
    Q_PROPERTY(std::optional<int> channelRight READ channelRight WRITE setChannelRight NOTIFY
                   channelRightChanged)
    Q_PROPERTY(float gainDb READ gainDb WRITE setGainDb NOTIFY gainDbChanged)
    Q_PROPERTY(float pan READ pan WRITE setPan NOTIFY panChanged)
    Q_PROPERTY(float eqLow READ eqLow WRITE setEqLow NOTIFY eqLowChanged)
    Q_PROPERTY(float eqMid READ eqMid WRITE setEqMid NOTIFY eqMidChanged)
    Q_PROPERTY(float eqHigh READ eqHigh WRITE setEqHigh NOTIFY eqHighChanged)
    Q_PROPERTY(float comp READ comp WRITE setComp NOTIFY compChanged)
    Q_PROPERTY(float gate READ gate WRITE setGate NOTIFY gateChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool solo READ solo WRITE setSolo NOTIFY soloChanged)
    Q_PROPERTY(bool mono READ mono WRITE setMono NOTIFY monoChanged)
    Q_PROPERTY(QList<bool> routes READ routes WRITE setRoutes NOTIFY routesChanged)
    Q_PROPERTY(
        CA::LoopSource loopSource READ loopSource WRITE setLoopSource NOTIFY loopSourceChanged)
    Q_PROPERTY(bool muteOriginal READ muteOriginal WRITE setMuteOriginal NOTIFY muteOriginalChanged)
    Q_PROPERTY(QString denoise READ denoise WRITE setDenoise NOTIFY denoiseChanged)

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
    // Writes gain, pan, equaliser, compressor, gate, mute, solo, mono and the
    // five routes, in that order. Channel numbers are the controller's.
    void apply(kr_engine* engine) const;
    // Hands the noise suppression to the stage ahead of the engine (hardware
    // strips only; the others have none).
    void applyDenoise(denoise::DenoiseStage& stage) const;
    // Inverts the route to bus (0-4), then pushes and saves.
    void toggleRoute(int bus);

    QPointer<MixerModel> owner; // weak; set by the mixer model

    int index() const { return m_index; }
    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    std::optional<QString> deviceUID() const { return m_deviceUID; }
    bool deviceMissing() const { return m_deviceMissing; }
    int channelLeft() const { return m_channelLeft; }
    std::optional<int> channelRight() const { return m_channelRight; }
    float gainDb() const { return m_gainDb; }
    float pan() const { return m_pan; }
    float eqLow() const { return m_eqLow; }
    float eqMid() const { return m_eqMid; }
    float eqHigh() const { return m_eqHigh; }
    float comp() const { return m_comp; }
    float gate() const { return m_gate; }
    bool mute() const { return m_mute; }
    bool solo() const { return m_solo; }
    bool mono() const { return m_mono; }
    QList<bool> routes() const { return m_routes; }
    CA::LoopSource loopSource() const { return m_loopSource; }
    bool muteOriginal() const { return m_muteOriginal; }
    // "off", "mild" or "strong"; always "off" on a strip that is not hardware.
    QString denoise() const { return m_denoise; }

    void setName(const QString& value);
    void setDeviceUID(const std::optional<QString>& value);
    // Set by the owner as the device list and deviceUID change; nothing else.
    void setDeviceMissing(bool value);
    void setChannelLeft(int value);
    void setChannelRight(std::optional<int> value);
    void setGainDb(float value);
    void setPan(float value);
    void setEqLow(float value);
    void setEqMid(float value);
    void setEqHigh(float value);
    void setComp(float value);
    void setGate(float value);
    void setMute(bool value);
    void setSolo(bool value);
    void setMono(bool value);
    void setRoutes(const QList<bool>& value);
    void setLoopSource(const CA::LoopSource& value);
    void setMuteOriginal(bool value);
    // Ignored unless a valid text on a hardware strip.
    void setDenoise(const QString& value);

Q_SIGNALS:
    void nameChanged(const QString& value);
    void deviceUIDChanged(const std::optional<QString>& value);
    void deviceMissingChanged(bool value);
    void channelLeftChanged(int value);
    void channelRightChanged(std::optional<int> value);
    void gainDbChanged(float value);
    void panChanged(float value);
    void eqLowChanged(float value);
    void eqMidChanged(float value);
    void eqHighChanged(float value);
    void compChanged(float value);
    void gateChanged(float value);
    void muteChanged(bool value);
    void soloChanged(bool value);
    void monoChanged(bool value);
    void routesChanged(const QList<bool>& value);
    void loopSourceChanged(const CA::LoopSource& value);
    void muteOriginalChanged(bool value);
    void denoiseChanged(const QString& value);

private:
    void pushAndSave();
    void askRebuild();

    const int m_index;
    const Kind m_kind;
    QString m_name;
    std::optional<QString> m_deviceUID;
    bool m_deviceMissing = false;
    int m_channelLeft = 0;
    std::optional<int> m_channelRight;
    float m_gainDb = 0;
    float m_pan = 0;
    float m_eqLow = 0, m_eqMid = 0, m_eqHigh = 0;
    float m_comp = 0;
    float m_gate = 0;
    bool m_mute = false, m_solo = false, m_mono = false;
    QList<bool> m_routes;
    CA::LoopSource m_loopSource;
    bool m_muteOriginal = false;
    QString m_denoise = QStringLiteral("off");
};
