// Bindings of controls to the values of strip and bus models, by the
// parameter table's ids. A binding holds its model weakly: once the model is
// gone it reads 0 or false and writes nothing. Each bound control repaints on
// its own value's change only. All members are [main] unless marked otherwise.
#pragma once

#include "model/parameters.h"
#include "ui/binding.h"
#include "ui/chip_toggle.h"
#include "ui/knob.h"

#include <QObject>
#include <QPointer>

// [main] Calls f in context whenever the model's value id changes.
template <typename M, typename F> void onChange(M* model, Param::Id id, QObject* context, F f) {
    if (!model) return;
    QObject::connect(model, &M::changed, context, [id, f](Param::Id changed) {
        if (changed == id) f();
    });
}

// [main] A level row's value of `model`.
template <typename M> FloatBinding bindLevel(M* model, Param::Id id) {
    QPointer<M> m(model);
    return {[m, id] { return m ? m->level(id) : 0.0f; },
            [m, id](float v) {
                if (m) m->setLevel(id, v);
            }};
}

// [main] A knob's range and default from the row, the rest as the view wants.
inline Knob::Params knobParams(Param::Id id, QColor accent, int size, bool bipolar,
                               std::function<QString(float)> format) {
    const Param::Row& row = Param::row(id);
    return {QString::fromUtf8(row.caption),
            row.range.lo,
            row.range.hi,
            row.fallback,
            std::move(accent),
            size,
            bipolar,
            std::move(format)};
}

// [main] A knob on a level row.
template <typename M>
Knob* boundKnob(Knob::Params params, M* model, Param::Id id, QWidget* parent) {
    auto* knob = new Knob(bindLevel(model, id), std::move(params), parent);
    onChange(model, id, knob, [knob] { knob->refresh(); });
    return knob;
}

// [main] A chip that shows and flips a toggle row.
template <typename M>
ChipToggle* boundChip(ChipToggle::Params params, M* model, Param::Id id, QWidget* parent) {
    QPointer<M> m(model);
    auto* chip = new ChipToggle(
        std::move(params), [m, id] { return m && m->toggle(id); },
        [m, id] {
            if (m) m->setToggle(id, !m->toggle(id));
        },
        parent);
    onChange(model, id, chip, [chip] { chip->refresh(); });
    return chip;
}

// [main] The row's caption: a chip's or knob's title.
inline QString caption(Param::Id id) {
    return QString::fromUtf8(Param::row(id).caption);
}
