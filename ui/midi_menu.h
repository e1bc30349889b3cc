// MIDI in the window: every mappable control gets a context menu with
// "MIDI-tanulás" (the next control moved on a controller binds to it) and
// "MIDI-hozzárendelés törlése", and the settings menu a "MIDI" submenu with
// the controllers to link and the mappings. Items act on the model only.
// All functions are [main].
#pragma once

#include "model/midi_mapping.h"

#include <QPointer>

class MidiControl;
class MixerModel;
class QMenu;
class QWidget;

namespace MidiMenu {

// Gives `control` the context menu for `target`; nothing when midi is null.
void attach(QWidget* control, MidiControl* midi, const MidiTarget& target);
// The context menu's items for `target`.
void fillControl(QMenu& menu, MidiControl* midi, const MidiTarget& target);
// The settings menu's MIDI submenu.
void fillSettings(QMenu& menu, MixerModel* model);
// What a target is called in the window: "Mikrofon: hangerő", "B1: némítás",
// "Jelenet: Élő adás".
QString targetLabel(const MixerModel& model, const MidiTarget& target);
// A source as the window shows it: "CC 7, 1. csatorna", "Hangjegy 36, 10. csatorna".
QString sourceLabel(const MidiSource& source);
// A mapping as the window shows it: "CC 7, 1. csatorna → Mikrofon: hangerő".
QString mappingLabel(const MixerModel& model, const MidiMapping& mapping);
// The context menu a right-click on `control` opened, while it is open.
QMenu* openMenu(const QWidget* control);

} // namespace MidiMenu
