/*
 * Turns the argument list into one Command and supplies the help and version texts. question() is
 * asked first; after that the first matching rule returns, so the order of the rules settles
 * conflicts between switches. The helpers compare whole arguments, which is why "--selftest" does
 * not match "--selftest-loop". When no rule matches, the result is the desktop application.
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
    // The value is taken as it stands, even when it begins with "--", and only the first
    // occurrence counts: "--snapshot a.png --snapshot b.png" gives "a.png". A switch at the very
    // end gives nothing.
    const qsizetype i = find(arguments, text);
    if (i < 0 || i + 1 >= arguments.size()) return std::nullopt;
    return arguments[i + 1];
}

// "--help" or "--version", whichever comes first; nothing when neither
// stands as a switch of its own.
std::optional<Command::Action> question(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // With "--snapshot --help" the second text is therefore a picture's name and no help is
        // printed, while "--help --snapshot" is answered at i = 1.
        if (a == u"--selftest-tape" || a == u"--snapshot") {
            ++i; // its folder or picture, whatever the text
            continue;
        }
        if (a == u"--help" || a == u"-h") return Command::Action::help;
        if (a == u"--version") return Command::Action::version;
    }
    return std::nullopt;
}

// Written with fputs(), which adds no newline, so the text has to end with its own.
const char* const kHelp = R"(Használat: korbelin [KAPCSOLÓ]

Virtuális hangkeverő. Kapcsoló nélkül a keverő ablakát nyitja meg; ha már fut,
a futó keverő ablakát hozza előre (felhasználónként egy Korbelin fut).

  --headless                     a keverő ablak nélkül; Ctrl+C vagy kill állítja le
  --hidden                       a keverő a tálcán indul, ablak nélkül (tálca
                                 nélkül kis méretben); így indul bejelentkezéskor
  --snapshot FÁJL                az ablak képe PNG-fájlba, grafikus felület nélkül is
  --selftest [ESZKÖZ-UID]        a hangmotor öntesztje az alapértelmezett kimeneten
                                 (és ha megadod, az A2 buszon át az eszközön is)
  --selftest-loop                a rendszerhang visszavételének öntesztje
  --selftest-tape MAPPA          lejátszás és felvétel öntesztje: 440 Hz-es hang a
                                 lejátszóból az A2 buszra, felvéve és megmérve
  --selftest-update [--install]  a frissítés öntesztje: keresés, letöltés, ellenőrzés;
                                 --install: a telepítőt is elindítja
  -h, --help                     ez a súgó
  --version                      a program neve és verziója

KORBELIN_AUDIO=null vagy pipewire: a hangrendszer rögzítése.
A futó keverőt a korbelinctl vezérli (korbelinctl --help).
)";

} // namespace

QString helpText() {
    return QString::fromUtf8(kHelp);
}

QString versionText(const QString& version, qint64 build) {
    return QStringLiteral("Korbelin %1 (%2)\n").arg(version).arg(build);
}

Command parseCommandLine(const QStringList& arguments) {
    Command c;
    if (const auto asked = question(arguments)) {
        c.action = *asked;
        return c;
    }
    if (find(arguments, QStringLiteral("--selftest")) >= 0) {
        c.action = Command::Action::engineTest;
        const auto device = after(arguments, QStringLiteral("--selftest"));
        // A following switch is not taken for a device: "--selftest --install" leaves a2Device
        // empty, while "--selftest abc" sets it to "abc".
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
    // Without a folder after it this rule does not match, and parsing goes on to the headless and
    // desktop rules.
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
    // A snapshot has to show the window, so it overrides "--hidden". A final "--snapshot" with no
    // path leaves snapshotPath empty and starts the ordinary desktop, where "--hidden" still
    // counts.
    c.hidden = !c.snapshotPath && find(arguments, QStringLiteral("--hidden")) >= 0;
    return c;
}
