// Opening a control's MIDI context menu as a person does, for the tests.
#pragma once

#include "ui/midi_menu.h"

#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QWidget>

struct MidiMenuSupport {
    // Right-clicks `control` at `at` and triggers the item starting with `text`.
    // The click goes to the window, so Qt itself turns it into the
    // context-menu request, as it does for a person's click.
    static bool rightClickAndChoose(QWidget* control, QPoint at, const QString& text,
                                    QStringList* items = nullptr) {
        QWidget* top = control->window();
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, control->mapTo(top, at));
        QMenu* menu = MidiMenu::openMenu(control);
        if (!menu) return false;
        bool done = false;
        for (QAction* a : menu->actions()) {
            if (items) *items << a->text() + (a->isEnabled() ? "" : " (–)");
            if (!done && a->isEnabled() && a->text().startsWith(text)) {
                a->trigger();
                done = true;
            }
        }
        menu->close();
        return done;
    }
};
