// The channel strip panel: name, source, dynamics and equaliser knobs, pan,
// bus sends, fader with meter and the mono, solo and mute switches. Every
// control is bound to one property of the strip model; the panel repaints
// only the control whose property changed.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/strip_model.h"
#include "ui/panel_background.h"
#include "ui/strip_source.h"

#include <QPointer>

class ChipToggle;
class DuckField;
class Knob;
class MixerModel;
class PanSlider;
class QLineEdit;
class ReductionDot;
class RouteGrid;
class StripFader;

class StripView : public PanelBackground {
    Q_OBJECT
public:
    static constexpr int kWidth = 140;

    // [main]
    StripView(StripModel* strip, MixerModel* model, QWidget* parent = nullptr);

    // [any] The accent of a strip kind.
    static const QColor& accentFor(StripModel::Kind kind);

    StripModel* strip() const { return m_strip; }
    QLineEdit* nameField() const { return m_name; }
    const StripSource& source() const { return m_source; }
    Knob* gateKnob() const { return m_gate; }
    Knob* compKnob() const { return m_comp; }
    Knob* eqKnob(int band) const { return m_eq[band]; } // 0 low, 1 mid, 2 high
    PanSlider* panSlider() const { return m_pan; }
    RouteGrid* routeGrid() const { return m_routes; }
    DuckField* duckField() const { return m_duck; }
    StripFader* fader() const { return m_fader; }
    ReductionDot* reductionDot() const { return m_dot; }
    ChipToggle* monoChip() const { return m_monoChip; }
    ChipToggle* soloChip() const { return m_soloChip; }
    ChipToggle* muteChip() const { return m_muteChip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeDynamics(MixerModel* model);
    QWidget* makeEqualiser();
    QWidget* makeSwitches();
    void placeReductionDot();
    void attachMidi(MixerModel* model);
    void nameControls();

    QPointer<StripModel> m_strip;
    QColor m_accent;
    QLineEdit* m_name = nullptr;
    StripSource m_source;
    QWidget* m_dynamics = nullptr;
    Knob* m_gate = nullptr;
    Knob* m_comp = nullptr;
    Knob* m_eq[3] = {};
    PanSlider* m_pan = nullptr;
    RouteGrid* m_routes = nullptr;
    DuckField* m_duck = nullptr;
    StripFader* m_fader = nullptr;
    ReductionDot* m_dot = nullptr;
    ChipToggle* m_monoChip = nullptr;
    ChipToggle* m_soloChip = nullptr;
    ChipToggle* m_muteChip = nullptr;
};
