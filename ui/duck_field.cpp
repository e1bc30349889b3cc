/*
 * Shows and edits one strip's ducking through a menu field. The constructor hands the base
 * closures for the title, the off state and the menu, then subscribes to the strip's key and depth
 * and to the names of the model's strips, so that a change leads to refresh(). Menu entries, keys
 * and wheel write to the strip and leave the field's text alone; it comes back by way of those
 * subscriptions.
 */
#include "ui/duck_field.h"

#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "ui/control_names.h"
#include "ui/device_menus.h"
#include "ui/format.h"
#include "ui/model_binding.h"
#include "ui/reduction_dot.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr float kDepths[] = {-6, -12, -18, -24, -30, -40};
constexpr float kThresholds[] = {-50, -40, -30, -20};

// Rounds to a whole number and shows a true minus sign: -12.4 with "dB" becomes "−12 dB".
QString wholeDb(float db, const char* unit) {
    return QString::number(int(std::lround(db))).replace(QLatin1Char('-'), QChar(0x2212)) +
           QLatin1Char(' ') + QLatin1String(unit);
}

} // namespace

// The base asks for its title while this object is still being built, so
// the title reads the models, not the members.
DuckField::DuckField(StripModel* strip, MixerModel* model, QWidget* parent)
    : FieldMenu({[s = QPointer<StripModel>(strip), m = QPointer<MixerModel>(model)] {
                     return titleFor(s.data(), m.data());
                 },
                 {},
                 [s = QPointer<StripModel>(strip)] { return !s || !s->duckBy(); },
                 [this](QMenu& menu) { fill(menu); },
                 help()},
                parent),
      m_strip(strip), m_model(model) {
    // The lamp is given this strip's own index, not the keying strip's.
    m_lamp = new ReductionDot(model ? model->meters() : nullptr, strip->index(), this,
                              ReductionDot::Source::stripDucking);
    // The threshold is left out because the title does not show it; fill() reads it when it builds
    // the menu.
    for (const Param::Id id : {Param::Id::duckBy, Param::Id::duckDb})
        onChange(strip, id, this, [this] { refresh(); });
    // The keying strip's name is in the title.
    if (model)
        for (StripModel* other : model->strips())
            onChange(other, Param::Id::name, this, [this] { refresh(); });
    ControlNames::forStrip(this, strip, Param::Id::duckBy);
}

QString DuckField::titleFor(const StripModel* s, const MixerModel* model) {
    if (!s || !s->duckBy()) return QStringLiteral("Halkítás: ki");
    const int key = *s->duckBy();
    // Keys count from zero. One beyond the model's strips, or any key without a model, is shown as
    // a number counted from one: key 6 reads "7".
    const QString name = model && key < model->strips().size() ? model->strips()[key]->name()
                                                               : QString::number(key + 1);
    return name + QLatin1Char(' ') + wholeDb(s->duckDb(), "dB");
}

QString DuckField::help() {
    return QStringLiteral(
        "Halkítás: a választott sáv jele lehalkítja ezt a sávot (10 ms alatt, a jel után "
        "150 ms-ig tartva, 400 ms alatt vissza). A jelet a kapu és a kompresszor után, a "
        "hangerő előtt veszi: a halkító sáv hangereje nem számít, a némított sáv nem "
        "halkít. Fel/Le: a mérték 1 dB-lel.");
}

// Each action holds a weak pointer and the value to write, as it runs after this function has
// returned.
void DuckField::fill(QMenu& menu) {
    StripModel* s = m_strip.data();
    if (!s || !m_model) return;
    using DeviceMenus::marked;
    QPointer<StripModel> strip(s);
    menu.addSection(QStringLiteral("Halkítja"));
    menu.addAction(marked(QStringLiteral("Senki (ki)"), !s->duckBy()), [strip] {
        if (strip) strip->setDuckBy(std::nullopt);
    });
    for (const StripModel* other : m_model->strips()) {
        // A strip is not offered as its own key.
        if (other == s) continue;
        const int key = other->index();
        QAction* a = menu.addAction(marked(other->name(), s->duckBy() == key), [strip, key] {
            if (strip) strip->setDuckBy(key);
        });
        // A key the strip finds fault with stays listed but disabled, with the reason as its
        // tooltip.
        if (const QString fault = s->duckByFault(key); !fault.isEmpty()) {
            a->setEnabled(false);
            a->setToolTip(fault);
        }
    }
    // Menus do not show action tooltips by default; without this the reason would not appear.
    menu.setToolTipsVisible(true);
    menu.addSection(QStringLiteral("Mérték"));
    // Ticks only an exact match: a depth of -13 dB, reached by key or wheel, leaves the presets
    // unticked.
    for (const float depth : kDepths)
        menu.addAction(marked(wholeDb(depth, "dB"), s->duckDb() == depth), [strip, depth] {
            if (strip) strip->setLevel(Param::Id::duckDb, depth);
        });
    menu.addSection(QStringLiteral("Küszöb"));
    for (const float threshold : kThresholds)
        menu.addAction(marked(wholeDb(threshold, "dBFS"), s->duckThresholdDb() == threshold),
                       [strip, threshold] {
                           if (strip) strip->setLevel(Param::Id::duckThresholdDb, threshold);
                       });
}

// Positive steps raise the value towards 0 dB, so they duck less. Rounding first puts the depth
// back on whole numbers: from -12.4, one step up gives -12 + 1 = -11. The clamp keeps the result
// within the parameter's range.
void DuckField::stepDepth(int steps) {
    StripModel* s = m_strip.data();
    if (!s) return;
    const float now = std::round(s->duckDb());
    s->setLevel(Param::Id::duckDb, Param::duckDepthDb.clamp(now + float(steps)));
}

void DuckField::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        stepDepth(e->key() == Qt::Key_Up ? 1 : -1);
        e->accept();
        return;
    }
    FieldMenu::keyPressEvent(e);
}

void DuckField::wheelEvent(QWheelEvent* e) {
    // A full notch is 120 units and the division drops the rest: 240 gives two steps, while 60
    // gives none and goes to the base.
    const int notches = e->angleDelta().y() / 120;
    if (notches == 0) return FieldMenu::wheelEvent(e);
    stepDepth(notches);
    e->accept();
}

void DuckField::resizeEvent(QResizeEvent* e) {
    FieldMenu::resizeEvent(e);
    // Keeps the lamp 2 px from the top and right edges at each new width, and above the field's
    // other children.
    m_lamp->move(width() - ReductionDot::kSize - 2, 2);
    m_lamp->raise();
}
