// A strip's ducking: which strip's signal lowers this one and how far, as a
// field whose menu picks the keying strip, the depth and the threshold; Up
// and Down (or the wheel) move the depth by 1 dB. A lamp at its corner lights
// while the ducking acts. The field follows the model whenever it changes.
// All members are [main].
#pragma once

#include "ui/field_menu.h"

class MixerModel;
class ReductionDot;
class StripModel;

class DuckField : public FieldMenu {
    Q_OBJECT
public:
    DuckField(StripModel* strip, MixerModel* model, QWidget* parent = nullptr);

    ReductionDot* lamp() const { return m_lamp; }
    // "Halkítás: ki", or the keying strip's name and the depth: "Mikrofon −12 dB".
    static QString titleFor(const StripModel* strip, const MixerModel* model);
    // Why the key is taken where it is, for the tooltip and screen readers.
    static QString help();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fill(QMenu& menu);
    void stepDepth(int steps);

    QPointer<StripModel> m_strip;
    QPointer<MixerModel> m_model;
    ReductionDot* m_lamp = nullptr;
};
