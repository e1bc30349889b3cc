// A fader bound to a strip's or a bus's gain, with its meter and the
// decibel read-out below: StripFader and BusFader.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/mixer_limits.h"
#include "ui/binding.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

class BusModel;
class Fader;
class MeterModel;
class StripModel;

class GainFader : public QWidget {
    Q_OBJECT
public:
    static constexpr float kLo = MixerLimits::gainDb.lo;
    static constexpr float kHi = MixerLimits::gainDb.hi;
    static constexpr int kMinFaderHeight = 170;
    static constexpr int kSpacing = 4;

    Fader* fader() const { return m_fader; }
    QLabel* readout() const { return m_readout; }
    // [any] "+1.5 dB", "0.0 dB", "−∞ dB".
    static QString readoutText(float gainDb);

protected:
    // [main] `gain` reads and writes the gain; the owner connects its change
    // signal to refresh() and its meter to the fader's meter.
    GainFader(FloatBinding gain, QColor accent, QWidget* parent);
    void refresh();

private:
    FloatBinding m_gain;
    Fader* m_fader;
    QLabel* m_readout;
};

class StripFader : public GainFader {
    Q_OBJECT
public:
    // [main] Shows meters.strips[strip.index].
    StripFader(StripModel* strip, MeterModel* meters, QColor accent, QWidget* parent = nullptr);
};

class BusFader : public GainFader {
    Q_OBJECT
public:
    // [main] Shows meters.buses[bus.index].
    BusFader(BusModel* bus, MeterModel* meters, QColor accent, QWidget* parent = nullptr);
};
