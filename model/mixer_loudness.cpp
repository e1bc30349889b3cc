// The buses' loudness meters as the mixer runs them: the switch, the reset,
// the rate they measure at and the readings' way into the meter model.
#include "model/mixer_model.h"

#include "model/assign.h"
#include "model/loudness_meter.h"

LoudnessMeter& MixerModel::loudnessMeter() {
    if (!m_loudness) m_loudness = std::make_unique<LoudnessMeter>(engine(), m_sampleRate);
    return *m_loudness;
}

void MixerModel::setLoudnessOn(bool value) {
    if (!assign(m_loudnessOn, value)) return;
    if (m_status.isRunning()) loudnessMeter().setSampleRate(m_status.report.sampleRate);
    loudnessMeter().setEnabled(value);
    pollLoudness();
    Q_EMIT loudnessOnChanged(value);
    scheduleSave();
}

void MixerModel::resetLoudness(int bus) {
    if (m_loudness) m_loudness->reset(bus);
}

uint64_t MixerModel::loudnessDroppedFrames() const {
    return m_loudness ? m_loudness->droppedFrames() : 0;
}

void MixerModel::refreshLoudness() {
    if (m_loudness) m_loudness->drain();
    pollLoudness();
}

void MixerModel::pollLoudness() {
    QList<LoudnessReading> readings(KR_BUSES);
    if (m_loudnessOn && m_loudness) {
        if (m_status.isRunning()) m_loudness->setSampleRate(m_status.report.sampleRate);
        const LoudnessMeter::Readings now = m_loudness->readings();
        // Stopped, the meters still hold the last frames they were given.
        const bool stopped = metersSilent();
        for (int b = 0; b < KR_BUSES; ++b)
            readings[b] = stopped ? now[size_t(b)].soFar() : now[size_t(b)];
    }
    m_meters->setLoudness(readings);
}
