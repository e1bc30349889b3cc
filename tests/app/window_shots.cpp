// Renders the whole window to PNG files for a person to look at (not a
// test): window_shots <folder>. At its full size, and fitted into the free
// area of a 1920×1080, a 1366×768 and a 1280×720 screen with a 27-point top
// panel, the way the application opens it.
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/snapshot.h"
#include "audio/hal/null/null_system.h"
#include "model/mixer_model.h"
#include "ui/content_view.h"
#include "ui/menu_style.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

void save(QWidget& window, const QString& path) {
    if (!window.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("%s: %dx%d\n", qPrintable(path), window.width(), window.height());
}

// Saves `path`.png and, where the strip area scrolls, `path`_scrolled.png
// with the strips scrolled to their bottom.
void shoot(MixerModel& model, const QString& path, const std::function<void(MainWindow&)>& size) {
    auto* content = new ContentView(&model, SceneMenu{}, nullptr);
    content->setFixedStatus(Snapshot::fakeStatus());
    MainWindow window(content, nullptr);
    MainMenu::make(window, {});
    size(window);
    window.show();
    QApplication::processEvents();
    if (QWidget* w = window.focusWidget()) w->clearFocus();
    QApplication::processEvents();
    save(window, path + QStringLiteral(".png"));
    QScrollBar* down = content->mixerArea()->verticalScrollBar();
    if (!down->isVisible()) return;
    down->setValue(down->maximum());
    QApplication::processEvents();
    save(window, path + QStringLiteral("_scrolled.png"));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("KORBELIN_AUDIO", "null");
    QApplication app(argc, argv);
    MenuStyle::applyDarkLook(app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    MixerModel model(false);
    Snapshot::fakeMeters(model);
    // Applications with sound, one sent into the mixer, for the deck's list.
    if (hal::NullSystem* null = hal::NullSystem::current()) {
        null->addProcess(
            {4101, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), true});
        null->addProcess(
            {4102, QStringLiteral("com.spotify.Client"), QStringLiteral("Spotify"), true});
        null->addProcess(
            {4103, QStringLiteral("org.gnome.Rhythmbox3"), QStringLiteral("Rhythmbox"), false});
        model.processListChanged();
        model.moveApp(QStringLiteral("Firefox"), QStringLiteral("Korbelin_Input"));
    }
    shoot(model, folder + QStringLiteral("/window_1480x900"), [](MainWindow& w) {
        w.setContentSize({MainWindow::kWidth, MainWindow::kHeight});
    });
    for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768), QSize(1280, 720)}) {
        const QRect available(0, 27, screen.width(), screen.height() - 27);
        shoot(model,
              folder + QStringLiteral("/window_on_%1x%2").arg(screen.width()).arg(screen.height()),
              [&](MainWindow& w) { w.fitInto(available, MainWindow::kFrameGuess); });
    }

    // The loudness meters on, with readings on A1 and B1 only.
    model.setLoudnessOn(true);
    QList<LoudnessReading> loudness(KR_BUSES);
    loudness[0] = {-17.2, -16.8, -18.4, 6.3, -1.2};
    loudness[3] = {-24.6, -23.1, -23.0, 4.1, -3.8};
    model.meters()->setLoudness(loudness);
    shoot(model, folder + QStringLiteral("/window_loudness_1480x900"), [](MainWindow& w) {
        w.setContentSize({MainWindow::kWidth, MainWindow::kHeight});
    });
    shoot(model, folder + QStringLiteral("/window_loudness_on_1366x768"),
          [](MainWindow& w) { w.fitInto(QRect(0, 27, 1366, 768 - 27), MainWindow::kFrameGuess); });
    return 0;
}
