// The readings the meter poll publishes: strip and bus peaks, gain
// reduction, CPU load, the recorder's and player's clocks and the buses'
// loudness. A change signal
// fires only when a value differs (element by element; a NaN always
// differs). All members are [main].
#pragma once

#include "model/loudness_reading.h"
#include "model/stereo_level.h"

#include <QList>
#include <QObject>

class MeterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<StereoLevel> strips READ strips WRITE setStrips NOTIFY stripsChanged)
    Q_PROPERTY(QList<StereoLevel> buses READ buses WRITE setBuses NOTIFY busesChanged)
    Q_PROPERTY(QList<float> reduction READ reduction WRITE setReduction NOTIFY reductionChanged)
    Q_PROPERTY(QList<float> limiting READ limiting WRITE setLimiting NOTIFY limitingChanged)
    Q_PROPERTY(QList<float> ducking READ ducking WRITE setDucking NOTIFY duckingChanged)
    Q_PROPERTY(float cpuLoad READ cpuLoad WRITE setCpuLoad NOTIFY cpuLoadChanged)
    Q_PROPERTY(
        double recordSeconds READ recordSeconds WRITE setRecordSeconds NOTIFY recordSecondsChanged)
    Q_PROPERTY(
        double playerSeconds READ playerSeconds WRITE setPlayerSeconds NOTIFY playerSecondsChanged)
    Q_PROPERTY(
        QList<LoudnessReading> loudness READ loudness WRITE setLoudness NOTIFY loudnessChanged)

public:
    // 7 strip and 5 bus levels, 7 reductions and duckings, 5 limiter
    // reductions, everything 0.
    explicit MeterModel(QObject* parent = nullptr);

    const QList<StereoLevel>& strips() const { return m_strips; }
    const QList<StereoLevel>& buses() const { return m_buses; }
    const QList<float>& reduction() const { return m_reduction; } // dB, <= 0
    const QList<float>& limiting() const { return m_limiting; }   // the bus limiters', dB <= 0
    const QList<float>& ducking() const { return m_ducking; }     // dB, <= 0; 0: none acts
    float cpuLoad() const { return m_cpuLoad; }                   // 1.0 = the whole I/O period
    double recordSeconds() const { return m_recordSeconds; }
    double playerSeconds() const { return m_playerSeconds; }
    // One per bus; all none while loudness is off.
    const QList<LoudnessReading>& loudness() const { return m_loudness; }

    void setStrips(const QList<StereoLevel>& value);
    void setBuses(const QList<StereoLevel>& value);
    void setReduction(const QList<float>& value);
    void setLimiting(const QList<float>& value);
    void setDucking(const QList<float>& value);
    void setCpuLoad(float value);
    void setRecordSeconds(double value);
    void setPlayerSeconds(double value);
    void setLoudness(const QList<LoudnessReading>& value);
    // No signal at all: every level and the CPU load to 0, no reduction, no
    // present loudness (what was measured so far stays).
    void silence();

Q_SIGNALS:
    void stripsChanged(const QList<StereoLevel>& value);
    void busesChanged(const QList<StereoLevel>& value);
    void reductionChanged(const QList<float>& value);
    void limitingChanged(const QList<float>& value);
    void duckingChanged(const QList<float>& value);
    void cpuLoadChanged(float value);
    void recordSecondsChanged(double value);
    void playerSecondsChanged(double value);
    void loudnessChanged(const QList<LoudnessReading>& value);

private:
    QList<StereoLevel> m_strips;
    QList<StereoLevel> m_buses;
    QList<float> m_reduction;
    QList<float> m_ducking;
    QList<float> m_limiting;
    float m_cpuLoad = 0;
    double m_recordSeconds = 0;
    double m_playerSeconds = 0;
    QList<LoudnessReading> m_loudness;
};
