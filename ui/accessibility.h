// What the mixer's own controls tell assistive technology. A control that
// paints itself reports through one of the small interfaces below; one
// factory turns them into Qt accessibles, so a screen reader hears a role, a
// value with its unit, an on or off state. The name ("Mikrofon: hangerő")
// is the view's: it sets the widget's accessible name.
// All members are [main].
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QWidget;

namespace Accessibility {

// A number in a range: a knob, a fader, a slider.
class ValueControl {
public:
    struct Reading {
        double value = 0;
        double lo = 0;
        double hi = 1;
        double step = 0; // one arrow key
        QString text;    // as read aloud, with its unit: "-6,0 dB"
    };
    virtual Reading accessibleReading() const = 0;
    // A value assistive technology sets; the control clamps and writes it.
    virtual void setAccessibleValue(double value) = 0;
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Slider; }
    // What the control does and how to work it; empty: its tooltip.
    virtual QString accessibleHelp() const { return {}; }

protected:
    ~ValueControl() = default;
};

// A switch that is on or off: a chip, the power button.
class SwitchControl {
public:
    virtual bool accessibleChecked() const = 0;

protected:
    ~SwitchControl() = default;
};

// A field that opens a menu of choices and shows the current one.
class ChoiceControl {
public:
    virtual QString accessibleChoice() const = 0;
    virtual QString accessibleHelp() const { return {}; }

protected:
    ~ChoiceControl() = default;
};

// Tells a listening screen reader that the control's value, choice or
// on/off state changed, whoever changed it.
void announceValue(QWidget* control);
void announceChecked(QWidget* control);

// Hears every announcement as well as the screen reader does, or in its
// place where none listens (the tests' offscreen platform has none); empty:
// nobody.
using Listener = std::function<void(QAccessibleEvent& event)>;
void setListener(Listener listener);

} // namespace Accessibility
