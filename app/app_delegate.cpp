/*
 * Builds the desktop mixer in launch() and takes it down in terminate(), with the event loop
 * running in between. The model is made first, then the remote control, content, window, menu bar
 * and tray item, because later ones are given pointers or references to earlier ones.
 * hidesOnClose() is the shared test: closing, hiding and a hidden start all ask it whether a tray
 * item can bring the window back. Snapshot mode has no remote control, tray or saved frame; it
 * writes one picture and quits.
 */
#include "app/app_delegate.h"

#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/remote_control.h"
#include "app/single_instance.h"
#include "app/snapshot.h"
#include "app/status_menu.h"
#include "model/mixer_model.h"
#include "ui/app_icon.h"
#include "ui/content_view.h"
#include "ui/section_focus.h"
#include "update/updater.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kSecondFocusClearMs = 300;
constexpr int kTrayLookMs = 2000;

// A modal file dialog with the confirm button's text; the path chosen, or
// nothing when cancelled.
std::optional<QString> choose(QFileDialog& dialog, const QString& confirm) {
    dialog.setLabelText(QFileDialog::Accept, confirm);
    // The selection is tested as well as the result, since constFirst() must not be called on an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void setChoosers(MixerModel& model, QWidget* parent) {
    model.setFolderChooser([parent](const QString& start) {
        QFileDialog dialog(parent, QStringLiteral("Felvételi mappa"), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return choose(dialog, QStringLiteral("Kiválasztás"));
    });
    model.setFileChooser([parent] {
        QFileDialog dialog(
            parent, QStringLiteral("Hangfájl megnyitása"), QString(),
            QStringLiteral("Hangfájlok (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.ogg *.opus);;"
                           "Minden fájl (*)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return choose(dialog, QStringLiteral("Megnyitás"));
    });
}

} // namespace

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // createTray() asks for the tray again, so if it has gone in the meantime the timer starts
    // over and trayAppeared() changes nothing.
    connect(&m_trayWatch, &QTimer::timeout, this, [this] {
        if (!trayAvailable()) return;
        m_trayWatch.stop();
        createTray();
        trayAppeared();
    });
}

// The members follow in reverse order of declaration, so m_remote, which was given the model, goes
// before m_model, and the temporary settings folder goes after both.
AppDelegate::~AppDelegate() {
    delete m_tray;
    delete m_window; // views before the model they show
}

void AppDelegate::launch() {
    const bool snapshot = m_options.snapshotPath.has_value();
    // Isolation comes before the model and the window are built, so that settings they use are
    // already the temporary ones.
    if (snapshot) {
        m_snapshotSettings = std::make_unique<QTemporaryDir>();
        Snapshot::isolateSettings(*m_snapshotSettings);
    }
    m_model = std::make_unique<MixerModel>(!snapshot);
    if (!snapshot && m_options.remoteControl) m_remote = std::make_unique<RemoteControl>(*m_model);

    SceneMenu scenes;
    scenes.book = m_remote ? &m_remote->scenes() : nullptr;
    scenes.model = m_model.get();
    m_content = new ContentView(m_model.get(), scenes, [this] { quit(); });
    SectionFocus::install(*m_content);
    m_window = new MainWindow(m_content, [this] { return hidesOnClose(); });
    scenes.dialogParent = m_window;
    setChoosers(*m_model, m_window);
    connect(m_window, &MainWindow::quitRequested, this, &AppDelegate::quit);
    MainMenu::make(*m_window, {[this] {
                                   const Updater& u = m_model->updater();
                                   QMessageBox::about(
                                       m_window, QStringLiteral("A Korbelin névjegye"),
                                       MainMenu::aboutText(u.currentVersion(), u.currentBuild()));
                               },
                               [this] { hideMixer(); }, [this] { quit(); }});

    if (snapshot) {
        // Sized again after the constructor did so: MainMenu::make() has filled the menu bar by
        // now, and its height counts towards the window's.
        m_window->setContentSize({MainWindow::kWidth, MainWindow::kHeight});
    } else {
        m_window->setContentSize({MainWindow::kWidth, MainWindow::kHeight});
        m_window->restoreFrame();
    }
    // The tray item has to be tried before the hidden start is decided, since hidesOnClose() is
    // false without m_tray. With a tray nothing is shown; without one the window is minimised
    // until the timer finds a tray.
    if (!snapshot && m_options.tray) createTray();
    if (!snapshot && m_options.hidden) {
        // Nothing but the tray item shows; without one the taskbar keeps a
        // way back.
        if (!hidesOnClose()) m_window->showMinimized();
    } else {
        m_window->bringToFront();
    }
    clearFocusSoon();

    if (snapshot) {
        Snapshot::fakeMeters(*m_model);
        m_content->setFixedStatus(Snapshot::fakeStatus());
        QTimer::singleShot(Snapshot::kDelayMs, this, &AppDelegate::takeSnapshot);
    }
}

bool AppDelegate::trayAvailable() const {
    return m_options.trayAvailable ? m_options.trayAvailable()
                                   : QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::createTray() {
    if (!trayAvailable()) {
        // At login the tray often starts after the programs it hosts: look
        // again until one appears. Closing quits until then.
        m_trayWatch.start(kTrayLookMs);
        return;
    }
    SceneMenu scenes;
    scenes.book = m_remote ? &m_remote->scenes() : nullptr;
    scenes.model = m_model.get();
    scenes.dialogParent = m_window;
    m_statusMenu =
        new StatusMenu(m_model.get(), scenes,
                       {[this] { showMixer(); }, [this] { checkUpdates(); }, [this] { quit(); }});
    m_tray = new QSystemTrayIcon(AppIcon::icon());
    m_tray->setToolTip(QStringLiteral("Korbelin"));
    m_tray->setContextMenu(m_statusMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) showMixer();
    });
    m_tray->show();
}

// A window the user has opened since then is no longer minimised and stays on the screen.
void AppDelegate::trayAppeared() {
    if (m_options.hidden && m_window && m_window->isMinimized() && hidesOnClose()) m_window->hide();
}

// Once m_quitting is set, a close is accepted instead of hiding the window. The tray is asked
// afresh on each call, as it can go away while the program runs.
bool AppDelegate::hidesOnClose() const {
    return !m_quitting && m_tray && m_tray->isVisible() && trayAvailable();
}

void AppDelegate::clearFocusSoon() {
    // No control should hold the keyboard when the window first shows.
    const QPointer<MainWindow> w = m_window;
    auto clear = [w] {
        if (w && w->focusWidget()) w->focusWidget()->clearFocus();
    };
    // The first pass runs as soon as the event loop is reached, the second 300 ms later for focus
    // handed out in between. The guarded pointer makes both do nothing if the window has been
    // deleted.
    QTimer::singleShot(0, this, clear);
    QTimer::singleShot(kSecondFocusClearMs, this, clear);
}

void AppDelegate::answerOtherStarts(SingleInstance& instance) {
    instance.setOnShow([this] {
        qInfo("korbelin: showing the window for another start");
        showMixer();
    });
}

// Another start may ask before launch() has made the window; the request then does nothing.
void AppDelegate::showMixer() {
    if (m_window) m_window->bringToFront();
}

void AppDelegate::checkUpdates() {
    showMixer();
    if (m_model) m_model->updater().check(true);
}

void AppDelegate::hideMixer() {
    if (!m_window) return;
    if (hidesOnClose())
        m_window->hide();
    else
        m_window->showMinimized(); // nothing could bring a hidden window back
}

void AppDelegate::quit() {
    // QCoreApplication::quit() first asks every window to close, and with a
    // tray the window answers a close by hiding: leave the loop directly.
    m_quitting = true;
    // This has no effect while no event loop runs, so Desktop::run() tests for an early signal
    // itself.
    QCoreApplication::exit(0);
}

// Does its work once, however often it is called. The installer starts only after the model has
// shut down, so the two do not overlap.
void AppDelegate::terminate() {
    if (m_terminated || m_options.snapshotPath || !m_model) return;
    m_terminated = true;
    if (m_window) m_window->saveFrame();
    m_model->shutdown();
    Updater& updater = m_model->updater();
    if (updater.phase().kind == Updater::Phase::Kind::ready && updater.autoInstall())
        updater.launchInstaller(false);
}

void AppDelegate::takeSnapshot() {
    if (const std::optional<QString> line = Snapshot::write(*m_content, *m_options.snapshotPath)) {
        std::printf("%s\n", line->toUtf8().constData());
    } else {
        std::fprintf(stderr, "korbelin: cannot write the snapshot to %s\n",
                     m_options.snapshotPath->toUtf8().constData());
        // quit() ends the loop with 0, so the failure travels through m_exitStatus instead, which
        // Desktop::run() returns when the loop's own status is 0.
        m_exitStatus = 1;
    }
    std::fflush(stdout);
    quit();
}
