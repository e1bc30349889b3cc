// Bindings of controls to model properties. A binding holds its model
// weakly: once the model is gone it reads 0 or false and writes nothing.
// Each bound control repaints on its own property's change signal only.
// All members are [main] unless marked otherwise.
#pragma once

#include "ui/binding.h"
#include "ui/chip_toggle.h"
#include "ui/knob.h"

#include <QObject>
#include <QPointer>

// [main] A float property of `model` through its getter and setter.
template <typename M>
FloatBinding bindFloat(M* model, float (M::*get)() const, void (M::*set)(float)) {
    QPointer<M> m(model);
    return {[m, get] { return m ? (m.data()->*get)() : 0.0f; },
            [m, set](float v) {
                if (m) (m.data()->*set)(v);
            }};
}

// [main] A knob on a float property, repainted when `changed` fires.
template <typename M, typename Signal>
Knob* boundKnob(Knob::Params params, M* model, float (M::*get)() const, void (M::*set)(float),
                Signal changed, QWidget* parent) {
    auto* knob = new Knob(bindFloat(model, get, set), std::move(params), parent);
    if (model) QObject::connect(model, changed, knob, [knob] { knob->update(); });
    return knob;
}

// [main] A chip that shows and toggles a boolean property.
template <typename M, typename Signal>
ChipToggle* boundChip(ChipToggle::Params params, M* model, bool (M::*get)() const,
                      void (M::*set)(bool), Signal changed, QWidget* parent) {
    QPointer<M> m(model);
    auto* chip = new ChipToggle(
        std::move(params), [m, get] { return m && (m.data()->*get)(); },
        [m, get, set] {
            if (m) (m.data()->*set)(!(m.data()->*get)());
        },
        parent);
    if (model) QObject::connect(model, changed, chip, &ChipToggle::refresh);
    return chip;
}
