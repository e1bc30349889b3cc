/*
 * Creates, reads and deletes the desktop entry that starts the program at login. Nothing is
 * cached: enabled() parses the file afresh on each call, and setEnabled() replaces or removes it.
 * entryText() builds the content and passes the program path through execArgument(), so that the
 * path survives both levels of escaping.
 */
#include "model/autostart.h"

#include "model/settings_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace Autostart {

namespace {

// An Exec argument: quoted where the desktop entry rules reserve a
// character, then escaped once more as a string value, "%" doubled.
QString execArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString out = arg;
    if (std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); })) {
        out.clear();
        for (const QChar c : arg) {
            // Inside double quotes only these four still need a backslash; the other reserved
            // characters are covered by the quotes.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
            out += c;
        }
        out = u'"' + out + u'"';
    }
    // Runs after the quoting so that the backslashes just added are doubled too: /opt/a$b becomes
    // "/opt/a\$b" and then "/opt/a\\$b".
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // A single "%" would be read as the start of a field code such as %f.
    out.replace(QLatin1String("%"), QLatin1String("%%"));
    return out;
}

bool hasControl(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
}

} // namespace

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/hu.korbelin.Korbelin.desktop");
}

bool enabled() {
    const std::optional<QByteArray> bytes = SettingsFiles::read(entryPath());
    if (!bytes) return false;
    bool inEntry = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Keys count only inside this group; those of another group, such as a desktop action,
            // are skipped.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        // Either key alone switches the entry off, and an entry with neither counts as on.
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

QString entryText(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.4\n"
                          "Name=Korbelin\n"
                          "Comment=Virtual audio mixer, started in the tray\n"
                          "Comment[hu]=Virtuális hangkeverő, a tálcán indul\n"
                          "Exec=%1 --hidden\n"
                          "Icon=hu.korbelin.Korbelin\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

std::optional<QString> setEnabled(bool on, const QString& program) {
    const QString path = entryPath();
    const QString failed = QStringLiteral("Az indítás bejelentkezéskor nem állítható be: %1");
    if (!on) {
        // exists() follows links, so a dangling link would look absent; testing for the link
        // itself gets it removed as well.
        if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path)) return std::nullopt;
        QFile entry(path);
        if (entry.remove()) return std::nullopt;
        // Both values go in with one arg() call, so a "%2" within the path is not taken for a
        // placeholder.
        return failed.arg(QStringLiteral("%1 nem törölhető (%2)").arg(path, entry.errorString()));
    }
    // A line break would end the Exec line: no entry can start such a path.
    if (program.isEmpty() || hasControl(program))
        return failed.arg(QStringLiteral("a program útvonala nem írható bele"));
    QString error;
    if (!SettingsFiles::write(path, entryText(program).toUtf8(), &error)) return failed.arg(error);
    return std::nullopt;
}

} // namespace Autostart
