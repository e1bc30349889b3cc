/*
 * Turns the argument list into a single Command by testing for one mode after another and
 * returning at the first match. Options may stand anywhere, and a value is whatever argument
 * directly follows its option.
 */
#include "app/command_line.h"

namespace {

// Index of the first argument equal to text, skipping the program path; -1 when none.
qsizetype find(const QStringList& arguments, const QString& text) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == text) return i;
    return -1;
}

// The argument right after the first text, when there is one.
std::optional<QString> after(const QStringList& arguments, const QString& text) {
    const qsizetype i = find(arguments, text);
    // Covers a missing option and one that comes last: for "korbelin --snapshot" i is 1 and the
    // size 2, so there is no value and the desktop starts normally.
    if (i < 0 || i + 1 >= arguments.size()) return std::nullopt;
    return arguments[i + 1];
}

} // namespace

Command parseCommandLine(const QStringList& arguments) {
    Command c;
    if (find(arguments, QStringLiteral("--selftest")) >= 0) {
        c.action = Command::Action::engineTest;
        const auto device = after(arguments, QStringLiteral("--selftest"));
        // Another option is not taken for a device: "--selftest --headless" runs the engine test
        // with no device set.
        if (device && !device->startsWith(QStringLiteral("--"))) c.a2Device = device;
        return c;
    }
    if (find(arguments, QStringLiteral("--selftest-update")) >= 0) {
        c.action = Command::Action::updateTest;
        c.install = find(arguments, QStringLiteral("--install")) >= 0;
        return c;
    }
    if (find(arguments, QStringLiteral("--selftest-loop")) >= 0) {
        c.action = Command::Action::loopTest;
        return c;
    }
    // Without a folder after it this option does not match, and the later rules still apply.
    if (const auto dir = after(arguments, QStringLiteral("--selftest-tape"))) {
        c.action = Command::Action::tapeTest;
        c.workDir = *dir;
        return c;
    }
    if (find(arguments, QStringLiteral("--headless")) >= 0) {
        c.action = Command::Action::headless;
        return c;
    }
    c.snapshotPath = after(arguments, QStringLiteral("--snapshot"));
    return c;
}
