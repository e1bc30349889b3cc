/*
 * Builds the MIDI menus and the texts in them. attach puts an event filter on a control; a
 * context-menu request there creates a menu, which fillControl fills with a learn and a clear item
 * for the control's target. fillSettings lists the controllers and the mappings for the settings
 * menu. Both take their wording from the label functions. The learning, linked and mapped states
 * are read once, while a menu is being filled, so an open menu keeps showing the state of that
 * moment.
 */
#include "ui/midi_menu.h"

#include "model/bus_model.h"
#include "model/midi_control.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "ui/device_menus.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QWidget>

namespace MidiMenu {

namespace {

// Opens the menu on a context-menu request; a child of the control, so it
// goes with it.
class Opener : public QObject {
public:
    // Having the control as parent is also what lets openMenu find this object again among the
    // control's children; nothing else keeps a pointer to it.
    Opener(QWidget* control, MidiControl* midi, MidiTarget target)
        : QObject(control), m_midi(midi), m_target(std::move(target)) {
        control->installEventFilter(this);
    }
    // The menu deletes itself on closing, after which this reads null and openMenu reports no
    // menu.
    QPointer<QMenu> open;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false passes the event on to the control. Once the MidiControl is gone,
        // context-menu requests take that way too.
        if (event->type() != QEvent::ContextMenu || !m_midi) return false;
        auto* control = static_cast<QWidget*>(watched);
        auto* menu = new QMenu(control);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillControl(*menu, m_midi, m_target);
        open = menu;
        // popup returns at once, so the menu has to live on the heap and outlast this call.
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    QPointer<MidiControl> m_midi;
    MidiTarget m_target;
};

} // namespace

void attach(QWidget* control, MidiControl* midi, const MidiTarget& target) {
    if (control && midi) new Opener(control, midi, target);
}

QMenu* openMenu(const QWidget* control) {
    if (!control) return nullptr;
    // Opener has no Q_OBJECT macro, so qobject_cast could not pick it out; dynamic_cast can.
    for (QObject* child : control->children())
        if (auto* opener = dynamic_cast<Opener*>(child)) return opener->open;
    return nullptr;
}

QString targetLabel(const MixerModel& model, const MidiTarget& target) {
    static const QHash<QString, QString> actions = {{"play", "lejátszás"}, {"stop", "leállítás"}};
    const Param::Row* row = target.row();
    QString what = row ? QString::fromUtf8(row->spoken) : actions.value(target.parameter);
    // A bus number of 0 or more marks a route, whose text replaces whatever the row or the action
    // gave. A parameter that neither of them knows is shown by its own id instead of a blank.
    if (const int bus = target.routeBus(); bus >= 0)
        what = BusModel::label(bus) + QLatin1Char(' ') +
               QString::fromUtf8(Param::row(Param::Id::routes).spoken);
    else if (what.isEmpty())
        what = target.parameter;
    switch (target.scope) {
    case MidiTarget::Scope::strip:
        // An index with no strip gives null here, and the label falls through to target.text()
        // below.
        if (const StripModel* s = model.strips().value(target.index))
            return s->name() + QStringLiteral(": ") + what;
        break;
    case MidiTarget::Scope::bus:
        return BusModel::label(target.index) + QStringLiteral(": ") + what;
    case MidiTarget::Scope::player:
        return QStringLiteral("Magnó: ") + what;
    case MidiTarget::Scope::record:
        return QStringLiteral("Felvétel");
    case MidiTarget::Scope::scene:
        return QStringLiteral("Jelenet: ") + target.scene;
    }
    return target.text();
}

QString sourceLabel(const MidiSource& source) {
    // Channels count from 0 in the source and from 1 on screen: channel 9 is shown as 10.
    return (source.kind == MidiSource::Kind::cc ? QStringLiteral("CC %1, %2. csatorna")
                                                : QStringLiteral("Hangjegy %1, %2. csatorna"))
        .arg(source.number)
        .arg(source.channel + 1);
}

QString mappingLabel(const MixerModel& model, const MidiMapping& mapping) {
    return sourceLabel(mapping.source) + QStringLiteral(" → ") + targetLabel(model, mapping.target);
}

void fillControl(QMenu& menu, MidiControl* midi, const MidiTarget& target) {
    QPointer<MidiControl> m(midi);
    // Captured by the click handler, so a click does what the caption says even if learning has
    // begun or ended since the menu was filled.
    const bool learning = midi->learning() == target;
    QAction* learn = menu.addAction(learning ? QStringLiteral("MIDI-tanulás megszakítása")
                                             : QStringLiteral("MIDI-tanulás"));
    QObject::connect(learn, &QAction::triggered, midi, [m, target, learning] {
        if (!m) return;
        if (learning)
            m->cancelLearning();
        else
            m->learn(target);
    });
    const std::optional<MidiMapping> mapped = midi->mappingFor(target);
    QAction* clear = menu.addAction(
        mapped ? QStringLiteral("MIDI-hozzárendelés törlése (%1)").arg(sourceLabel(mapped->source))
               : QStringLiteral("MIDI-hozzárendelés törlése"));
    clear->setEnabled(mapped.has_value());
    QObject::connect(clear, &QAction::triggered, midi, [m, target] {
        if (m) m->clear(target);
    });
}

void fillSettings(QMenu& menu, MixerModel* model) {
    MidiControl* midi = model->midi();
    QPointer<MidiControl> m(midi);
    menu.addSection(QStringLiteral("Vezérlők"));
    QStringList offered = model->midiSources();
    for (const QString& name : midi->settings().controllers)
        if (!offered.contains(name)) offered << name; // wanted, not plugged in now
    if (offered.isEmpty()) menu.addAction(QStringLiteral("Nincs MIDI-vezérlő"))->setEnabled(false);
    for (const QString& name : offered) {
        const bool linked = midi->settings().controllers.contains(name);
        menu.addAction(DeviceMenus::marked(name, linked), midi, [m, name, linked] {
            if (!m) return;
            // Read afresh at the click, so that changes made to the list while the menu was open
            // survive; only this one name is added or removed.
            QStringList names = m->settings().controllers;
            if (linked)
                names.removeAll(name);
            else
                names << name;
            m->setControllers(names);
        });
    }
    menu.addSection(QStringLiteral("Hozzárendelések"));
    if (midi->settings().mappings.empty())
        menu.addAction(
                QStringLiteral("Nincs hozzárendelés — jobb kattintás egy vezérlőn: MIDI-tanulás"))
            ->setEnabled(false);
    // The mappings are listed for information, hence disabled; one is removed through the context
    // menu of its control.
    for (const MidiMapping& mapping : midi->settings().mappings)
        menu.addAction(mappingLabel(*model, mapping))->setEnabled(false);
}

} // namespace MidiMenu
