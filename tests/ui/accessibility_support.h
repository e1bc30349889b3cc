// What the accessibility tests share: the controls a person can focus, what
// assistive technology reads of them, and the announcements made.
#pragma once

#include "ui/accessibility.h"

#include <QAccessible>
#include <QList>
#include <QWidget>

namespace uitest {

// The shown descendants of `root` that take the keyboard focus in any way.
inline QList<QWidget*> focusable(const QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisible() && w->focusPolicy() != Qt::NoFocus) out << w;
    return out;
}

inline QAccessibleInterface* accessible(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}
inline QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = accessible(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Every announcement made while it lives.
struct Announcements {
    struct Heard {
        QObject* object;
        QAccessible::Event type;
        QVariant value;      // of a value change
        bool checkedChanged; // of a state change
    };
    QList<Heard> heard;

    Announcements() {
        Accessibility::setListener([this](QAccessibleEvent& e) {
            Heard h{e.object(), e.type(), {}, false};
            if (e.type() == QAccessible::ValueChanged)
                h.value = static_cast<QAccessibleValueChangeEvent&>(e).value();
            if (e.type() == QAccessible::StateChanged)
                h.checkedChanged =
                    static_cast<QAccessibleStateChangeEvent&>(e).changedStates().checked;
            heard << h;
        });
    }
    ~Announcements() { Accessibility::setListener({}); }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // The announcements about `object`.
    QList<Heard> about(const QObject* object) const {
        QList<Heard> out;
        for (const Heard& h : heard)
            if (h.object == object) out << h;
        return out;
    }
};

} // namespace uitest
