// The window's menu bar: "Korbelin" (about, hide, quit), "Szerkesztés"
// (cut, copy, paste, select all for whatever has the keyboard) and "Ablak"
// (minimise, close), with Ctrl shortcuts.
#pragma once

#include <QString>
#include <functional>

class QMainWindow;
class QMenuBar;

namespace MainMenu {

struct Commands {
    std::function<void()> about;
    std::function<void()> hide;
    std::function<void()> quit;
};

// [main] Builds the menu bar into `window`.
QMenuBar* make(QMainWindow& window, const Commands& commands);

// [main] The about text: program, version and build.
QString aboutText(const QString& version, qint64 build);

} // namespace MainMenu
