/*
 * Runs the desktop application from the choice of Qt's platform to the process status. run()
 * settles the display, creates the QApplication, claims the per-user instance, lets AppDelegate
 * build the window and enters the event loop. A command, a signal or a restart onto PipeWire ends
 * the loop through AppDelegate::quit(), and terminate() follows. The order of the locals in run()
 * matters: each is destroyed before those declared above it, which it may refer to.
 */
#include "app/desktop.h"

#include "app/app_delegate.h"
#include "app/quit_signals.h"
#include "app/restart.h"
#include "app/single_instance.h"
#include "app/stand_in_watch.h"
#include "model/mixer_model.h"
#include "ui/app_icon.h"
#include "ui/content_view.h"
#include "ui/menu_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>
#include <cstdio>

namespace {

// A variable that is set but empty counts as no display.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// KORBELIN_STARTUP_TRACE=1 prints when the window first painted and when the
// engine first ran, in milliseconds since the start, for measurements.
class StartupTrace : public QObject {
public:
    StartupTrace(AppDelegate& delegate, const QElapsedTimer& clock)
        : m_clock(clock), m_delegate(delegate) {
        delegate.content()->installEventFilter(this);
        const auto engine = [this] {
            if (m_engineSeen || !m_delegate.model()->status().isRunning()) return;
            m_engineSeen = true;
            std::fprintf(stderr, "korbelin: startup: engine running after %lld ms\n",
                         static_cast<long long>(m_clock.elapsed()));
        };
        connect(delegate.model(), &MixerModel::statusChanged, this, engine);
        // launch() has already run, so the engine may be running with no further statusChanged to
        // come; ask once directly. m_engineSeen keeps the report to one line.
        engine();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            std::fprintf(stderr, "korbelin: startup: window painted after %lld ms\n",
                         static_cast<long long>(m_clock.elapsed()));
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    AppDelegate& m_delegate;
    bool m_painted = false;
    bool m_engineSeen = false;
};

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

} // namespace

namespace Desktop {

bool installQtTranslations(QCoreApplication& app) {
    // Qt does not take ownership of an installed translator, so it has to outlive this function;
    // the application owns it as its parent.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Hungarian), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int run(int& argc, char** argv, const Command& command) {
    QElapsedTimer clock;
    clock.start();
    const bool snapshot = command.snapshotPath.has_value();
    // An explicit QT_QPA_PLATFORM is respected even without a display. This has to be settled
    // before the QApplication is constructed, because that is when Qt picks its platform.
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!snapshot) {
            say(QStringLiteral("korbelin: nincs grafikus felület (sem DISPLAY, sem "
                               "WAYLAND_DISPLAY); ablak nélkül: korbelin --headless"));
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korbelin"));
    QApplication::setApplicationName(QStringLiteral("Korbelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korbelin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("hu.korbelin.Korbelin"));
    QApplication::setWindowIcon(AppIcon::icon());
    // The window only hides while a tray item can bring it back; the
    // delegate decides when closing quits.
    QApplication::setQuitOnLastWindowClosed(false);
    MenuStyle::applyDarkLook(app);
    if (!installQtTranslations(app))
        qWarning("korbelin: Qt's Hungarian translations are missing (qt6-translations-l10n)");

    // A snapshot renders a window of its own and takes no lock.
    std::unique_ptr<SingleInstance> instance;
    if (!snapshot) {
        instance = std::make_unique<SingleInstance>(SingleInstance::Role::desktop);
        const SingleInstance::Outcome outcome = instance->claim();
        if (outcome != SingleInstance::Outcome::first) {
            const QString why = SingleInstance::refusal(outcome);
            if (!why.isEmpty()) say(why);
            return SingleInstance::exitStatus(outcome);
        }
    }

    AppDelegate::Options options;
    options.snapshotPath = command.snapshotPath;
    options.hidden = command.hidden;
    AppDelegate delegate(options);
    if (instance) delegate.answerOtherStarts(*instance);
    // Ctrl+C, kill and a closed terminal quit as the Quit command does; a
    // signal that came during the first start skips the loop altogether.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate, &AppDelegate::quit);
    QuitSignals::holdStartForTest();
    delegate.launch();
    // Once PipeWire comes, the stand-in's silence gives way to it.
    StandInWatch standIn([&delegate] {
        const MixerModel* model = delegate.model();
        return !model || !model->isRecording();
    });
    QObject::connect(&standIn, &StandInWatch::serverAppeared, &delegate, [&delegate] {
        qInfo("korbelin: PipeWire answers now; restarting onto it");
        // This only notes the wish. main() carries the restart out after run() has returned 0,
        // when terminate() is done and the instance object is destroyed.
        Restart::request();
        delegate.quit();
    });
    std::unique_ptr<StartupTrace> trace;
    // The trace needs the content and the model, so it comes after launch(); its clock has been
    // running since the top of this function.
    if (!qEnvironmentVariableIsEmpty("KORBELIN_STARTUP_TRACE"))
        trace = std::make_unique<StartupTrace>(delegate, clock);
    // The desktop session ending may not wait for the shutdown: save now.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate] {
        if (delegate.model()) delegate.model()->saveNow();
    });
    // The quit() of an early signal found no loop to stop, so exec() would run on; received()
    // still knows of the signal. A snapshot enters the loop anyway, because its picture is taken
    // from there.
    const int status = quitSignals.received() && !snapshot ? 0 : QApplication::exec();
    delegate.terminate();
    // quit() ends the loop with 0, so a failed snapshot shows up here: status 0 with exitStatus()
    // 1 returns 1.
    return status != 0 ? status : delegate.exitStatus();
}

} // namespace Desktop
