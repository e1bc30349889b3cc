/*
 * Puts the mixer and its scenes on the session bus. A call lands in a slot, which finds the strip
 * or bus by the text the caller gave, checks the value and works on the model; guarded() turns
 * what is thrown on the way into a D-Bus error reply. In the other direction, changes in the model
 * go out as signals and as property announcements, and meter readings pass through the
 * broadcaster. The constructor makes the links, but property changes are announced only after
 * publish() has succeeded.
 */
#include "remote/mixer_service.h"

#include "audio/ca/audio_error.h"
#include "audio/hal/system.h"
#include "model/autostart.h"
#include "model/midi_control.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "model/scene_book.h"
#include "remote/offered_values.h"
#include "remote/remote_args.h"
#include "remote/remote_names.h"
#include "remote/strip_parameters.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

using Remote::Error;
using Remote::invalid;

namespace {

// These words are what bus clients compare against, in Status and in StatusChanged. The switch has
// no default, so the compiler can point out a kind added later; stopped shares the final return.
QString stateName(const EngineStatus& status) {
    switch (status.kind) {
    case EngineStatus::Kind::running:
        return QStringLiteral("running");
    case EngineStatus::Kind::failed:
        return QStringLiteral("failed");
    case EngineStatus::Kind::stopped:
        break;
    }
    return QStringLiteral("stopped");
}

// Built like stateName(). "empty" means that no file is loaded, the state in which PlayerPlay and
// PlayerSeek refuse.
QString playerStateName(TapePlayer::State state) {
    switch (state) {
    case TapePlayer::State::stopped:
        return QStringLiteral("stopped");
    case TapePlayer::State::playing:
        return QStringLiteral("playing");
    case TapePlayer::State::paused:
        return QStringLiteral("paused");
    case TapePlayer::State::empty:
        break;
    }
    return QStringLiteral("empty");
}

// For a request that was well formed but could not be carried out; a bad argument goes through
// invalid() instead. It must run inside guarded(), which makes a reply of it.
[[noreturn]] void failed(const QString& text) {
    throw Error(Remote::kFailed, text);
}

} // namespace

MixerService::MixerService(MixerModel& model, SceneBook& scenes, QObject* parent)
    : QObject(parent), m_model(model), m_scenes(scenes) {
    m_broadcast.follow(model.meters());
    // One signal is tied to the other, so each set of readings the broadcaster sends leaves the
    // object as MetersChanged.
    connect(&m_broadcast, &MeterBroadcast::send, this, &MixerService::MetersChanged);
    connect(&model, &MixerModel::statusChanged, this, [this](const EngineStatus& status) {
        Q_EMIT StatusChanged(stateName(status), Remote::statusText(status));
    });
    // A D-Bus string cannot be null, so "no message" is sent as an empty string.
    connect(&model, &MixerModel::messageChanged, this, [this](const std::optional<QString>& text) {
        Q_EMIT MessageChanged(text.value_or(QString()));
    });
    connect(&scenes, &SceneBook::scenesChanged, this,
            [this] { Q_EMIT ScenesChanged(m_scenes.names()); });
    // Each of these signals may change an entry of properties(). A property added there needs its
    // change signal linked here too, or clients learn of it only with the next unrelated change.
    // Slots run in the order they were connected, so StatusChanged leaves before the matching
    // property announcement.
    const auto announce = [this] { announceProperties(); };
    connect(&model, &MixerModel::statusChanged, this, announce);
    connect(&model, &MixerModel::isRecordingChanged, this, announce);
    connect(&model, &MixerModel::messageChanged, this, announce);
    connect(&model, &MixerModel::sampleRateChanged, this, announce);
    connect(&model, &MixerModel::bufferFramesChanged, this, announce);
}

bool MixerService::publish(const QDBusConnection& connection, QString* error) {
    // A copy, because registering needs a non-const object; copies of a QDBusConnection refer to
    // the same connection.
    QDBusConnection bus = connection;
    const auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!bus.isConnected()) return refuse(QStringLiteral("nincs kapcsolat a munkamenet-busszal"));
    // The object goes up before the name is claimed, so a client that sees the name appear finds
    // the object already there.
    if (!bus.registerObject(QString::fromLatin1(Remote::kPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties))
        return refuse(QStringLiteral("az objektum nem jegyezhető be"));
    if (!bus.registerService(QString::fromLatin1(Remote::kService))) {
        // Undoes the first step, so that a refused publish() leaves no object behind on the
        // connection.
        bus.unregisterObject(QString::fromLatin1(Remote::kPath));
        return refuse(QStringLiteral("a(z) %1 nevet már egy másik program használja")
                          .arg(QString::fromLatin1(Remote::kService)));
    }
    m_broadcast.setConnection(bus);
    // Setting this is what switches announceProperties() on, so it is done only after both
    // registrations held.
    m_connection = bus;
    // The starting point for later comparison. Without it the first announcement would report each
    // property as changed.
    m_announced = properties();
    return true;
}

// Used both as the baseline in publish() and as the current state in announceProperties(), so the
// two are compared key by key.
QVariantMap MixerService::properties() const {
    return {{QStringLiteral("Running"), running()},
            {QStringLiteral("Recording"), recording()},
            {QStringLiteral("Message"), messageText()},
            {QStringLiteral("SampleRate"), sampleRate()},
            {QStringLiteral("BufferFrames"), bufferFrames()}};
}

void MixerService::announceProperties() {
    // The model may change before the service is published; there is nobody to tell yet.
    if (!m_connection) return;
    const QVariantMap now = properties();
    QVariantMap changed;
    // Only differences are sent. If the rate goes from 48000 to 96000 and the rest stays,
    // `changed` holds SampleRate alone.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_announced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    // Usual when a status change leaves these values as they were; no empty signal goes out then.
    if (changed.isEmpty()) return;
    m_announced = now;
    // QtDBus exports the properties but does not send the standard change signal by itself, so it
    // is built by hand.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(Remote::kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The standard order is interface, changed values, names of invalidated properties. The last
    // stays empty because the new values are sent along.
    signal << QString::fromLatin1(Remote::kInterface) << changed << QStringList();
    m_connection->send(signal);
}

// Wraps the body of a slot that can fail and returns what the body returns. Error, SceneError and
// AudioError become replies; other exceptions pass through.
template <typename F> auto MixerService::guarded(F&& work) -> decltype(work()) {
    const auto reply = [this](const char* name, const QString& text) {
        // A call made inside the program has no bus message to answer, so the failure is thrown on
        // as an Error, whichever of the three types it began as. Thrown from within a handler, it
        // is not caught again by the handlers beside it.
        if (!calledFromDBus()) throw Error(name, text);
        sendErrorReply(QString::fromLatin1(name), text);
    };
    try {
        return work();
    } catch (const Error& e) {
        reply(e.name, e.text);
    } catch (const SceneError& e) {
        // A scene operation that could not be carried out is kFailed; the other scene errors are
        // blamed on the argument.
        reply(e.kind() == SceneError::Kind::failed ? Remote::kFailed : Remote::kInvalidArgument,
              e.message());
    } catch (const CA::AudioError& e) {
        reply(Remote::kFailed, e.description());
    }
    // Reached only after an error reply was sent. QtDBus then sends no normal reply, so this
    // default value, or nothing for void, just satisfies the return type.
    return decltype(work())();
}

// ---- Properties ----

bool MixerService::running() const {
    return m_model.status().isRunning();
}
bool MixerService::recording() const {
    return m_model.isRecording();
}
QString MixerService::messageText() const {
    // Empty when there is no message, the same as in MessageChanged, so the property and the
    // signal agree.
    return m_model.message().value_or(QString());
}
double MixerService::sampleRate() const {
    return m_model.sampleRate();
}
// Widened to 64 bits, as D-Bus types have a fixed size and the interface uses this one for frame
// counts.
qlonglong MixerService::bufferFrames() const {
    return m_model.bufferFrames();
}

// ---- Engine and status ----

QVariantMap MixerService::Status() {
    const EngineStatus& status = m_model.status();
    // The "requested" entries are the model's settings and are there even while the engine stands
    // still. Values are cast to types D-Bus can carry: it has no single-precision float, hence the
    // double for cpu.
    QVariantMap result = {
        {QStringLiteral("state"), stateName(status)},
        {QStringLiteral("text"), Remote::statusText(status)},
        {QStringLiteral("userStopped"), m_model.userStopped()},
        {QStringLiteral("requestedSampleRate"), m_model.sampleRate()},
        {QStringLiteral("requestedBufferFrames"), qlonglong(m_model.bufferFrames())},
        {QStringLiteral("cpu"), double(m_model.meters()->cpuLoad())},
        {QStringLiteral("audioSystem"), hal::system().backendName()},
        {QStringLiteral("message"), messageText()},
        {QStringLiteral("recording"), m_model.isRecording()},
        {QStringLiteral("recordSource"), BusModel::label(m_model.recordSource())},
        {QStringLiteral("recordFormat"), rawValue(m_model.recordFormat())},
        {QStringLiteral("recordFolder"), m_model.recordFolder()},
        {QStringLiteral("recordSeconds"), m_model.meters()->recordSeconds()},
        {QStringLiteral("lastRecording"), m_model.lastRecording().value_or(QString())},
        {QStringLiteral("playerState"), playerStateName(m_model.playerState())},
        {QStringLiteral("playerFile"), m_model.playerFileName().value_or(QString())},
        {QStringLiteral("playerSeconds"), m_model.meters()->playerSeconds()},
        {QStringLiteral("playerDuration"), m_model.playerDuration()},
    };
    // What the engine really runs with, which is known only while it runs. Clients must be ready
    // for these keys to be absent.
    if (status.isRunning()) {
        result.insert(QStringLiteral("sampleRate"), status.report.sampleRate);
        result.insert(QStringLiteral("bufferFrames"), qlonglong(status.report.bufferFrames));
        result.insert(QStringLiteral("connected"), status.report.connected);
        result.insert(QStringLiteral("missing"), status.report.missing);
        // Left out altogether when the report does not say, so that unknown is not mistaken for
        // false.
        if (status.report.realtime)
            result.insert(QStringLiteral("realtime"), *status.report.realtime);
        result.insert(QStringLiteral("denoiseLatencyFrames"),
                      qlonglong(status.report.denoiseLatencyFrames));
    }
    return result;
}

void MixerService::StartEngine() {
    guarded([&] {
        // Starting a running engine succeeds without touching it, so a hotkey pressed twice does
        // not interrupt the sound.
        if (!m_model.status().isRunning()) m_model.startEngine();
        // startEngine() reports through the status and not through a return value, so the outcome
        // is read back here and its message becomes the error reply.
        if (m_model.status().kind == EngineStatus::Kind::failed) failed(m_model.status().message);
    });
}

void MixerService::StopEngine() {
    guarded([&] { m_model.stopEngine(); });
}

void MixerService::SetSampleRate(double hertz) {
    guarded([&] {
        // Tested before the model is touched, so a refused rate changes nothing. The reply lists
        // the rates on offer.
        if (!MixerLimits::offeredRate(hertz))
            invalid(QStringLiteral("Nem választható mintavétel: %1 Hz (%2).")
                        .arg(hertz)
                        .arg(Remote::offeredRates()));
        m_model.setSampleRate(hertz);
    });
}

void MixerService::SetBufferFrames(qlonglong frames) {
    guarded([&] {
        // The same rule as for the rate: a size outside the offered ones is refused and the
        // setting stays as it was.
        if (!MixerLimits::offeredBufferFrames(frames))
            invalid(QStringLiteral("Nem választható pufferméret: %1 minta (%2).")
                        .arg(frames)
                        .arg(Remote::offeredBufferSizes()));
        m_model.setBufferFrames(frames);
    });
}

void MixerService::ClearMessage() {
    m_model.clearMessage();
}

bool MixerService::Autostart() {
    // The leading :: is needed because inside the class the plain name means this method.
    return ::Autostart::enabled();
}

void MixerService::SetAutostart(bool on) {
    guarded([on] {
        // The setting returns a reason when it was refused and nothing when it worked. The path is
        // that of the program running this service, not of the tool that made the call.
        if (const std::optional<QString> refused =
                ::Autostart::setEnabled(on, QCoreApplication::applicationFilePath()))
            failed(*refused);
    });
}

QVariantList MixerService::Devices() {
    QVariantList result;
    // A device that both records and plays can be in both lists; the uid decides that it is the
    // same one and the first entry stays. A device listed once under inputs and once under outputs
    // thus gives one record.
    const auto add = [&](const CA::AudioDeviceInfo& device) {
        for (const QVariant& known : result)
            if (known.toMap().value(QStringLiteral("uid")).toString() == device.uid) return;
        result.append(QVariantMap{{QStringLiteral("uid"), device.uid},
                                  {QStringLiteral("name"), device.name},
                                  {QStringLiteral("inputs"), device.inputChannels},
                                  {QStringLiteral("outputs"), device.outputChannels}});
    };
    // Inputs are added first, so they lead the result and their record is the one kept for a
    // shared device.
    for (const auto& device : m_model.inputDevices()) add(device);
    for (const auto& device : m_model.outputDevices()) add(device);
    return result;
}

QVariantList MixerService::LoopApps() {
    QVariantList result;
    for (const auto& app : m_model.loopApps())
        result.append(QVariantMap{{QStringLiteral("bundleID"), app.bundleID},
                                  {QStringLiteral("name"), app.name},
                                  {QStringLiteral("playing"), app.isPlaying}});
    return result;
}

QVariantList MixerService::Apps() {
    QVariantList result;
    // Fetched once and searched for each application below.
    const auto targets = m_model.appTargets();
    for (const auto& app : m_model.appOutputs()) {
        // The general device name is the fallback; if the output is among the places an
        // application can be moved to, the name used there wins.
        QString outputName = m_model.deviceName(app.output);
        for (const auto& [uid, name] : targets)
            if (uid == app.output) outputName = name;
        // An empty output in the model means that the application follows the default, which is
        // spelled out for clients as "default".
        result.append(QVariantMap{{QStringLiteral("bundleID"), app.bundleID},
                                  {QStringLiteral("name"), app.name},
                                  {QStringLiteral("playing"), app.playing},
                                  {QStringLiteral("output"),
                                   app.output.isEmpty() ? QStringLiteral("default") : app.output},
                                  {QStringLiteral("outputName"), outputName},
                                  {QStringLiteral("held"), app.held}});
    }
    return result;
}

void MixerService::MoveApp(const QString& app, const QString& output) {
    guarded([&] {
        // moveApp() returns the reason when it refuses, and that text is passed on as an argument
        // error.
        if (const std::optional<QString> refused = m_model.moveApp(app, output)) invalid(*refused);
    });
}

// ---- Strips and buses ----

QStringList MixerService::Strips() {
    QStringList names;
    for (StripModel* strip : m_model.strips()) names << strip->name();
    return names;
}

QVariantMap MixerService::GetStrip(const QString& strip) {
    // The lookup is inside guarded(), so an error thrown for an unknown strip reaches the caller
    // as a reply. The slots below follow the same pattern.
    return guarded([&] { return Remote::describe(Remote::findStrip(m_model, strip)); });
}

void MixerService::SetStrip(const QString& strip, const QString& parameter,
                            const QDBusVariant& value) {
    // variant() takes off the D-Bus wrapper. The value may still be text, as korbelinctl sends it,
    // so the conversion belongs to the setter called here.
    guarded([&] {
        Remote::setStripParameter(m_model, Remote::findStrip(m_model, strip), parameter,
                                  value.variant());
    });
}

bool MixerService::ToggleStrip(const QString& strip, const QString& parameter) {
    return guarded(
        [&] { return Remote::toggleStripSwitch(Remote::findStrip(m_model, strip), parameter); });
}

void MixerService::SetRoute(const QString& strip, const QString& bus, bool on) {
    guarded([&] {
        StripModel& target = Remote::findStrip(m_model, strip);
        const int index = Remote::findBus(m_model, bus);
        // The model offers only a flip, so it is used just when the state differs. With the route
        // already on, a second "on" does nothing; "off" flips it once. This makes the call
        // repeatable, unlike ToggleRoute.
        if (target.routes().value(index) != on) target.toggleRoute(index);
    });
}

bool MixerService::ToggleRoute(const QString& strip, const QString& bus) {
    return guarded([&] {
        StripModel& target = Remote::findStrip(m_model, strip);
        const int index = Remote::findBus(m_model, bus);
        target.toggleRoute(index);
        // Read after the flip, so the caller gets the new state.
        return target.routes().value(index);
    });
}

QStringList MixerService::Buses() {
    QStringList labels;
    for (BusModel* bus : m_model.buses()) labels << BusModel::label(bus->index());
    return labels;
}

QVariantMap MixerService::GetBus(const QString& bus) {
    return guarded([&] {
        // at() demands a valid index, which is why the bus text goes through findBus() first.
        return Remote::describe(m_model, *m_model.buses().at(Remote::findBus(m_model, bus)));
    });
}

void MixerService::SetBus(const QString& bus, const QString& parameter, const QDBusVariant& value) {
    guarded([&] {
        BusModel& target = *m_model.buses().at(Remote::findBus(m_model, bus));
        Remote::setBusParameter(m_model, target, parameter, value.variant());
    });
}

bool MixerService::ToggleBus(const QString& bus, const QString& parameter) {
    return guarded([&] {
        BusModel& target = *m_model.buses().at(Remote::findBus(m_model, bus));
        return Remote::toggleBusSwitch(target, parameter);
    });
}

// ---- Recording and player ----

QString MixerService::StartRecording() {
    return guarded([&] {
        // A recording already running is left alone, and its name is returned as if it had just
        // been started.
        if (!m_model.isRecording()) m_model.startRecording();
        // The start gives no result of its own, so success is judged by the state afterwards. The
        // model's message, when there is one, explains the failure.
        if (!m_model.isRecording())
            failed(m_model.message().value_or(QStringLiteral("A felvétel nem indult el.")));
        return m_model.lastRecording().value_or(QString());
    });
}

QString MixerService::StopRecording() {
    // Stopping when nothing records is no error; the empty string tells the caller that there was
    // no recording to end.
    if (!m_model.isRecording()) return {};
    m_model.stopRecording();
    return m_model.lastRecording().value_or(QString());
}

void MixerService::SetRecordSource(const QString& bus) {
    guarded([&] { m_model.setRecordSource(Remote::findBus(m_model, bus)); });
}

void MixerService::SetRecordFormat(const QString& format) {
    guarded([&] {
        // Spaces around the word are ignored, so " wav24 " is accepted. The dereference below
        // relies on invalid() not returning.
        const std::optional<RecordFormat> chosen = recordFormatFromRaw(format.trimmed());
        if (!chosen)
            invalid(QStringLiteral("Ismeretlen formátum: ") + format +
                    QStringLiteral(" (wav24, wav16, aiff24 vagy m4a)."));
        m_model.setRecordFormat(*chosen);
    });
}

void MixerService::PlayerLoad(const QString& path) {
    guarded([&] {
        const QFileInfo file(path);
        // A relative path would be resolved against this program's working directory and not the
        // caller's, so it is refused. korbelinctl makes the path absolute before sending it.
        if (!file.isAbsolute()) invalid(QStringLiteral("A fájl útvonala abszolút legyen: ") + path);
        if (!file.isFile()) invalid(QStringLiteral("A fájl nem található: ") + path);
        // Without a bus call there is no message to answer, so the load is started without a
        // callback.
        if (!calledFromDBus()) {
            m_model.loadPlayerFile(file.absoluteFilePath());
            return;
        }
        // Answered once the file is open, which happens off the main thread.
        setDelayedReply(true);
        // The connection and the message are copied into the callback, because QDBusContext offers
        // them only while the slot runs and the file opens later. As the automatic reply is
        // switched off, this callback must send the answer, or the caller waits until its timeout.
        m_model.loadPlayerFile(
            file.absoluteFilePath(),
            [connection = connection(), call = message()](const std::optional<QString>& failure) {
                connection.send(
                    failure ? call.createErrorReply(QString::fromLatin1(Remote::kFailed), *failure)
                            : call.createReply());
            });
    });
}

void MixerService::PlayerPlay() {
    guarded([&] {
        // Told apart from a failed start, so that the caller learns that a file has to be loaded
        // first.
        if (m_model.playerState() == TapePlayer::State::empty)
            failed(QStringLiteral("Nincs betöltött fájl."));
        m_model.playPlayer();
        // As with recording, the state after the attempt decides; a player that did not reach
        // "playing" is reported as failed.
        if (m_model.playerState() != TapePlayer::State::playing)
            failed(m_model.message().value_or(QStringLiteral("A lejátszás nem indult el.")));
    });
}

void MixerService::PlayerPause() {
    m_model.pausePlayer();
}

void MixerService::PlayerStop() {
    m_model.stopPlayer();
}

void MixerService::PlayerSeek(double seconds) {
    guarded([&] {
        // Comes first, as without a file there is no duration to hold the position against.
        if (m_model.playerState() == TapePlayer::State::empty)
            failed(QStringLiteral("Nincs betöltött fájl."));
        // The position is checked against the range from 0 to the length of the loaded file, in
        // seconds.
        const double to =
            Remote::number(seconds, QStringLiteral("pozíció"), 0, m_model.playerDuration());
        m_model.seekPlayer(to);
    });
}

// ---- Meters ----

QVariantMap MixerService::Meters() {
    // A single reading straight from the model, independent of whether anybody watches.
    return MeterBroadcast::snapshot(*m_model.meters());
}

void MixerService::WatchMeters() {
    // The caller is known by its unique bus name, which the message carries. The watchers are kept
    // in a set, so asking twice does not count a client twice. Calls from inside the program have
    // no such name and are ignored.
    if (calledFromDBus()) m_broadcast.watch(message().service());
}

void MixerService::UnwatchMeters() {
    if (calledFromDBus()) m_broadcast.unwatch(message().service());
}

// ---- Loudness ----

namespace {

// A reading or a reset makes sense only while measuring is on. This is kFailed and not an argument
// error, because the same request works once measuring is switched on.
void requireLoudness(const MixerModel& model) {
    if (!model.loudnessOn())
        throw Remote::Error(Remote::kFailed,
                            QStringLiteral("A hangosságmérés ki van kapcsolva "
                                           "(bekapcsolás: korbelinctl loudness on)."));
}

} // namespace

bool MixerService::Loudness() {
    return m_model.loudnessOn();
}

void MixerService::SetLoudness(bool on) {
    m_model.setLoudnessOn(on);
}

QVariantMap MixerService::GetLoudness(const QString& bus) {
    return guarded([&] {
        // The bus is looked up before the switch is tested, so a mistyped bus is reported as such
        // even while measuring is off.
        const int index = Remote::findBus(m_model, bus);
        requireLoudness(m_model);
        // Brings the readings up to date first; the line below only copies what the meters hold.
        m_model.refreshLoudness();
        const LoudnessReading r = m_model.meters()->loudness().value(index);
        // The readings belong to the bus asked for, but the dropped frames are counted for the
        // measuring as a whole: that call takes no bus.
        return QVariantMap{
            {QStringLiteral("momentary"), r.momentary},
            {QStringLiteral("short-term"), r.shortTerm},
            {QStringLiteral("integrated"), r.integrated},
            {QStringLiteral("range"), r.range},
            {QStringLiteral("true-peak"), r.truePeak},
            {QStringLiteral("dropped-frames"), qulonglong(m_model.loudnessDroppedFrames())}};
    });
}

void MixerService::ResetLoudness(const QString& bus) {
    guarded([&] {
        const int index = Remote::findBus(m_model, bus);
        requireLoudness(m_model);
        // Restarts the measuring of this bus only; the index is what keeps the others running.
        m_model.resetLoudness(index);
    });
}

// ---- Scenes ----

QStringList MixerService::Scenes() {
    return m_scenes.names();
}

void MixerService::SaveScene(const QString& name) {
    // SceneError thrown by the scene book, here or in the three slots below, is turned into a
    // reply by guarded().
    guarded([&] { m_scenes.save(name); });
}

void MixerService::LoadScene(const QString& name) {
    guarded([&] { m_scenes.load(name); });
}

void MixerService::DeleteScene(const QString& name) {
    guarded([&] { m_scenes.remove(name); });
}

void MixerService::RenameScene(const QString& from, const QString& to) {
    guarded([&] { m_scenes.rename(from, to); });
}

namespace {

// A target with its strip or bus named as a person names it.
MidiTarget midiTarget(const MixerModel& model, QStringList words) {
    // `words` is a copy, so it can be rewritten. A strip's name becomes its index and a bus its
    // label, the forms handed to parse(); "bus 0 X" turns into "bus A1 X" when index 0 bears the
    // label A1. Targets of another shape, such as "record", go to parse() as they are.
    if (words.size() == 3 && words[0].compare(QLatin1String("strip"), Qt::CaseInsensitive) == 0)
        words[1] = QString::number(Remote::findStrip(model, words[1]).index());
    else if (words.size() == 3 && words[0].compare(QLatin1String("bus"), Qt::CaseInsensitive) == 0)
        words[1] = BusModel::label(Remote::findBus(model, words[1]));
    const std::optional<MidiTarget> target = MidiTarget::parse(words);
    // The message shows the words after rewriting, so a strip appears by its number even if it was
    // given by name.
    if (!target)
        Remote::invalid(
            QStringLiteral("Ismeretlen MIDI-cél: %1").arg(words.join(QLatin1Char(' '))));
    return *target;
}

} // namespace

QStringList MixerService::MidiMappings() {
    QStringList lines;
    for (const MidiMapping& m : m_model.midi()->settings().mappings)
        lines << m.source.text() + QStringLiteral(" → ") + m.target.text();
    return lines;
}

QStringList MixerService::MidiSources() {
    return m_model.midiSources();
}

QStringList MixerService::MidiControllers() {
    return m_model.midi()->settings().controllers;
}

void MixerService::SetMidiControllers(const QStringList& names) {
    guarded([&] {
        // Names are collected here first and handed over in one go, so one bad name leaves the
        // present list untouched.
        QStringList clean;
        for (const QString& typed : names) {
            const auto name = MidiSettings::controllerName(typed);
            if (!name) invalid(QStringLiteral("Érvénytelen MIDI-eszköznév: ") + typed);
            // Compared in the form controllerName() gives, not as typed. The first of equal names
            // keeps its place: A, B, A gives A, B.
            if (!clean.contains(*name)) clean << *name;
        }
        m_model.midi()->setControllers(clean);
    });
}

void MixerService::MidiMap(const QStringList& target, const QStringList& source) {
    guarded([&] {
        // The target is read before the source, so when both are wrong the reply is about the
        // target.
        const MidiTarget t = midiTarget(m_model, target);
        const std::optional<MidiSource> s = MidiSource::parse(source);
        if (!s)
            Remote::invalid(
                QStringLiteral("Ismeretlen MIDI-forrás: %1").arg(source.join(QLatin1Char(' '))));
        // map() refuses a pair that does not fit, such as a note for a level: a key press can flip
        // a switch but has no position for a fader.
        if (!m_model.midi()->map(*s, t))
            Remote::invalid(
                QStringLiteral(
                    "Hangjegyhez csak kapcsoló rendelhető, tolószabályzó vagy forgatógomb nem: %1")
                    .arg(t.text()));
    });
}

void MixerService::MidiLearn(const QStringList& target) {
    // The target is resolved before learning begins, so an unknown one is refused without changing
    // what the model is doing.
    guarded([&] { m_model.midi()->learn(midiTarget(m_model, target)); });
}

void MixerService::MidiClear(const QStringList& target) {
    guarded([&] {
        const MidiTarget t = midiTarget(m_model, target);
        // Clearing a target that has no mapping is reported as an error, so a mistyped target does
        // not pass for a success.
        if (!m_model.midi()->clear(t))
            Remote::invalid(QStringLiteral("Nincs MIDI-hozzárendelése: %1").arg(t.text()));
    });
}
