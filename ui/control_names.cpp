/*
 * Composes accessible names from the parameter table and the models' names and sets them on
 * widgets. A strip control's name is composed again through onChange(), while a bus control's is
 * set once, because it rests on the bus index and the parameter alone.
 */
#include "ui/control_names.h"

#include "model/bus_model.h"
#include "model/strip_model.h"
#include "ui/model_binding.h"

#include <QPointer>
#include <QWidget>

namespace ControlNames {

QString spoken(Param::Id id) {
    return QString::fromUtf8(Param::row(id).spoken);
}

QString route(int bus) {
    return spoken(Param::Id::routes) + QLatin1Char(' ') + BusModel::label(bus);
}

std::function<void()> forStrip(QWidget* control, StripModel* strip, std::function<QString()> what,
                               std::initializer_list<Param::Id> alsoOn) {
    // Callers get a callable even here, so they can invoke the result unchecked.
    if (!control || !strip) return [] {};
    QPointer<StripModel> s(strip);
    QPointer<QWidget> c(control);
    // Weak pointers: the returned function may outlive the control or the strip, and then does
    // nothing.
    std::function<void()> rename = [c, s, what = std::move(what)] {
        if (s && c) c->setAccessibleName(s->name() + QStringLiteral(": ") + what());
    };
    rename();
    onChange(strip, Param::Id::name, control, rename);
    for (const Param::Id id : alsoOn) onChange(strip, id, control, rename);
    return rename;
}

void forStrip(QWidget* control, StripModel* strip, Param::Id id) {
    forStrip(control, strip, [id] { return spoken(id); });
}

void forBus(QWidget* control, const BusModel* bus, Param::Id id) {
    if (control && bus)
        control->setAccessibleName(BusModel::label(bus->index()) + QStringLiteral(": ") +
                                   spoken(id));
}

} // namespace ControlNames
