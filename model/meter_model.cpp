/*
 * Holds the latest meter values and tells listeners when one changes. Each setter compares, stores
 * and then emits, so a slot that reads the model back finds the new value, and a poll that brings
 * nothing new sends no signal. silence() uses the same setters and so announces only what was not
 * already at rest.
 */
#include "model/meter_model.h"

#include "engine/kr_engine.h"

MeterModel::MeterModel(QObject* parent)
    : QObject(parent), m_strips(KR_STRIPS), m_buses(KR_BUSES), m_reduction(KR_STRIPS, 0.0f),
      m_ducking(KR_STRIPS, 0.0f), m_limiting(KR_BUSES, 0.0f), m_loudness(KR_BUSES) {}

namespace {

// Element by element with ==, so a NaN element is always a change (QList's
// own == takes shared data as equal without looking).
template <class T> bool same(const QList<T>& a, const QList<T>& b) {
    // Besides being a change in itself, a different length would let the loop index past the end
    // of b.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace

void MeterModel::setStrips(const QList<StereoLevel>& value) {
    if (same(m_strips, value)) return;
    m_strips = value;
    Q_EMIT stripsChanged(m_strips);
}

void MeterModel::setBuses(const QList<StereoLevel>& value) {
    if (same(m_buses, value)) return;
    m_buses = value;
    Q_EMIT busesChanged(m_buses);
}

void MeterModel::setReduction(const QList<float>& value) {
    if (same(m_reduction, value)) return;
    m_reduction = value;
    Q_EMIT reductionChanged(m_reduction);
}

void MeterModel::setLimiting(const QList<float>& value) {
    if (same(m_limiting, value)) return;
    m_limiting = value;
    Q_EMIT limitingChanged(m_limiting);
}

void MeterModel::setDucking(const QList<float>& value) {
    if (same(m_ducking, value)) return;
    m_ducking = value;
    Q_EMIT duckingChanged(m_ducking);
}

void MeterModel::setCpuLoad(float value) {
    if (m_cpuLoad == value) return;
    m_cpuLoad = value;
    Q_EMIT cpuLoadChanged(m_cpuLoad);
}

void MeterModel::setRecordSeconds(double value) {
    if (m_recordSeconds == value) return;
    m_recordSeconds = value;
    Q_EMIT recordSecondsChanged(m_recordSeconds);
}

void MeterModel::setPlayerSeconds(double value) {
    if (m_playerSeconds == value) return;
    m_playerSeconds = value;
    Q_EMIT playerSecondsChanged(m_playerSeconds);
}

void MeterModel::setLoudness(const QList<LoudnessReading>& value) {
    if (same(m_loudness, value)) return;
    m_loudness = value;
    Q_EMIT loudnessChanged(m_loudness);
}

void MeterModel::silence() {
    // The sizes come from the current lists, so a list that was set at another length keeps it.
    setStrips(QList<StereoLevel>(m_strips.size()));
    setBuses(QList<StereoLevel>(m_buses.size()));
    setReduction(QList<float>(m_reduction.size(), 0.0f));
    setLimiting(QList<float>(m_limiting.size(), 0.0f));
    setDucking(QList<float>(m_ducking.size(), 0.0f));
    // The recorder's and player's clocks are left as they are.
    setCpuLoad(0);
    // The edit is made on a copy: changing m_loudness in place would leave setLoudness() nothing
    // to compare, and no signal would go out.
    QList<LoudnessReading> loudness = m_loudness;
    for (LoudnessReading& r : loudness) r = r.soFar();
    setLoudness(loudness);
}
