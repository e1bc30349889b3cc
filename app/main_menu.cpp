/*
 * Fills the window's menu bar and ties each entry to an action. The program commands come from the
 * caller, the editing ones go to whichever widget has the focus at that moment, and the window
 * ones act on the window itself.
 */
#include "app/main_menu.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace MainMenu {
namespace {

// Sends an editing command to the widget with the keyboard, when it has one.
void toFocus(const char* slot) {
    // The slot is looked up by name at run time, so a text field reacts, while a widget without
    // such a slot is left as it is.
    if (QWidget* w = QApplication::focusWidget())
        QMetaObject::invokeMethod(w, slot, Qt::DirectConnection);
}

// The menu owns the new action, and the connection ends with it. An empty key adds no shortcut,
// and an empty callback is skipped, since calling one would throw.
QAction* add(QMenu* menu, const QString& title, QKeySequence key, std::function<void()> run) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] {
        if (run) run();
    });
    return action;
}

} // namespace

QMenuBar* make(QMainWindow& window, const Commands& commands) {
    // menuBar() creates the bar on first use and the window owns it. A second make() on the same
    // window would add the menus again.
    QMenuBar* bar = window.menuBar();
    QMenu* app = bar->addMenu(QStringLiteral("Korbelin"));
    add(app, QStringLiteral("A Korbelin névjegye"), {}, commands.about)
        ->setMenuRole(QAction::AboutRole);
    app->addSeparator();
    add(app, QStringLiteral("Korbelin elrejtése"), QKeySequence(Qt::CTRL | Qt::Key_H),
        commands.hide);
    app->addSeparator();
    add(app, QStringLiteral("Kilépés a Korbelinből"), QKeySequence(Qt::CTRL | Qt::Key_Q),
        commands.quit)
        ->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(QStringLiteral("Szerkesztés"));
    add(edit, QStringLiteral("Kivágás"), QKeySequence(Qt::CTRL | Qt::Key_X),
        [] { toFocus("cut"); });
    add(edit, QStringLiteral("Másolás"), QKeySequence(Qt::CTRL | Qt::Key_C),
        [] { toFocus("copy"); });
    add(edit, QStringLiteral("Beillesztés"), QKeySequence(Qt::CTRL | Qt::Key_V),
        [] { toFocus("paste"); });
    add(edit, QStringLiteral("Összes kijelölése"), QKeySequence(Qt::CTRL | Qt::Key_A),
        [] { toFocus("selectAll"); });

    QMenu* windows = bar->addMenu(QStringLiteral("Ablak"));
    // A plain pointer is enough: the actions live in the window's own menu bar and go when it
    // does.
    QMainWindow* w = &window;
    add(windows, QStringLiteral("Kis méret"), QKeySequence(Qt::CTRL | Qt::Key_M),
        [w] { w->showMinimized(); });
    // Goes through the window's close event, so it hides or quits just as the title bar's button
    // does.
    add(windows, QStringLiteral("Bezárás"), QKeySequence(Qt::CTRL | Qt::Key_W),
        [w] { w->close(); });
    return bar;
}

QString aboutText(const QString& version, qint64 build) {
    // The text is shown as HTML, so the version is escaped to keep characters such as "<" from
    // being read as markup.
    return QStringLiteral("<b>Korbelin</b><br>virtuális hangkeverő<br><br>Verzió: %1 (%2)")
        .arg(version.toHtmlEscaped())
        .arg(build);
}

} // namespace MainMenu
