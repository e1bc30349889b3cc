/*
 * Answers assistive technology for widgets that implement ValueControl, SwitchControl or
 * ChoiceControl. A factory registered at application start picks a wrapper by the interface a
 * widget implements, and the wrapper asks the control anew on each query instead of keeping a copy
 * of its state. Changes travel the other way: announceValue and announceChecked build an event,
 * which goes first to the listener set by setListener and then to Qt. With neither a listener nor
 * active accessibility, no event is built.
 */
#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace Accessibility {

namespace {

// The control's own texts: its name is the view's, its description its help.
QString controlText(QWidget* w, QAccessible::Text t, const QString& help) {
    if (t == QAccessible::Description && w->accessibleDescription().isEmpty() && !help.isEmpty())
        return help;
    if (t == QAccessible::Name && w->accessibleName().isEmpty())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    // Empty sends the caller on to QAccessibleWidget::text, so a name or description set on the
    // widget wins over the button text or help given here.
    return {};
}

// Presents a ValueControl both as a widget and as a numeric range. Each use casts the widget again
// through control(), so every method has to cope with null.
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ValueAccessible(QWidget* w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override {
        const ValueControl* c = control();
        return c ? c->accessibleRole() : QAccessible::Slider;
    }
    QString text(QAccessible::Text t) const override {
        const ValueControl* c = control();
        if (!c) return QAccessibleWidget::text(t);
        if (t == QAccessible::Value) return c->accessibleReading().text;
        const QString own = controlText(widget(), t, c->accessibleHelp());
        return own.isEmpty() ? QAccessibleWidget::text(t) : own;
    }
    // Qt reaches the range methods only through this cast. The static_cast matters because the
    // second base sits at another address than this, and a void* cannot be adjusted afterwards.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return reading().value; }
    // A value that does not convert to a number is dropped; keeping it within lo and hi is left to
    // the control.
    void setCurrentValue(const QVariant& value) override {
        if (ValueControl* c = control(); c && value.canConvert<double>())
            c->setAccessibleValue(value.toDouble());
    }
    QVariant maximumValue() const override { return reading().hi; }
    QVariant minimumValue() const override { return reading().lo; }
    QVariant minimumStepSize() const override { return reading().step; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Through the control's own keys, so a step is what a key press does.
        if (name == increaseAction() || name == decreaseAction()) {
            // sendEvent delivers before it returns, so the event may live on the stack. Increase
            // becomes Key_Up and decrease Key_Down.
            QKeyEvent press(QEvent::KeyPress, name == increaseAction() ? Qt::Key_Up : Qt::Key_Down,
                            Qt::NoModifier);
            QCoreApplication::sendEvent(widget(), &press);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // Null while the widget is being destroyed, when it is no longer one.
    ValueControl* control() const { return dynamic_cast<ValueControl*>(widget()); }
    ValueControl::Reading reading() const {
        const ValueControl* c = control();
        // Without a control this is the default Reading: value 0 in the range 0 to 1, with step 0
        // and no text.
        return c ? c->accessibleReading() : ValueControl::Reading{};
    }
};

// A check box: the desktop's accessibility bus reads a checkable button as a
// plain push button, and a screen reader would not say whether it is on.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        const QString own = controlText(widget(), t, {});
        return own.isEmpty() ? QAccessibleWidget::text(t) : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // The cast can fail as in ValueAccessible; checked then stays as the base class reported
        // it.
        if (const auto* c = dynamic_cast<const SwitchControl*>(widget()))
            s.checked = c->accessibleChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            // click() takes the button's normal route, signals included, and does nothing on a
            // disabled button. A widget that is no QAbstractButton ignores the action.
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Reports the current choice as the Value text of a menu button; showing the menu and pressing are
// the same click.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text t) const override {
        const auto* c = dynamic_cast<const ChoiceControl*>(widget());
        if (!c) return QAccessibleWidget::text(t);
        if (t == QAccessible::Value) return c->accessibleChoice();
        const QString own = controlText(widget(), t, c->accessibleHelp());
        return own.isEmpty() ? QAccessibleWidget::text(t) : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// The order decides for a widget with several interfaces: ValueControl wins, then SwitchControl.
// Null leaves the object to Qt's other factories and its default. Qt owns the returned wrapper.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (dynamic_cast<ValueControl*>(w)) return new ValueAccessible(w);
    if (dynamic_cast<SwitchControl*>(w)) return new SwitchAccessible(w);
    if (dynamic_cast<ChoiceControl*>(w)) return new ChoiceAccessible(w);
    return nullptr;
}

// As the application starts, before any widget: Qt keeps the first
// accessible it builds for an object, and a control asked for one while it is
// being built would keep the default.
void installFactory() {
    QAccessible::installFactory(factory);
}
Q_COREAPP_STARTUP_FUNCTION(installFactory)

Listener& listener() {
    // Built on first use, so it does not depend on the initialization order of other statics.
    static Listener l;
    return l;
}

bool heard() {
    return QAccessible::isActive() || listener();
}

// The event belongs to the caller's stack, so a listener must not keep a reference to it.
void announce(QAccessibleEvent& event) {
    if (const Listener& l = listener()) l(event);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void setListener(Listener l) {
    listener() = std::move(l);
}

void announceValue(QWidget* control) {
    if (!control || !heard()) return;
    QVariant value;
    // Same precedence as in factory: a number for a ValueControl, otherwise the choice's text.
    // Other widgets announce nothing.
    if (const auto* v = dynamic_cast<const ValueControl*>(control))
        value = v->accessibleReading().value;
    else if (const auto* c = dynamic_cast<const ChoiceControl*>(control))
        value = c->accessibleChoice();
    else
        return;
    QAccessibleValueChangeEvent event(control, value);
    announce(event);
}

void announceChecked(QWidget* control) {
    if (!control || !heard()) return;
    QAccessible::State changed;
    // This marks which flag changed, not its new value, so it is true for switching off as well;
    // the new value comes from SwitchAccessible::state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    announce(event);
}

} // namespace Accessibility
