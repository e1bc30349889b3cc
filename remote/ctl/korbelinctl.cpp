// korbelinctl: drives a running Korbelin over the session bus, for hotkeys,
// stream-deck buttons and scripts. Exit status 0 on success, 1 with one line
// on standard error otherwise, 3 when no Korbelin runs.
#include "model/parameters.h"
#include "remote/ctl/ctl_output.h"
#include "remote/offered_values.h"
#include "remote/remote_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kTimeoutMs = 30000; // an engine start waits for the audio system

// The markers %1 to %5 are filled in by help(). QString::arg takes a percent sign followed by a
// digit for a marker, so a new one must have its value added there at the matching place.
const char* const kHelp = R"(Használat: korbelinctl PARANCS …

  status                          a hangmotor, a felvétel és a lejátszó állapota
  strips | buses | devices        sávok, buszok, választható eszközök
  strip SÁV                       egy sáv értékei (SÁV: 0–6 vagy a sáv neve)
  strip SÁV PARAM ÉRTÉK           %1 (számok);
                                  %2 (on/off/toggle);
                                  name, device, channels (pl. 1+2 vagy 3), loop
                                  (off, system, app:ALKALMAZÁS); denoise (zajszűrés
                                  a hardveres sávokon: off, mild, strong);
                                  duck-by SÁV|off (a SÁV jele halkítja ezt a sávot
                                  duck dB-lel, ha duck-threshold dBFS fölött szól)
  loop-apps                       a Loopback sáv által felvehető alkalmazások
  apps                            a hangot adó alkalmazások, és hová szólnak
  app ALKALMAZÁS output CÉL       az alkalmazás minden hangja a CÉL kimenetre
                                  (default, Korbelin_Input, Korbelin_AUX vagy egy
                                  hardveres kimenet); a választást megjegyzi
  strip SÁV route BUSZ on|off|toggle
  bus BUSZ [PARAM ÉRTÉK]          BUSZ: A1, A2, A3, B1, B2 vagy 0–4; %3,
                                  device, channels (pl. 3-4)
  engine start|stop
  rate HZ | buffer MINTA          44100/48000/88200/96000; 64 … 2048
  record start|stop | record source BUSZ | record format wav24|wav16|aiff24|m4a
  player load FÁJL | player play|pause|stop | player seek MÁSODPERC
  scene list | scene save|load|delete NÉV | scene rename RÉGI ÚJ
  meters [--watch]                szintek dBFS-ben; --watch: folyamatosan
  loudness [on|off]               a buszok hangosságmérése (EBU R 128) be/ki
  loudness BUSZ [reset]           momentary, short-term, integrated (LUFS), range
                                  (LU), true-peak (dBTP); reset: az integrálás
                                  (és a range, true-peak) újraindul
  midi list                       MIDI-hozzárendelések és a csatlakoztatott vezérlők
  midi map CÉL FORRÁS             CÉL: strip SÁV PARAM (%4
                                  A1…B2) | bus BUSZ %5
                                  | player volume|play|stop | record | scene NÉV;
                                  FORRÁS: cc SZÁM [channel 1–16] | note SZÁM [channel 1–16]
  midi learn CÉL | midi clear CÉL a következő mozdított vezérlő CÉL-hoz kötése; törlés
  midi controllers [NÉV …]        a MIDI-források, amelyekhez a Korbelin kapcsolódik
  midi sources                    a most elérhető MIDI-források
  autostart [on|off]              indítás bejelentkezéskor, a tálcán (XDG autostart)

Egy beállítás azonnal hat, a mentése utána következik: a Korbelin a gyors
egymás utáni változtatásokat együtt menti, az utolsó után 0,4, legfeljebb 2
másodperccel. A parancs a mentés előtt sikerrel tér vissza; ha a mentés nem
sikerül, azt az üzenetsor mondja el (korbelinctl status: „Üzenet: …”). A
jelenetek mentése, átnevezése és törlése azonnal íródik: ha nem sikerül, a
parancs hibával ér véget.

Kilépési kód: 0 siker, 1 hiba, 3 ha nem fut Korbelin.
)";

// The parameters' names from the table the mixer reads them by.
QString help() {
    using namespace Param;
    // The table's names are expected to come joined with ", ", and that joint is swapped for the
    // separator each part of the help needs: "a, b" with "|" becomes "a|b".
    auto list = [](Owner owner, Kind kind, bool midi, const char* separator) {
        return QString::fromStdString(keys(owner, kind, midi))
            .replace(QStringLiteral(", "), QLatin1String(separator));
    };
    // The five values go in by position: strip levels, strip switches, both kinds for a bus, then
    // the MIDI-mappable ones of a strip and of a bus. One arg() call with five values replaces
    // them in a single pass, so a percent sign inside an inserted name is not taken for another
    // marker.
    return QString::fromUtf8(kHelp).arg(
        list(Owner::strip, Kind::level, false, ", "), list(Owner::strip, Kind::toggle, false, ", "),
        list(Owner::bus, Kind::level, false, ", ") + QStringLiteral(", ") +
            list(Owner::bus, Kind::toggle, false, ", "),
        list(Owner::strip, Kind::level, true, " ") + QLatin1Char(' ') +
            list(Owner::strip, Kind::toggle, true, " "),
        list(Owner::bus, Kind::level, true, "|") + QLatin1Char('|') +
            list(Owner::bus, Kind::toggle, true, "|"));
}

// Carries a refusal from any depth of a command straight to main(), where `status` becomes the
// exit status and `text` the line on standard error.
struct Failure {
    int status;
    QString text;
};

// Does not return, and the callers lean on that: strip() reads args[1] right after the size check
// that calls this.
[[noreturn]] void usage(const QString& what) {
    throw Failure{1, what + QStringLiteral(" (korbelinctl --help)")};
}

// The one link to the mixer for a run of the tool. Constructing it proves that the service is on
// the bus; after that each request goes through call(), which turns error replies into Failure, so
// code after a call runs only when the call succeeded.
class Client {
public:
    Client()
        : m_bus(QDBusConnection::sessionBus()),
          m_mixer(QString::fromLatin1(Remote::kService), QString::fromLatin1(Remote::kPath),
                  QString::fromLatin1(Remote::kInterface), m_bus) {
        // The order matters: without a connection there is no bus interface to ask, so the pointer
        // is tested before it is used. A missing session bus is reported like a missing Korbelin,
        // with status 3.
        if (!m_bus.isConnected() || !m_bus.interface() ||
            !m_bus.interface()->isServiceRegistered(QString::fromLatin1(Remote::kService)))
            throw Failure{3, QStringLiteral("nem fut Korbelin")};
        // Has to outlast the slowest answer. Besides an engine start, PlayerLoad replies only once
        // the file has been opened.
        m_mixer.setTimeout(kTimeoutMs);
    }

    // Blocks until the reply or the timeout. Each argument travels with the D-Bus type of its C++
    // type, so callers must pass what the slot declares: a bool for SetRoute, a double for
    // PlayerSeek, a qlonglong for SetBufferFrames.
    template <typename T = void, typename... Args> T call(const char* method, Args&&... args) {
        const QDBusMessage reply =
            m_mixer.call(QLatin1String(method), QVariant::fromValue(std::forward<Args>(args))...);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Korbelin may quit between the constructor's check and this call. The bus then
            // answers ServiceUnknown, which has to give status 3 as well, so that scripts can tell
            // "not running" from "refused".
            const bool gone = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error."
                                                                 "ServiceUnknown");
            throw Failure{gone ? 3 : 1,
                          gone ? QStringLiteral("nem fut Korbelin") : reply.errorMessage()};
        }
        // Maps and lists arrive as packed D-Bus arguments, which qdbus_cast unpacks into T. A
        // reply without arguments gives an invalid variant and so a default T.
        if constexpr (!std::is_void_v<T>) return qdbus_cast<T>(reply.arguments().value(0));
    }

    // For subscribing to signals on the connection that also carries the calls; the service knows
    // a meter watcher by the bus name of its connection.
    QDBusConnection& bus() { return m_bus; }

private:
    // Must stay declared before m_mixer: members are built in declaration order, and m_mixer is
    // built from this one.
    QDBusConnection m_bus;
    QDBusInterface m_mixer;
};

// SetStrip and SetBus take a variant because the parameters differ in type. The tool sends the
// text as typed, for example "-6" or "on", and leaves its meaning to the service.
QDBusVariant value(const QString& text) {
    return QDBusVariant(QVariant(text));
}

// A number that is not one reaches the mixer as nothing at all, not as 0.
double rate(const QString& written) {
    bool ok = false;
    const double hertz = written.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(hertz))
        throw Failure{1, QStringLiteral("Érvénytelen mintavétel: %1 (választható: %2 Hz).")
                             .arg(written, Remote::offeredRates())};
    // Only the form is checked here. Whether the rate is one on offer is decided by SetSampleRate
    // in the service.
    return hertz;
}

// Takes whole numbers only: "512" gives 512, while "512.0" and "1k" are refused. As with rate(),
// the service decides whether the size is on offer.
qlonglong bufferFrames(const QString& written) {
    bool ok = false;
    const qlonglong frames = written.trimmed().toLongLong(&ok);
    if (!ok)
        throw Failure{1, QStringLiteral("Érvénytelen pufferméret: %1 (választható: %2 minta).")
                             .arg(written, Remote::offeredBufferSizes())};
    return frames;
}

// Here and in the functions below args[0] is the command word itself, so "strip 0" has size 2. Two
// words read the strip, five with "route" in third place switch a route, and four set or toggle a
// parameter.
int strip(Client& client, const QStringList& args) {
    if (args.size() < 2) usage(QStringLiteral("hiányzik a sáv"));
    const QString& which = args[1];
    if (args.size() == 2) {
        printMap(client.call<QVariantMap>("GetStrip", which));
        return 0;
    }
    // Tested before the four-word form because a route has a word more. An incomplete route
    // command thus gets the usage line for routes and not the one for parameters.
    if (args[2] == QLatin1String("route")) {
        if (args.size() != 5) usage(QStringLiteral("strip SÁV route BUSZ on|off|toggle"));
        // A toggle prints the state it led to, since the caller cannot know it beforehand. Setting
        // on or off prints nothing.
        if (args[4] == QLatin1String("toggle"))
            printLine(client.call<bool>("ToggleRoute", which, args[3]) ? "on" : "off");
        else if (args[4] == QLatin1String("on") || args[4] == QLatin1String("off"))
            client.call("SetRoute", which, args[3], args[4] == QLatin1String("on"));
        else
            usage(QStringLiteral("a route értéke on, off vagy toggle"));
        return 0;
    }
    if (args.size() != 4) usage(QStringLiteral("strip SÁV PARAM ÉRTÉK"));
    // The word "toggle" is picked out before the parameter is looked at, so it goes to ToggleStrip
    // whatever the parameter is, and the service decides whether that can be toggled.
    if (args[3] == QLatin1String("toggle"))
        printLine(client.call<bool>("ToggleStrip", which, args[2]) ? "on" : "off");
    else
        client.call("SetStrip", which, args[2], value(args[3]));
    // Reached only when the setting was accepted, as call() throws otherwise. The list of
    // applications is fetched for the loop source alone, and the warning leaves the exit status at
    // 0.
    if (const Param::Row* row = Param::find(Param::Owner::strip, args[2].toStdString());
        row && row->id == Param::Id::loopSource)
        warnIfSilent(client.call<QVariantList>("LoopApps"), args[3]);
    return 0;
}

// Same shapes as strip(), without routes: two words read the bus, four set or toggle one
// parameter.
int bus(Client& client, const QStringList& args) {
    if (args.size() < 2) usage(QStringLiteral("hiányzik a busz"));
    if (args.size() == 2) {
        printMap(client.call<QVariantMap>("GetBus", args[1]));
        return 0;
    }
    if (args.size() != 4) usage(QStringLiteral("bus BUSZ PARAM ÉRTÉK"));
    if (args[3] == QLatin1String("toggle"))
        printLine(client.call<bool>("ToggleBus", args[1], args[2]) ? "on" : "off");
    else
        client.call("SetBus", args[1], args[2], value(args[3]));
    return 0;
}

int record(Client& client, const QStringList& args) {
    // value(1) gives an empty string when the verb is missing, so a bare "record" matches no
    // branch and ends in the usage line.
    const QString verb = args.value(1);
    // Start and stop both print the string the service returns for the recording; source and
    // format print nothing.
    if (verb == QLatin1String("start") && args.size() == 2)
        printLine(client.call<QString>("StartRecording"));
    else if (verb == QLatin1String("stop") && args.size() == 2)
        printLine(client.call<QString>("StopRecording"));
    else if (verb == QLatin1String("source") && args.size() == 3)
        client.call("SetRecordSource", args[2]);
    else if (verb == QLatin1String("format") && args.size() == 3)
        client.call("SetRecordFormat", args[2]);
    else
        usage(QStringLiteral("record start|stop|source BUSZ|format FORMÁTUM"));
    return 0;
}

int player(Client& client, const QStringList& args) {
    const QString verb = args.value(1);
    // The path is made absolute here, where the working directory is the caller's. "song.wav"
    // typed in /tmp is sent as "/tmp/song.wav"; the service runs elsewhere and refuses relative
    // paths.
    if (verb == QLatin1String("load") && args.size() == 3)
        client.call("PlayerLoad", QFileInfo(args[2]).absoluteFilePath());
    else if (verb == QLatin1String("play") && args.size() == 2)
        client.call("PlayerPlay");
    else if (verb == QLatin1String("pause") && args.size() == 2)
        client.call("PlayerPause");
    else if (verb == QLatin1String("stop") && args.size() == 2)
        client.call("PlayerStop");
    else if (verb == QLatin1String("seek") && args.size() == 3) {
        bool ok = false;
        // Reads a decimal point whatever the locale: "12.5" is taken, "12,5" is refused. The upper
        // end, the length of the file, is known only to the service.
        const double seconds = args[2].toDouble(&ok);
        if (!ok) usage(QStringLiteral("a pozíció másodpercben adandó meg"));
        client.call("PlayerSeek", seconds);
    } else
        usage(QStringLiteral("player load FÁJL|play|pause|stop|seek MÁSODPERC"));
    return 0;
}

int scene(Client& client, const QStringList& args) {
    const QString verb = args.value(1);
    if (verb == QLatin1String("list") && args.size() == 2) {
        // The returned list is a temporary, but used directly as the loop's range it lives until
        // the loop ends.
        for (const QString& name : client.call<QStringList>("Scenes")) printLine(name);
    } else if (verb == QLatin1String("save") && args.size() == 3) {
        client.call("SaveScene", args[2]);
    } else if (verb == QLatin1String("load") && args.size() == 3) {
        client.call("LoadScene", args[2]);
    } else if (verb == QLatin1String("delete") && args.size() == 3) {
        client.call("DeleteScene", args[2]);
    } else if (verb == QLatin1String("rename") && args.size() == 4) {
        client.call("RenameScene", args[2], args[3]);
    } else {
        usage(QStringLiteral("scene list|save NÉV|load NÉV|delete NÉV|rename RÉGI ÚJ"));
    }
    return 0;
}

int midi(Client& client, const QStringList& args) {
    const QString verb = args.value(1);
    // The words after the verb. mid() past the end gives an empty list, so a bare "midi" is fine
    // here and falls through to the usage line.
    const QStringList rest = args.mid(2);
    if (verb == QLatin1String("list") && rest.isEmpty()) {
        // Both lists are fetched before anything is printed, so if the second call fails no half
        // answer is left on standard output.
        const QStringList mappings = client.call<QStringList>("MidiMappings");
        const QStringList controllers = client.call<QStringList>("MidiControllers");
        for (const QString& line : mappings) printLine(line);
        for (const QString& name : controllers) printLine(QStringLiteral("Vezérlő: ") + name);
        if (mappings.isEmpty() && controllers.isEmpty())
            printLine(QStringLiteral("Nincs MIDI-hozzárendelés és kapcsolt vezérlő."));
    } else if (verb == QLatin1String("map") && rest.size() >= 3) {
        // The source is the last two words, or four with its channel.
        const qsizetype n =
            rest.size() >= 5 && (rest[rest.size() - 2] == QLatin1String("channel") ||
                                 rest[rest.size() - 2] == QLatin1String("csatorna"))
                ? 4
                : 2;
        // "record cc 20" has three words and no channel, so n is 2: target "record", source "cc
        // 20". In "player play note 36 channel 2" the last word but one is "channel", so n is 4:
        // target "player play", source "note 36 channel 2". The minimum sizes of 3 and 5 leave at
        // least one word for the target.
        client.call("MidiMap", rest.mid(0, rest.size() - n), rest.mid(rest.size() - n));
    } else if (verb == QLatin1String("learn") && !rest.isEmpty()) {
        client.call("MidiLearn", rest);
    } else if (verb == QLatin1String("clear") && !rest.isEmpty()) {
        client.call("MidiClear", rest);
    } else if (verb == QLatin1String("sources") && rest.isEmpty()) {
        const QStringList sources = client.call<QStringList>("MidiSources");
        for (const QString& name : sources) printLine(name);
        if (sources.isEmpty()) printLine(QStringLiteral("Nincs elérhető MIDI-forrás."));
    } else if (verb == QLatin1String("controllers")) {
        // Without names the list is read, not set to empty. With names the whole list is sent in
        // one call.
        if (rest.isEmpty())
            for (const QString& name : client.call<QStringList>("MidiControllers")) printLine(name);
        else
            client.call("SetMidiControllers", rest);
    } else {
        usage(QStringLiteral(
            "midi list|map CÉL FORRÁS|learn CÉL|clear CÉL|controllers [NÉV …]|sources"));
    }
    return 0;
}

// One reading is a plain call. Watching needs the event loop, because updates arrive as bus
// signals, which are delivered only while app.exec() runs.
int meters(Client& client, const QStringList& args, QCoreApplication& app) {
    if (args.size() == 1) {
        printMeters(client.call<QVariantMap>("Meters"));
        return 0;
    }
    if (args.size() != 2 || args[1] != QLatin1String("--watch"))
        usage(QStringLiteral("meters [--watch]"));
    // Lives on the stack until exec() returns, so it outlasts the signal connection made to it.
    MeterPrinter printer;
    // The signature in SLOT() must match the signal's single map argument, as the match is made by
    // text at run time.
    if (!client.bus().connect(QString::fromLatin1(Remote::kService),
                              QString::fromLatin1(Remote::kPath),
                              QString::fromLatin1(Remote::kInterface),
                              QStringLiteral("MetersChanged"), &printer, SLOT(print(QVariantMap))))
        throw Failure{1, QStringLiteral("a szintjelzések nem követhetők")};
    printer.watchForExit(client.bus(), QString::fromLatin1(Remote::kService));
    // Comes after the subscription, so that the first update already finds a receiver. Nothing is
    // unsubscribed on exit: the broadcaster drops a watcher that has left the bus.
    client.call("WatchMeters");
    return app.exec(); // until interrupted, or until Korbelin leaves the bus (3)
}

int loudness(Client& client, const QStringList& args) {
    const QString first = args.value(1);
    // The second word is either a switch or a bus. "loudness" and "loudness on" stay in this
    // branch, "loudness A1" goes on to the readings, and "loudness A1 reset" to the restart.
    if (args.size() <= 2 &&
        (first.isEmpty() || first == QLatin1String("on") || first == QLatin1String("off"))) {
        // After switching, the state is asked for again, so the printed word is the service's own
        // answer and not an echo of the request.
        if (!first.isEmpty()) client.call("SetLoudness", first == QLatin1String("on"));
        printLine(client.call<bool>("Loudness") ? "on" : "off");
    } else if (args.size() == 2) {
        printLoudness(client.call<QVariantMap>("GetLoudness", first));
    } else if (args.size() == 3 && args[2] == QLatin1String("reset")) {
        client.call("ResetLoudness", first);
    } else {
        usage(QStringLiteral("loudness [on|off] | loudness BUSZ [reset]"));
    }
    return 0;
}

int autostart(Client& client, const QStringList& args) {
    if (args.size() == 2) {
        // Checked before the call, because the comparison below would otherwise send any other
        // word as "off".
        if (args[1] != QLatin1String("on") && args[1] != QLatin1String("off"))
            usage(QStringLiteral("autostart [on|off]"));
        client.call("SetAutostart", args[1] == QLatin1String("on"));
    }
    printLine(client.call<bool>("Autostart") ? "on" : "off");
    return 0;
}

int run(QCoreApplication& app, QStringList args) {
    // The empty test comes first, since args[0] needs an element. Help is answered before a Client
    // exists, so it works with no Korbelin running.
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") ||
        args[0] == QLatin1String("help")) {
        std::fputs(help().toLocal8Bit().constData(), stdout);
        // A call without a command prints the same help but counts as an error for scripts.
        return args.isEmpty() ? 1 : 0;
    }
    const QString command = args[0];
    // Built before the command word is looked at, so without a running Korbelin even an unknown
    // command ends with status 3.
    Client client;
    // Commands without further words demand an exact count; "status x" matches nothing and ends in
    // the last branch. Commands with verbs of their own go to their functions, which print a
    // narrower usage line. The branches that do not return a status share the 0 at the end.
    if (command == QLatin1String("status") && args.size() == 1)
        printStatus(client.call<QVariantMap>("Status"));
    else if (command == QLatin1String("strips") && args.size() == 1)
        printIndexed(client.call<QStringList>("Strips"));
    else if (command == QLatin1String("buses") && args.size() == 1)
        printIndexed(client.call<QStringList>("Buses"));
    else if (command == QLatin1String("devices") && args.size() == 1)
        printDevices(client.call<QVariantList>("Devices"));
    else if (command == QLatin1String("loop-apps") && args.size() == 1)
        printLoopApps(client.call<QVariantList>("LoopApps"));
    else if (command == QLatin1String("apps") && args.size() == 1)
        printApps(client.call<QVariantList>("Apps"));
    else if (command == QLatin1String("app") && args.size() == 4 &&
             args[2] == QLatin1String("output"))
        client.call("MoveApp", args[1], args[3]);
    else if (command == QLatin1String("app"))
        usage(QStringLiteral("app ALKALMAZÁS output CÉL"));
    else if (command == QLatin1String("strip"))
        return strip(client, args);
    else if (command == QLatin1String("bus"))
        return bus(client, args);
    else if (command == QLatin1String("engine") && args.size() == 2 &&
             (args[1] == QLatin1String("start") || args[1] == QLatin1String("stop")))
        client.call(args[1] == QLatin1String("start") ? "StartEngine" : "StopEngine");
    else if (command == QLatin1String("rate") && args.size() == 2)
        client.call("SetSampleRate", rate(args[1]));
    else if (command == QLatin1String("buffer") && args.size() == 2)
        client.call("SetBufferFrames", bufferFrames(args[1]));
    else if (command == QLatin1String("record"))
        return record(client, args);
    else if (command == QLatin1String("player"))
        return player(client, args);
    else if (command == QLatin1String("scene"))
        return scene(client, args);
    else if (command == QLatin1String("meters"))
        return meters(client, args, app);
    else if (command == QLatin1String("midi"))
        return midi(client, args);
    else if (command == QLatin1String("loudness"))
        return loudness(client, args);
    else if (command == QLatin1String("autostart") && args.size() <= 2)
        return autostart(client, args);
    else
        usage(QStringLiteral("ismeretlen parancs: ") + args.join(QLatin1Char(' ')));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program's own name, so that args[0] is the command in run() and below.
    args.removeFirst();
    // Commands signal trouble by throwing Failure, and this is the one place that turns it into a
    // line and an exit status. The text is converted to the terminal's encoding, as the messages
    // have accented letters.
    try {
        return run(app, args);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "korbelinctl: %s\n", failure.text.toLocal8Bit().constData());
        return failure.status;
    }
}
