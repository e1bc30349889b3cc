// The 30 Hz meter pass: engine meters, gain reduction, CPU load, the
// recorder's and player's clocks and the buses' loudness into the meter
// model, publishing only what really moved; every 60th pass also refreshes the process list. MIDI
// from the controllers is taken in on the same pass, and their feedback sent.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "audio/hal/midi_port.h"
#include "audio/hal/system.h"
#include "media/recorder.h"
#include "model/midi_control.h"

#include <cmath>

namespace {

constexpr float kCpuStep = 0.005f;   // smaller CPU changes are not shown
constexpr double kPlayerStep = 0.02; // seconds
constexpr int64_t kProcessTicks = 60;

// True when the change is larger than step; a NaN on either side counts.
template <class T> bool movedMoreThan(T now, T shown, T step) {
    return !(std::fabs(now - shown) <= step);
}

} // namespace

QStringList MixerModel::midiSources() const {
    hal::MidiPort* port = m_audioEnabled ? hal::system().midiPort() : nullptr;
    return port ? port->controllers() : QStringList();
}

void MixerModel::pollMidi() {
    hal::MidiPort* port = hal::system().midiPort();
    if (!port) return;
    // What arrived since the last take is one batch: a controller sweeping
    // writes each value once per take.
    std::vector<midi::Event> events;
    port->received().drain([&](const midi::Event& e) { events.push_back(e); });
    if (!events.empty()) m_midi->receive(events);
    const std::vector<uint8_t> out = m_midi->feedback();
    for (size_t i = 0; i + 2 < out.size(); i += 3)
        if (!port->toSend().push({out[i], out[i + 1], out[i + 2]})) {
            m_midi->resendAll(); // once there is room, so no value is left stale
            return;
        }
}

void MixerModel::midiArrived() {
    if (m_midiTakenSincePass) return;
    m_midiTakenSincePass = true;
    pollMidi();
}

void MixerModel::pollMeters() {
    pollMidi();
    m_midiTakenSincePass = false;
    kr_engine* e = engine();
    // A stopped engine's meters hold their last readings: the silence set
    // when it stopped stays.
    if (!metersSilent()) {
        QList<StereoLevel> strips = m_meters->strips();
        QList<StereoLevel> buses = m_meters->buses();
        QList<float> reduction = m_meters->reduction();
        QList<float> ducking = m_meters->ducking();
        for (qsizetype i = 0; i < strips.size(); ++i) {
            kr_strip_get_meter(e, uint32_t(i), &strips[i].left, &strips[i].right);
            if (i < reduction.size()) reduction[i] = kr_strip_get_reduction_db(e, uint32_t(i));
            if (i < ducking.size()) ducking[i] = kr_strip_get_duck_db(e, uint32_t(i));
        }
        QList<float> limiting = m_meters->limiting();
        for (qsizetype j = 0; j < buses.size(); ++j) {
            kr_bus_get_meter(e, uint32_t(j), &buses[j].left, &buses[j].right);
            if (j < limiting.size()) limiting[j] = kr_bus_get_limiter_reduction_db(e, uint32_t(j));
        }
        m_meters->setStrips(strips);
        m_meters->setBuses(buses);
        m_meters->setReduction(reduction);
        m_meters->setLimiting(limiting);
        m_meters->setDucking(ducking);

        const float cpu = kr_cpu_load(e);
        if (movedMoreThan(cpu, m_meters->cpuLoad(), kCpuStep)) m_meters->setCpuLoad(cpu);
        pollLoudness();
    }

    if (m_isRecording && m_recorder) {
        if (m_recorder->writeError()) {
            // Stop at once so that the user learns of it while it matters.
            stopRecording();
        } else if (m_recorder->sampleRate() > 0) {
            m_meters->setRecordSeconds(double(m_recorder->frames()) / m_recorder->sampleRate());
        }
    }

    const double position = m_player ? m_player->position() : 0.0;
    if (movedMoreThan(position, m_meters->playerSeconds(), kPlayerStep))
        m_meters->setPlayerSeconds(position);

    if (++m_meterTicks % kProcessTicks == 0) setAudioProcesses(CA::audioProcesses());
}
