// What the window calls its controls for assistive technology: what a
// control sets and where, "Mikrofon: hangerő", "A1: némítás", in the words of
// the parameter table. A strip's control names follow the strip's renames.
// All functions are [main].
#pragma once

#include "model/parameters.h"

#include <QString>
#include <functional>
#include <initializer_list>

class BusModel;
class QWidget;
class StripModel;

namespace ControlNames {

// The row's value in a sentence: "hangerő", "bemeneti eszköz".
QString spoken(Param::Id id);
// A strip's send to bus 0–4: "útvonal A1".
QString route(int bus);

// Names `control` "<strip name>: <what()>" now, whenever the strip is
// renamed and whenever one of the strip's values `alsoOn` changes; returns
// the renaming for other signals that change `what`.
std::function<void()> forStrip(QWidget* control, StripModel* strip, std::function<QString()> what,
                               std::initializer_list<Param::Id> alsoOn = {});
// The same for the strip's value `id`: "Mikrofon: hangerő".
void forStrip(QWidget* control, StripModel* strip, Param::Id id);
// Names `control` "<bus label>: <spoken(id)>": "A1: hangerő".
void forBus(QWidget* control, const BusModel* bus, Param::Id id);

} // namespace ControlNames
