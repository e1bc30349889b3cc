// The desktop application: one per user, with its window, menus and tray
// item, or the snapshot mode that renders the window to a PNG.
#pragma once

#include "app/command_line.h"

class QCoreApplication;

namespace Desktop {

// [main] Runs the application until it quits and returns the process
// status. Creates the QApplication itself: the platform is chosen first
// (offscreen for a snapshot without a display).
int run(int& argc, char** argv, const Command& command);

// [main] Installs Qt's own Hungarian texts (dialog buttons, file dialogs);
// false when the translation files are missing.
bool installQtTranslations(QCoreApplication& app);

} // namespace Desktop
