// The output bus panel: name, output device and channels (or the fixed
// virtual output of B1 and B2), fader with meter, the loudness readout while
// loudness is on, mono and mute switches, and the limiter's switch, ceiling
// and lamp.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/bus_model.h"
#include "ui/panel_background.h"

#include <QPointer>

class BusFader;

class ChipToggle;
class FieldMenu;
class Knob;
class LoudnessReadout;
class MixerModel;
class ReductionDot;
class QLabel;
class SourceField;

class BusView : public PanelBackground {
    Q_OBJECT
public:
    static constexpr int kWidth = 98;

    // [main]
    BusView(BusModel* bus, MixerModel* model, QWidget* parent = nullptr);

    BusModel* bus() const { return m_bus; }
    QLabel* title() const { return m_title; }
    QLabel* kindLabel() const { return m_kind; }
    FieldMenu* deviceMenu() const { return m_deviceMenu; }       // buses A1–A3
    FieldMenu* channelMenu() const { return m_channelMenu; }     // buses A1–A3
    SourceField* virtualField() const { return m_virtualField; } // buses B1, B2
    BusFader* fader() const { return m_fader; }
    ChipToggle* monoChip() const { return m_monoChip; }
    ChipToggle* muteChip() const { return m_muteChip; }
    LoudnessReadout* loudness() const { return m_loudness; }
    ChipToggle* limiterChip() const { return m_limiterChip; }
    Knob* ceilingKnob() const { return m_ceilingKnob; }
    ReductionDot* limiterDot() const { return m_limiterDot; }
    // [main] The limiter switch's help: what it does and, while on, the delay it adds.
    QString limiterHelp() const;

private:
    QWidget* makeTitle();
    QWidget* makeHardwareTarget(MixerModel* model);
    QWidget* makeVirtualTarget(MixerModel* model);
    QWidget* makeSwitches();
    QWidget* makeLimiter(MixerModel* model);

    QPointer<BusModel> m_bus;
    QLabel* m_title = nullptr;
    QLabel* m_kind = nullptr;
    FieldMenu* m_deviceMenu = nullptr;
    FieldMenu* m_channelMenu = nullptr;
    SourceField* m_virtualField = nullptr;
    BusFader* m_fader = nullptr;
    ChipToggle* m_monoChip = nullptr;
    ChipToggle* m_muteChip = nullptr;
    LoudnessReadout* m_loudness = nullptr;
    ChipToggle* m_limiterChip = nullptr;
    Knob* m_ceilingKnob = nullptr;
    ReductionDot* m_limiterDot = nullptr;
    QPointer<MixerModel> m_model;
};
