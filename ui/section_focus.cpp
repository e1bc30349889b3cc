/*
 * Moves the keyboard focus from one group of widgets to the next. The constructor binds the
 * shortcuts to move(), which asks m_sections for a fresh list, finds the section holding the focus
 * with current() and steps until firstControl() yields a widget. That widget gets the focus and is
 * then scrolled into view. Nothing about the position is stored: it is worked out again from the
 * application's focus widget at each key press.
 */
#include "ui/section_focus.h"

#include "ui/apps_panel.h"
#include "ui/banners.h"
#include "ui/content_view.h"
#include "ui/deck_view.h"
#include "ui/header_bar.h"
#include "ui/player_panel.h"
#include "ui/recorder_panel.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>

namespace {

// Qt::TabFocus is one bit of the policy, so StrongFocus and WheelFocus pass as well, while
// ClickFocus does not.
bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
}

// A section off the screen of a narrow window comes into view: Qt scrolls
// only for Tab.
void reveal(QWidget* w) {
    // Goes on past the first scroll area, so that nested areas scroll too.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
}

} // namespace

SectionFocus::SectionFocus(QWidget* window, std::function<QList<QWidget*>()> sections)
    : QObject(window), m_sections(std::move(sections)) {
    // With Shift held, Tab may arrive as Key_Backtab or as Key_Tab, so both forms are bound.
    const struct {
        QKeySequence keys;
        int direction;
    } bindings[] = {
        {QKeySequence(Qt::Key_F6), +1},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), +1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
    };
    for (const auto& b : bindings) {
        auto* shortcut = new QShortcut(b.keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, d = b.direction] { move(d); });
    }
}

SectionFocus* SectionFocus::install(ContentView& content) {
    // The mixer area scrolls to whichever control takes the focus; it need
    // not stop Tab itself.
    content.mixerArea()->setFocusPolicy(Qt::NoFocus);
    // The lambda outlives this call, so it guards the view and gives an empty list once the view
    // is gone; move() then does nothing.
    QPointer<ContentView> c(&content);
    return new SectionFocus(&content, [c] {
        QList<QWidget*> sections;
        if (!c) return sections;
        // The groups of panels, in the order they stand.
        if (QWidget* groups = c->mixerArea()->widget())
            sections << groups->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        sections << c->deck()->recorder() << c->deck()->apps() << c->deck()->player() << c->header()
                 << c->banners();
        return sections;
    });
}

// Walks the window's focus chain, a ring, from the section until it comes back to it. The chain
// may leave the section and return, hence the ancestor test at each step. The section itself is
// not a candidate.
QWidget* SectionFocus::firstControl(QWidget* section) {
    if (!section) return nullptr;
    QWidget* w = section;
    do {
        w = w->nextInFocusChain();
        if (section->isAncestorOf(w) && takesTab(w)) return w;
    } while (w != section);
    return nullptr;
}

int SectionFocus::current() const {
    const QWidget* focus = QApplication::focusWidget();
    const QList<QWidget*> sections = m_sections();
    for (int i = 0; focus && i < sections.size(); ++i)
        if (sections[i] == focus || sections[i]->isAncestorOf(focus)) return i;
    return -1;
}

void SectionFocus::move(int direction) {
    const QList<QWidget*> sections = m_sections();
    const int count = int(sections.size());
    if (count == 0) return;
    const int from = current();
    // From no section, forward starts at the first and backward at the last.
    int i = from < 0 ? (direction > 0 ? -1 : count) : from;
    for (int tried = 0; tried < count; ++tried) {
        // The remainder of a negative number is negative in C++, so count is added before the
        // second one. With 5 sections, back from 0 gives -1, then 4; forward from 4 gives 0. The
        // last of the count tries lands on the starting section again.
        i = ((i + direction) % count + count) % count;
        if (QWidget* target = firstControl(sections[i])) {
            target->setFocus(Qt::ShortcutFocusReason);
            reveal(target);
            return;
        }
    }
}
