// What the program was asked to do on its command line. Arguments match only
// when equal to the whole text; anything unknown is ignored.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct Command {
    enum class Action {
        help,
        version,
        engineTest,
        updateTest,
        loopTest,
        tapeTest,
        headless,
        desktop
    };
    Action action = Action::desktop;
    bool install = false;                // updateTest: also start the installer
    std::optional<QString> a2Device;     // engineTest: UID that bus A2 also plays to
    QString workDir;                     // tapeTest
    std::optional<QString> snapshotPath; // desktop: render the window to this PNG
    bool hidden = false; // desktop: start in the tray, or minimised where there is none
};

// [any] arguments: the process's arguments, the program path first. The
// first rule that matches wins: help ("--help" or "-h") or version
// ("--version"), whichever comes first, unless it is the folder or picture
// path that "--selftest-tape" or "--snapshot" takes; engine test, update
// test, loopback test, tape test with a folder after it, the mixer without a
// window ("--headless"), else the desktop application.
Command parseCommandLine(const QStringList& arguments);

// [any] What "--help" prints: every option, in Hungarian.
QString helpText();
// [any] What "--version" prints, e.g. "Korbelin 0.1.0 (1)".
QString versionText(const QString& version, qint64 build);
