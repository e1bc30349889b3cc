// The mixer's settings as a record: what is saved, the defaults for the
// devices present, and turning a record back into strips and buses.
#include "model/mixer_model.h"

#include "model/midi_control.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "audio/hal/system.h"
#include "model/plan_builder.h"
#include "model/settings_files.h"

#include <QDebug>

namespace {

// Buses 0 to 2 are the hardware outputs, so index 3 is the first one that feeds the driver's
// devices. The same number indexes a strip's routes and the bus list.
constexpr int kB1 = 3;
// saveNow() recognises its own message by this prefix and clears it after a save that works, so
// every failure text it sets has to begin with it.
const QString kSaveFailed = QStringLiteral("A beállítások mentése nem sikerült");
const QString kKeptBeforeSaving =
    QStringLiteral(" Amíg félre nem tehető, a beállítások nem mentődnek, hogy felül ne írják.");

// The numbers in routesOn index a list of KR_BUSES entries and must stay below that count. {0,
// kB1} switches on entries 0 and 3 and leaves the others off.
StripState neutralStrip(const QString& name, std::initializer_list<int> routesOn) {
    StripState s;
    s.name = name;
    s.channelLeft = 0;
    s.channelRight = 1;
    s.routes = QList<bool>(KR_BUSES, false);
    for (int bus : routesOn) s.routes[bus] = true;
    return s;
}

// The candidate the system names as its default, else the first one.
std::optional<CA::AudioDeviceInfo> preferred(bool input,
                                             const std::vector<CA::AudioDeviceInfo>& candidates) {
    // The system's default can be a device that is not among the candidates, or one without a UID.
    // Both cases fall through to the first candidate.
    if (const std::optional<AudioObjectID> id = CA::defaultDevice(input)) {
        if (const std::optional<QString> uid = CA::string(*id, kAudioDevicePropertyDeviceUID)) {
            for (const CA::AudioDeviceInfo& d : candidates)
                if (d.uid == *uid) return d;
        }
    }
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

} // namespace

// Both defaultState() and restore() take the loop strip from here, so a record too short to hold
// it gets the same strip as a first start.
StripState MixerModel::defaultLoopStrip() {
    StripState s = neutralStrip(QStringLiteral("Loopback"), {kB1});
    s.loopSource = QStringLiteral("system");
    s.muteOriginal = false;
    return s;
}

MixerState MixerModel::currentState() const {
    MixerState state;
    for (const StripModel* s : m_strips) state.strips.push_back(s->state());
    for (const BusModel* b : m_buses) state.buses.push_back(b->state());
    state.sampleRate = m_sampleRate;
    state.bufferFrames = m_bufferFrames;
    state.recordSource = m_recordSource;
    state.recordFormat = m_recordFormat;
    state.recordFolder = m_recordFolder;
    const MidiSettings& midi = m_midi->settings();
    // An empty MIDI set is left out of the record. restore() then leaves the mappings alone
    // instead of replacing them with nothing.
    if (!midi.controllers.isEmpty() || !midi.mappings.empty()) state.midi = midi;
    // Off is the default a document without the key gives.
    if (m_loudnessOn) state.loudness = true;
    return state;
}

// The result depends on the device list at the time of the call: with no input or output device
// present, the microphone strip or bus 0 simply has no device.
MixerState MixerModel::defaultState() const {
    const std::optional<CA::AudioDeviceInfo> mic = preferred(true, inputDevices());
    const std::optional<CA::AudioDeviceInfo> a1 = preferred(false, outputDevices());

    MixerState state;
    StripState microphone = neutralStrip(QStringLiteral("Mikrofon"), {kB1});
    if (mic) {
        microphone.deviceUID = mic->uid;
        // neutralStrip() gives the channel pair 0 and 1. A device with one input has no channel 1,
        // so the right side is unset and the strip is mono.
        if (mic->inputChannels <= 1) microphone.channelRight.reset();
    }
    state.strips = {microphone,
                    neutralStrip(QStringLiteral("Hardver 2"), {}),
                    neutralStrip(QStringLiteral("Hardver 3"), {}),
                    neutralStrip(QStringLiteral("Virtuális"), {0, kB1}),
                    neutralStrip(QStringLiteral("AUX"), {0}),
                    neutralStrip(QStringLiteral("Magnó"), {0, kB1}),
                    defaultLoopStrip()};
    // One default bus for each index, so that buses[0] exists for the line below and the record
    // covers them all.
    state.buses = std::vector<BusState>(KR_BUSES);
    if (a1) state.buses[0].deviceUID = a1->uid;
    return state;
}

// Every strip and bus is assigned, whether the record has an entry for it or not, and entries
// beyond the model's own are ignored. m_restoring is raised and lowered by hand, so an early
// return added in between would leave it set.
void MixerModel::restore(const MixerState& state) {
    m_restoring = true;

    for (int i = 0; i < KR_STRIPS; ++i) {
        // With a record of two strips, strips 0 and 1 come from it, strip 2 becomes an unrouted
        // "Sáv 3", and so on, except that the loop strip's index gets its own default.
        if (size_t(i) < state.strips.size())
            m_strips[i]->assignState(state.strips[size_t(i)]);
        else if (i == KR_LOOP_STRIP)
            m_strips[i]->assignState(defaultLoopStrip());
        else
            m_strips[i]->assignState(neutralStrip(QStringLiteral("Sáv %1").arg(i + 1), {}));
    }
    for (int b = 0; b < KR_BUSES; ++b)
        m_buses[b]->assignState(
            size_t(b) < state.buses.size() ? std::optional(state.buses[size_t(b)]) : std::nullopt);

    setSampleRate(state.sampleRate);
    setBufferFrames(state.bufferFrames);
    setRecordSource(state.recordSource);
    setRecordFormat(state.recordFormat);
    // An unset folder leaves the present one in place, unlike the rate, buffer size, source and
    // format above, which the record always carries.
    if (state.recordFolder) setRecordFolder(*state.recordFolder);
    // A scene or the defaults carry no MIDI: the controllers' mappings stay.
    if (state.midi) m_midi->setSettings(*state.midi);
    if (state.loudness) setLoudnessOn(*state.loudness);

    // The engine gets the values only once all strips and buses hold their new state and the
    // sample rate and buffer size are set.
    for (const StripModel* s : m_strips) {
        s->apply(engine());
        s->applyDenoise(denoiseStage());
    }
    for (const BusModel* b : m_buses) b->apply(engine());
    m_restoring = false;
}

void MixerModel::resetToDefaults() {
    // Asked before the restore, so nothing the setters do there can change the answer.
    const bool wasRunning = m_controller->isRunning();
    restore(defaultState());
    scheduleSave();
    if (wasRunning) rebuildNow();
}

// There are three outcomes: no document gives the defaults silently, an unreadable one gives the
// defaults with a message, and a readable one is taken value by value with the defaults filling
// the gaps. Only the last sets m_startState, on which savesNothing() and stateToSave() depend.
void MixerModel::loadSavedState() {
    QString readError;
    const std::optional<QByteArray> stored = loadStoredMixerState(&readError);
    const MixerState defaults = defaultState();
    if (hal::isStandIn())
        setMessage(QStringLiteral("Nem fut PipeWire: a Korbelin a beépített, néma "
                                  "hangrendszerrel indult. Amint a PipeWire elindul, a "
                                  "Korbelin újraindul vele."));
    if (!stored) {
        restore(defaults);
        if (readError.isEmpty()) return;
        qWarning().noquote() << "saved mixer state cannot be read:" << readError;
        QString message = QStringLiteral("A mentett keverőbeállítás nem olvasható (%1), az "
                                         "alapbeállítások érvényesek.")
                              .arg(readError);
        // A FIFO, device or folder holds nothing a save could lose.
        if (SettingsFiles::holdsData(SettingsFiles::mixerStatePath())) {
            // The entry has no bytes because the file could not be read. keepUnkeptDocument()
            // tries to read it again at each save.
            m_unkept = UnkeptDocument{};
            message += kKeptBeforeSaving;
        }
        setMessage(message);
        return;
    }
    const MixerStateReading reading = readMixerState(*stored, defaults);
    restore(reading.state);
    m_startState = reading.state;
    if (!reading.clean()) keepRejectedState(*stored, reading);
}

// Called after the repaired state is already in use; it puts the original document aside and tells
// the person what was replaced.
void MixerModel::keepRejectedState(const QByteArray& document, const MixerStateReading& reading) {
    const QStringList keys = reading.unreadable + reading.repaired;
    qWarning().noquote() << "saved mixer state: replaced" << keys.join(QStringLiteral(", "));
    // The next save overwrites the document: keep what the person had.
    QString error;
    const std::optional<QString> copy =
        SettingsFiles::keepRejected(QStringLiteral("Korbelin.MixerState"), document, &error);
    // The bytes stay in memory so that each later save can try the copy again before it writes
    // over the file.
    if (!copy) m_unkept = UnkeptDocument{document};
    const QString kept =
        copy ? QStringLiteral(" Az eredeti fájl: ") + *copy
             : QStringLiteral(" Az eredeti nem menthető el (%1).").arg(error) + kKeptBeforeSaving;
    // This key stands for text that is no JSON object at all, so there are no single values to
    // list.
    if (reading.unreadable.contains(QStringLiteral("document"))) {
        setMessage(QStringLiteral("A mentett keverőbeállítás nem olvasható, az alapbeállítások "
                                  "érvényesek.") +
                   kept);
        return;
    }
    constexpr qsizetype shown = 3;
    QString list = QStringList(keys.mid(0, shown)).join(QStringLiteral(", "));
    // Five keys show the first three and then "és még 2".
    if (keys.size() > shown) list += QStringLiteral(" és még %1").arg(keys.size() - shown);
    setMessage(QStringLiteral("A mentett keverőbeállítás hibás értékei (%1) javítva.").arg(list) +
               kept);
}

// Returns true when the stored file may be overwritten, and false when a save would lose a
// document that has no copy yet. On false, error holds the reason from the read or the copy.
bool MixerModel::keepUnkeptDocument(QString* error) {
    if (!m_unkept) return true;
    const QString path = SettingsFiles::mixerStatePath();
    std::optional<QByteArray> bytes = m_unkept->bytes;
    if (!bytes) {
        // Readable now (its rights given back), or gone: either way it can
        // be dealt with.
        bytes = SettingsFiles::read(path, error);
        if (!bytes) {
            if (SettingsFiles::holdsData(path)) return false;
            m_unkept.reset();
            return true;
        }
    }
    const std::optional<QString> copy =
        SettingsFiles::keepRejected(QStringLiteral("Korbelin.MixerState"), *bytes, error);
    if (!copy) {
        // What was just read is remembered, so the next attempt goes straight to the copy.
        m_unkept->bytes = bytes;
        return false;
    }
    m_unkept.reset();
    qWarning().noquote() << "saved mixer state kept at last:" << *copy;
    setMessage(
        QStringLiteral("A korábbi, hibás keverőbeállítás most félre lett téve: %1.").arg(*copy));
    return true;
}

bool MixerModel::savesNothing() const {
    return hal::isStandIn() && !m_startState;
}

MixerState MixerModel::stateToSave() const {
    MixerState state = currentState();
    if (!hal::isStandIn() || !m_startState) return state;
    // The stand-in's devices are nobody's choice: the saved ones stay.
    for (size_t i = 0; i < state.strips.size() && i < m_startState->strips.size(); ++i) {
        // The channel numbers belong to the device they index, so they are put back together with
        // it. Names, levels and routes keep the changes made in this session.
        state.strips[i].deviceUID = m_startState->strips[i].deviceUID;
        state.strips[i].deviceHardware = m_startState->strips[i].deviceHardware;
        state.strips[i].channelLeft = m_startState->strips[i].channelLeft;
        state.strips[i].channelRight = m_startState->strips[i].channelRight;
    }
    for (size_t b = 0; b < state.buses.size() && b < m_startState->buses.size(); ++b) {
        state.buses[b].deviceUID = m_startState->buses[b].deviceUID;
        state.buses[b].deviceHardware = m_startState->buses[b].deviceHardware;
        state.buses[b].channelLeft = m_startState->buses[b].channelLeft;
    }
    return state;
}

// True also covers the case where nothing is written on purpose. The old document has to be put
// aside before storeMixerState(), which replaces the file at the same path.
bool MixerModel::saveNow() {
    m_saveWork->stop();
    // A first run on the stand-in system would make its fake devices the
    // person's choice for every later start: nothing is saved then.
    if (savesNothing()) return true;
    QString error;
    if (!keepUnkeptDocument(&error)) {
        qWarning().noquote() << "mixer state not saved: the unread document is not kept:" << error;
        setMessage(kSaveFailed +
                   QStringLiteral(": a korábbi, hibás keverőbeállítás nem tehető félre (%1), "
                                  "ezért a mentés nem írja felül.")
                       .arg(error));
        return false;
    }
    const std::optional<QByteArray> document = encodeMixerState(stateToSave());
    if (!document)
        error = QStringLiteral("érvénytelen érték a keverőben");
    else if (storeMixerState(*document, &error)) {
        // Only a message of an earlier failed save is cleared; any other one is still news to the
        // person.
        if (m_message && m_message->startsWith(kSaveFailed)) clearMessage();
        return true;
    }
    qWarning().noquote() << "mixer state not saved:" << error;
    setMessage(kSaveFailed + QStringLiteral(": ") + error + QLatin1Char('.'));
    return false;
}
