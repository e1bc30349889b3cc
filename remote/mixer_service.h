// The mixer on the session bus (hu.korbelin.Mixer1 at /hu/korbelin/Mixer):
// every call goes through the mixer model's own properties and operations on
// the main thread, so a window shows remote changes at once and the usual
// save and rebuild rules apply. A call with a bad argument gets an error
// reply with a Hungarian text and changes nothing. A value's call is
// answered once the value holds, before the model's grouped save; a failed
// save reaches clients as the Message property. Scene calls write at once
// and answer with the outcome. All members are [main].
//
// Strips are named by index ("0"-"6") or by their name; buses by label
// ("A1"-"B2") or index ("0"-"4"). Parameter values arrive as variants: a
// number, a boolean or a text ("-6", "on", "ki", "1+2").
#pragma once

#include "remote/meter_broadcast.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class MixerModel;
class SceneBook;
class StripModel;
class BusModel;
class QDBusVariant;

class MixerService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "hu.korbelin.Mixer1")
    Q_PROPERTY(bool Running READ running)
    Q_PROPERTY(bool Recording READ recording)
    Q_PROPERTY(QString Message READ messageText)
    Q_PROPERTY(double SampleRate READ sampleRate)
    Q_PROPERTY(qlonglong BufferFrames READ bufferFrames)

public:
    MixerService(MixerModel& model, SceneBook& scenes, QObject* parent = nullptr);

    // Registers the object and then the well-known name on connection.
    // False (with the reason in error) when either is refused, for example
    // because another Korbelin already owns the name.
    bool publish(const QDBusConnection& connection, QString* error = nullptr);

    bool running() const;
    bool recording() const;
    QString messageText() const;
    double sampleRate() const;
    qlonglong bufferFrames() const;

public Q_SLOTS:
    // ---- Engine and status ----
    QVariantMap Status();
    void StartEngine();
    void StopEngine();
    void SetSampleRate(double hertz);
    void SetBufferFrames(qlonglong frames);
    void ClearMessage();
    // Whether the desktop session starts Korbelin hidden at login, and the
    // switch: the autostart entry is written or removed before the answer.
    bool Autostart();
    void SetAutostart(bool on);
    // Devices a strip or bus may use: (uid, name, inputs, outputs).
    QVariantList Devices();
    // Applications the loopback strip may capture: (bundle id, name, playing).
    QVariantList LoopApps();
    // Applications that have sound now and where each plays: (bundle id,
    // name, playing, output: the output's UID or "default", outputName,
    // held: why it cannot be moved, empty when it can).
    QVariantList Apps();
    // Sends all of an application's playback (named as for the loopback) to
    // "default", an output's UID or name; the session remembers the choice.
    void MoveApp(const QString& app, const QString& output);

    // ---- Strips and buses ----
    QStringList Strips();
    QVariantMap GetStrip(const QString& strip);
    void SetStrip(const QString& strip, const QString& parameter, const QDBusVariant& value);
    bool ToggleStrip(const QString& strip, const QString& parameter);
    void SetRoute(const QString& strip, const QString& bus, bool on);
    bool ToggleRoute(const QString& strip, const QString& bus);
    QStringList Buses();
    QVariantMap GetBus(const QString& bus);
    void SetBus(const QString& bus, const QString& parameter, const QDBusVariant& value);
    bool ToggleBus(const QString& bus, const QString& parameter);

    // ---- Recording and player ----
    QString StartRecording(); // the new file
    QString StopRecording();  // the finished file, empty when none ran
    void SetRecordSource(const QString& bus);
    void SetRecordFormat(const QString& format);
    void PlayerLoad(const QString& path);
    void PlayerPlay();
    void PlayerPause();
    void PlayerStop();
    void PlayerSeek(double seconds);

    // ---- Meters ----
    QVariantMap Meters();
    // MetersChanged reaches only callers that asked for it, at most 30 times
    // a second, and stops when they unwatch or leave the bus.
    void WatchMeters();
    void UnwatchMeters();

    // ---- Loudness ----
    // The buses' loudness meters on or off (saved).
    bool Loudness();
    void SetLoudness(bool on);
    // A bus's readings as of now: momentary, short-term, integrated (LUFS),
    // range (LU), true-peak (dBTP); -inf where there is no signal yet; and
    // dropped-frames, the frames the meters lost since they were turned on.
    // Refused while the meters are off.
    QVariantMap GetLoudness(const QString& bus);
    // Starts the bus's integration, range and true peak afresh.
    void ResetLoudness(const QString& bus);

    // ---- Scenes ----
    QStringList Scenes();
    void SaveScene(const QString& name);
    void LoadScene(const QString& name);
    void DeleteScene(const QString& name);
    void RenameScene(const QString& from, const QString& to);

    // ---- MIDI controllers ----
    // Targets and sources as words: {"strip", "Mikrofon", "gain"},
    // {"cc", "7", "channel", "1"} (see model/midi_mapping.h).
    // "cc 7 channel 1 → strip 0 gain", one per mapping.
    QStringList MidiMappings();
    QStringList MidiControllers();
    // The MIDI sources the audio system offers now, by the names people see.
    QStringList MidiSources();
    void SetMidiControllers(const QStringList& names);
    void MidiMap(const QStringList& target, const QStringList& source);
    // The next control moved or pressed on a linked controller binds to target.
    void MidiLearn(const QStringList& target);
    void MidiClear(const QStringList& target);

Q_SIGNALS:
    void StatusChanged(const QString& state, const QString& text);
    void MessageChanged(const QString& message);
    void MetersChanged(const QVariantMap& meters);
    void ScenesChanged(const QStringList& names);

private:
    template <typename F> auto guarded(F&& work) -> decltype(work());
    // The properties as clients read them.
    QVariantMap properties() const;
    // Sends org.freedesktop.DBus.Properties.PropertiesChanged with those
    // that differ from what was last announced.
    void announceProperties();

    MixerModel& m_model;
    SceneBook& m_scenes;
    MeterBroadcast m_broadcast;
    std::optional<QDBusConnection> m_connection;
    QVariantMap m_announced;
};
