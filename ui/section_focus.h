// Moving the keyboard focus between the sections of a window: F6 or Ctrl+Tab
// to the first control of the next section, Shift+F6 or Ctrl+Shift+Tab to
// that of the previous one, round and round. A section without a control
// that takes the focus now (no banner shown) is passed over.
// All members are [main].
#pragma once

#include <QList>
#include <QObject>
#include <functional>

class ContentView;
class QWidget;

class SectionFocus : public QObject {
    Q_OBJECT
public:
    // `sections` lists the sections in order each time it is asked; a
    // section is a widget whose focusable descendants belong to it. The
    // keys work while `window` is the active window.
    SectionFocus(QWidget* window, std::function<QList<QWidget*>()> sections);

    // The mixer window's sections: the hardware strips, the virtual inputs
    // and loopback, the buses, the recorder, the applications, the player, the header and the
    // banners. Owned by `content`; the mixer area stops taking the focus
    // itself.
    static SectionFocus* install(ContentView& content);

    // The section holding the focus, -1 for none.
    int current() const;
    void next() { move(+1); }
    void previous() { move(-1); }

    // The first control of `section` that Tab would reach, or null.
    static QWidget* firstControl(QWidget* section);

private:
    void move(int direction);

    std::function<QList<QWidget*>()> m_sections;
};
