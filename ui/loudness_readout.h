// A bus's loudness beside its fader while the loudness meters are on: the
// short-term loudness large, the integrated value small, and a button that
// starts the integration afresh. Hidden while the meters are off.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/loudness_reading.h"
#include "ui/binding.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class MixerModel;

class LoudnessReadout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    // [main] Follows model's loudness switch and meters()->loudness()[bus].
    LoudnessReadout(MixerModel* model, int bus, QWidget* parent = nullptr);

    // [any] "−23.0" (U+2212), "−∞" where there is no reading.
    static QString valueText(double lufs);
    const LoudnessReading& reading() const { return m_reading; }
    QAbstractButton* resetButton() const { return m_reset; }

private:
    void take(const LoudnessReading& r);
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

    QPointer<MixerModel> m_model;
    int m_bus;
    LoudnessReading m_reading;
    QAbstractButton* m_reset;
};
