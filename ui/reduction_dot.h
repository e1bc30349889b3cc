// A small lamp that lights with the gate's and compressor's gain reduction
// of one strip, its ducking's, or a bus limiter's: invisible up to 1 dB (a
// limiter's: 0.1 dB), then brighter with more reduction.
// All members are [main] unless marked otherwise.
#pragma once

#include <QPointer>
#include <QWidget>

class MeterModel;

class ReductionDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 5;

    enum class Source { strip, stripDucking, busLimiter };

    // [main] Follows meters.reduction[index], meters.ducking[index] or
    // meters.limiting[index].
    ReductionDot(MeterModel* meters, int index, QWidget* parent = nullptr,
                 Source source = Source::strip);

    // [any] Lamp opacity for a reduction in dB: 0 unless below −1 dB, then
    // min(r / −12 + 0.3, 1); a limiter's lights from −0.1 dB.
    static double opacityFor(float reductionDb, Source source = Source::strip);
    // [main] The reduction shown now, and its help text.
    float reduction() const { return m_reduction; }
    QString helpText() const;

private:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent*) override;
    void take(float reductionDb);

    QPointer<MeterModel> m_meters;
    int m_index;
    Source m_source;
    float m_reduction = 0;
};
