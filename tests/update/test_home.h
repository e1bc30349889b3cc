// Process-wide test set-up for the updater tests: a Qt application object,
// a private HOME with XDG folders, and event-loop spinning.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable texts in test failure output.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace TestHome {

// [main] Creates the QCoreApplication (once) and points HOME and every XDG
// folder at one temporary folder for the whole test process. Returns it.
QString root();
// [main] Empties the cache and state folders and the updater's user setting,
// so each test starts from a fresh installation.
void reset();
// [main] Runs the event loop until done() holds; false when it still does not
// after capMs (a safety net against hangs, not a measured time).
bool spinUntil(const std::function<bool()>& done, int capMs = 30000);

} // namespace TestHome
