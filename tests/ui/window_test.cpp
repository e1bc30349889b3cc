// The window's header, status pill and notices: their texts, menus and what
// their clicks change; and which strip, bus and meter each panel shows.
#include "audio/ca/catalogue.h"
#include "model/autostart.h"
#include "tests/ui/control_test_support.h"
#include "tests/ui/panel_fixture.h"
#include "ui/banners.h"
#include "ui/bus_view.h"
#include "ui/chip_toggle.h"
#include "ui/content_view.h"
#include "ui/deck_view.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/gain_fader.h"
#include "ui/header_bar.h"
#include "ui/knob.h"
#include "ui/level_meter.h"
#include "ui/player_panel.h"
#include "ui/reduction_dot.h"
#include "ui/status_pill.h"
#include "ui/strip_view.h"
#include "ui/theme.h"
#include "update/updater.h"

#include <QPushButton>
#include <QScrollArea>
#include <algorithm>

namespace {

// Builds a running status without an engine. Fields of the report not set here keep their
// defaults.
EngineStatus running(double rate, int64_t frames, QStringList connected = {}) {
    EngineReport report;
    report.sampleRate = rate;
    report.bufferFrames = frames;
    report.connected = std::move(connected);
    return EngineStatus::running(report);
}

// Keeps the event loop running while it polls, so timers and queued signals can bring the
// condition about. It returns false after ten seconds by default, so callers must check the
// result.
template <typename Predicate> bool waitFor(Predicate done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

class WindowTest : public PanelTest {
protected:
    // Builds and shows the whole window on the given model and keeps it in m_view; the returned
    // header lives only as long as that view. It does not wait for the window to be exposed, so a
    // test that reads positions has to wait or process events itself.
    HeaderBar& header(MixerModel& m) {
        m_view = std::make_unique<ContentView>(&m, SceneMenu{}, nullptr);
        m_view->resize(1480, 900);
        m_view->show();
        return *m_view->header();
    }
    // The view was given the model's address, so it is destroyed before the base class cleans up.
    // Left to the member's destructor, it would go only after PanelTest::TearDown().
    void TearDown() override {
        m_view.reset();
        PanelTest::TearDown();
    }
    std::unique_ptr<ContentView> m_view;
};

TEST(StatusTexts, RunningFailedAndStopped) {
    // The milliseconds are frames divided by rate: 512 / 44100 gives 11.61, shown as 11.6, and 256
    // / 48000 gives 5.33, shown as 5.3.
    EXPECT_EQ(statusText(running(44100, 512)), "Fut · 44100 Hz · 512 minta (11.6 ms)");
    EXPECT_EQ(statusText(running(48000, 256)), "Fut · 48000 Hz · 256 minta (5.3 ms)");
    // Only the realtime flag changes between the next two checks, so the extra words at the end
    // can come from nothing else.
    EngineReport refused = running(48000, 128).report;
    refused.realtime = false;
    EXPECT_EQ(statusText(EngineStatus::running(refused)),
              "Fut · 48000 Hz · 128 minta (2.7 ms) · valós idejű ütemezés nélkül");
    refused.realtime = true;
    EXPECT_EQ(statusText(EngineStatus::running(refused)), "Fut · 48000 Hz · 128 minta (2.7 ms)");
    EXPECT_EQ(statusText(EngineStatus::failed("Nem indul a hangmotor.")), "Nem indul a hangmotor.");
    EXPECT_EQ(statusText(EngineStatus::stopped()), "Leállítva");
    // While running, the help lists the connected devices; when stopped, it repeats the status
    // text.
    EXPECT_EQ(statusHelp(running(44100, 512, {"Null Output", "Korbelin_B1_Feed"})),
              "Csatlakoztatva: Null Output, Korbelin_B1_Feed");
    EXPECT_EQ(statusHelp(EngineStatus::stopped()), "Leállítva");
    // 0.125 is 12.5 %, which rounds up to 13; cutting off the fraction would give 12.
    EXPECT_EQ(cpuText(0.125f), "CPU 13%");
    EXPECT_EQ(cpuText(0.07f), "CPU 7%");
    EXPECT_EQ(cpuText(0), "CPU 0%");
}

TEST_F(WindowTest, PillShowsCpuOnlyWhileRunning) {
    MixerModel& m = makeModel();
    StatusPill& pill = *header(m).statusPill();
    // The load is set before any status, and stays set, so the label disappearing below is due to
    // the status and not to a missing value.
    m.meters()->setCpuLoad(0.125f);
    // The status is handed straight to the pill, so no engine has to run.
    pill.setFixedStatus(running(44100, 512, {"A", "B"}));
    EXPECT_EQ(pill.text(), "Fut · 44100 Hz · 512 minta (11.6 ms)");
    EXPECT_TRUE(pill.cpuLabel()->isVisible());
    EXPECT_EQ(pill.cpuLabel()->text(), "CPU 13%");
    EXPECT_EQ(pill.toolTip(), "Csatlakoztatva: A, B");
    EXPECT_EQ(pill.dotColour(), Theme::busA());
    // The failed status comes last because the dot's colour after the loop is checked for that
    // state.
    for (const EngineStatus& s : {EngineStatus::stopped(), EngineStatus::failed("Hiba.")}) {
        pill.setFixedStatus(s);
        EXPECT_FALSE(pill.cpuLabel()->isVisible());
        EXPECT_EQ(pill.toolTip(), statusText(s));
    }
    EXPECT_EQ(pill.dotColour(), Theme::mute());
}

TEST_F(WindowTest, RateAndBufferMenus) {
    MixerModel& m = makeModel();
    HeaderBar& h = header(m);
    m.setSampleRate(44100);
    EXPECT_EQ(h.rateMenu()->title(), "44.1 kHz");
    QMenu* open = nullptr;
    // openMenu() returns the item texts and hands back the open menu, which is closed before the
    // next one is opened.
    EXPECT_EQ(openMenu(h.rateMenu(), &open),
              QStringList({"44.1 kHz  ✓", "48 kHz", "88.2 kHz", "96 kHz"}));
    if (open) open->close();
    const QStringList buffers = openMenu(h.bufferMenu(), &open);
    if (open) open->close();
    // The times follow from the 44.1 kHz set above: 64 / 44.1 is 1.45, shown as 1.5, and 2048 /
    // 44.1 is 46.44, shown as 46.4.
    ASSERT_EQ(buffers.size(), 6);
    EXPECT_EQ(buffers.first(), "64 minta (1.5 ms)");
    EXPECT_EQ(buffers.last(), "2048 minta (46.4 ms)");
    // Exactly one entry may carry the tick. Its text is built from the model's current buffer
    // size, so the test does not depend on which size is the default.
    EXPECT_EQ(buffers.filter("✓"),
              QStringList({QStringLiteral("%1 minta (%2 ms)  ✓")
                               .arg(m.bufferFrames())
                               .arg(QString::asprintf("%.1f", m.bufferFrames() / 44.1))}));

    ASSERT_TRUE(choose(h.rateMenu(), "96 kHz"));
    EXPECT_EQ(m.sampleRate(), 96000);
    EXPECT_EQ(h.rateMenu()->title(), "96 kHz");
    // The item's text proves that the menu was worked out again for the new rate: 256 frames at 96
    // kHz last 2.7 ms, not the 5.8 ms they last at 44.1 kHz.
    ASSERT_TRUE(choose(h.bufferMenu(), "256 minta (2.7 ms)"));
    EXPECT_EQ(m.bufferFrames(), 256);
    EXPECT_EQ(h.bufferMenu()->title(), "256 minta");
    // A decimal is shown only where it is needed: 88.2, but 48 rather than 48.0.
    EXPECT_EQ(rateLabel(88200), "88.2 kHz");
    EXPECT_EQ(rateLabel(48000), "48 kHz");
}

TEST_F(WindowTest, SettingsMenuItemsAndAutoInstall) {
    MixerModel& m = makeModel();
    HeaderBar& h = header(m);
    QTest::mouseClick(h.settingsButton(), Qt::LeftButton);
    QMenu* menu = h.openSettingsMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QAction* automatic = nullptr;
    for (QAction* a : menu->actions()) {
        // Separators go into the list as dashes, so the comparison fixes the grouping as well as
        // the order.
        texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
        if (a->text() == "Frissítések automatikus telepítése") automatic = a;
    }
    const Updater& u = m.updater();
    const QString version =
        QStringLiteral("Verzió: %1 (%2)").arg(u.currentVersion()).arg(u.currentBuild());
    EXPECT_EQ(texts,
              QStringList({"Hangbeállítások megnyitása…", "Driver újratelepítése…",
                           "Indítás bejelentkezéskor", "—", "Frissítések keresése…",
                           "Frissítések automatikus telepítése", version, "—",
                           "Hangosságmérés (LUFS) a buszokon", "Jelenetek", "Alkalmazások hangja",
                           "MIDI", "—", "Alapbeállítások visszaállítása"}));
    // Item 6 is the version line, counting from zero and including the separator at 3. It only
    // informs, so it cannot be chosen.
    EXPECT_FALSE(menu->actions()[6]->isEnabled());
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isCheckable());
    // The setting is read first rather than assumed, so the test holds whichever way it starts.
    const bool before = u.autoInstall();
    EXPECT_EQ(automatic->isChecked(), before);
    automatic->trigger();
    EXPECT_EQ(u.autoInstall(), !before);
    menu->close();
}

// Installed by the package manager: "Frissítések keresése…" says in the
// window where updates come from, and automatic installation is not offered.
TEST_F(WindowTest, PackageInstallationSaysUpdatesComeThroughThePackageManager) {
    QTemporaryDir folder;
    // The environment must be complete before makeModel(), which receives it. The package
    // manager's name in the bundle info, "apt", is the one that appears in the notice below.
    MixerEnvironment env;
    env.bundle.path = folder.filePath("Korbelin.app");
    env.bundle.info = {{"CFBundleShortVersionString", "1.4.0"},
                       {"CFBundleVersion", "57"},
                       {"KRPackageManager", "apt"}};
    MixerModel& m = makeModel(true, env);
    HeaderBar& h = header(m);
    QTest::mouseClick(h.settingsButton(), Qt::LeftButton);
    QMenu* menu = h.openSettingsMenu();
    ASSERT_NE(menu, nullptr);
    QAction* check = nullptr;
    QAction* automatic = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == "Frissítések keresése…") check = a;
        if (a->text() == "Frissítések automatikus telepítése") automatic = a;
    }
    // Both items stay in the menu; the automatic one is merely greyed out, while the manual check
    // can still be chosen.
    ASSERT_TRUE(check && automatic);
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    menu->close();
    const QString notice = "A Korbelint a rendszer csomagkezelője (apt) telepítette, ezért a "
                           "frissítések is a csomagkezelőn keresztül érkeznek.";
    // The notice is awaited because it need not be there as soon as trigger() returns.
    EXPECT_TRUE(waitFor([&] { return m_view->banners()->texts().contains(notice); }))
        << m_view->banners()->texts().join("; ").toStdString();
}

// "Indítás bejelentkezéskor" is the autostart entry itself: a click writes or
// removes it, the item shows what the file says (also a desktop's own switch),
// and a folder that cannot be written is told.
TEST_F(WindowTest, StartAtLoginIsTheAutostartEntry) {
    MixerModel& m = makeModel();
    HeaderBar& h = header(m);
    const QString entry = Autostart::entryPath();
    // Opens the settings menu, compares the tick with what is expected before the click, then
    // clicks the item. It returns false if the menu or a checkable item is missing, or if the menu
    // does not go away. A wrong tick is reported but does not stop the click.
    auto clickItem = [&](bool expectChecked) {
        QTest::mouseClick(h.settingsButton(), Qt::LeftButton);
        QMenu* menu = h.openSettingsMenu();
        if (!menu) return false;
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Indítás bejelentkezéskor") item = a;
        if (!item || !item->isCheckable()) return false;
        EXPECT_EQ(item->isChecked(), expectChecked);
        // A mouse click at the item's own place in the menu, rather than trigger(), takes the same
        // path as a user's click.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        if (menu->isVisible()) menu->close();
        // The next click opens a menu of its own once this one is gone.
        return waitFor([&] { return !h.openSettingsMenu(); });
    };
    // Removes any entry left from before, so the item starts unticked.
    QFile::remove(entry);
    ASSERT_TRUE(clickItem(false));
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(Autostart::enabled());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The entry must pass --hidden to the program when it is started at login.
    EXPECT_TRUE(file.readAll().contains("--hidden"));
    file.close();
    ASSERT_TRUE(clickItem(true));
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Switched off by the desktop: shown off, and a click switches it on again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the normal entry with only the desktop's switch turned off. The file exists, yet the
    // item must show as off, so its presence alone does not decide the tick.
    file.write(Autostart::entryText("/usr/bin/korbelin")
                   .replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false")
                   .toUtf8());
    file.close();
    ASSERT_TRUE(clickItem(false));
    EXPECT_TRUE(Autostart::enabled());

    // A folder in place of the entry cannot be replaced: the window says so.
    QFile::remove(entry);
    // Creates a folder with the entry's own file name. Opening a folder for writing as a file
    // fails whatever the user's permissions are, so the error does not depend on who runs the
    // test.
    ASSERT_TRUE(QDir().mkpath(entry));
    ASSERT_TRUE(clickItem(false));
    ASSERT_TRUE(m.message());
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(m.message()->startsWith("Az indítás bejelentkezéskor nem állítható be: "))
        << m.message()->toStdString();
    // Clears the folder away so that a later test finds the path free.
    QDir(entry).removeRecursively();
}

TEST_F(WindowTest, PowerButtonStopsAndStarts) {
    MixerModel& m = makeModel(true);
    PowerButton& power = *header(m).powerButton();
    // The engine may still be starting when the window appears, and the button's text depends on
    // its status.
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    EXPECT_EQ(power.toolTip(), "Hangmotor leállítása");
    QTest::mouseClick(&power, Qt::LeftButton);
    // Stopping is expected to be complete when the click returns, so the status is checked without
    // waiting. Starting again may take time and is awaited below.
    EXPECT_EQ(m.status(), EngineStatus::stopped());
    EXPECT_TRUE(m.userStopped());
    // The tooltip names what the next click will do, not the present state.
    EXPECT_EQ(power.toolTip(), "Hangmotor indítása");
    QTest::mouseClick(&power, Qt::LeftButton);
    EXPECT_FALSE(m.userStopped());
    EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    EXPECT_EQ(power.toolTip(), "Hangmotor leállítása");
}

// A sound card that keeps its own rate: the picker shows the rate the engine
// runs at and says that the one asked for was not taken.
TEST_F(WindowTest, TheRatePickerShowsTheRateTheCardKept) {
    // Together with the device's 44100 Hz, this setting plays the card that does not follow a
    // requested rate. Both are in place before the model starts its engine.
    null().setRateChangeDelay(-1);
    null().addDevice({QStringLiteral("slow.out"), QStringLiteral("Slow"), 0, 2,
                      kAudioDeviceTransportTypeBuiltIn, 44100});
    MixerModel& m = makeModel(true);
    HeaderBar& h = header(m);
    // A running engine alone is not enough: with a rebuild still pending, the status could change
    // again during the checks.
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning() && !m.rebuildPending(); }));
    ASSERT_EQ(m.sampleRate(), 48000);
    EXPECT_EQ(h.rateMenu()->title(), "48 kHz");
    EXPECT_TRUE(h.rateMenu()->warningText().isEmpty());

    // Moving the first bus to the slow card makes the engine rebuild around a device that stays at
    // 44100 Hz.
    m.buses()[0]->setDeviceUID(QStringLiteral("slow.out"));
    // The engine was already running before the switch, so the reported rate is part of the
    // condition; otherwise the wait could end on the old status.
    ASSERT_TRUE(waitFor([&] {
        return m.status().isRunning() && !m.rebuildPending() &&
               m.status().report.sampleRate == 44100;
    }));
    EXPECT_EQ(m.sampleRate(), 48000); // the wish stays for the next start
    EXPECT_EQ(h.rateMenu()->title(), "44.1 kHz");
    EXPECT_EQ(h.rateMenu()->warningText(),
              "A hangkártya 44100 Hz-en fut (a kért 48000 Hz helyett).");
    QMenu* open = nullptr;
    // The tick follows the rate the engine runs at, not the 48 kHz that was asked for.
    EXPECT_EQ(openMenu(h.rateMenu(), &open).filter("✓"), QStringList({"44.1 kHz  ✓"}));
    if (open) open->close();

    // Stopped, it shows what the next start asks for.
    QTest::mouseClick(h.powerButton(), Qt::LeftButton);
    ASSERT_EQ(m.status(), EngineStatus::stopped());
    EXPECT_EQ(h.rateMenu()->title(), "48 kHz");
    EXPECT_TRUE(h.rateMenu()->warningText().isEmpty());
}

// The window's panels stand left to right as strips 0-2, then 3, 4 and the
// loopback 6, then buses A1-B2, with the player's strip 5 in the deck. Every
// meter shows its own strip's or bus's level, left and right, and every
// reduction lamp its own strip's: all values differ, so a panel reading its
// neighbour's entry or the other side shows a wrong one.
TEST_F(WindowTest, EachPanelShowsItsOwnStripBusAndMeters) {
    MixerModel& m = makeModel();
    header(m);
    // The order is read from positions on screen, which are settled only once the window has been
    // laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // Positions are mapped to the window because x() is relative to each panel's own parent, and
    // panels with different parents could not be compared by it. The list is taken by value, so
    // sorting leaves the caller's list alone.
    auto leftToRight = [this](auto views) {
        std::sort(views.begin(), views.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(m_view.get(), QPoint()).x() < b->mapTo(m_view.get(), QPoint()).x();
        });
        return views;
    };
    const QList<StripView*> strips = leftToRight(m_view->findChildren<StripView*>());
    const QList<BusView*> buses = leftToRight(m_view->findChildren<BusView*>());
    QList<int> order;
    for (StripView* v : strips) order << v->strip()->index();
    EXPECT_EQ(order, QList<int>({0, 1, 2, 3, 4, 6}));
    order.clear();
    for (BusView* v : buses) order << v->bus()->index();
    EXPECT_EQ(order, QList<int>({0, 1, 2, 3, 4}));

    QList<StereoLevel> stripLevels, busLevels;
    QList<float> reduction;
    // No two levels are alike: strip 2 gets 0.30 left and 0.25 right, while bus 2 below gets 0.32
    // and 0.27. Swapped sides, a neighbour's entry or a bus read as a strip therefore all show.
    for (int i = 0; i < 7; ++i) {
        stripLevels << StereoLevel{0.10f + 0.1f * float(i), 0.05f + 0.1f * float(i)};
        reduction << -1.5f - float(i);
    }
    for (int b = 0; b < 5; ++b)
        busLevels << StereoLevel{0.12f + 0.1f * float(b), 0.07f + 0.1f * float(b)};
    m.meters()->setStrips(stripLevels);
    m.meters()->setBuses(busLevels);
    m.meters()->setReduction(reduction);

    auto expectShows = [](LevelMeter* meter, const StereoLevel& level, const char* what, int i) {
        EXPECT_FLOAT_EQ(meter->level().left, level.left) << what << " " << i << ", left";
        EXPECT_FLOAT_EQ(meter->level().right, level.right) << what << " " << i << ", right";
    };
    for (StripView* v : strips) {
        // The expected entry is found through the strip's own index, not the panel's position: the
        // sixth panel shows strip 6, since 5 belongs to the player.
        const int i = v->strip()->index();
        expectShows(v->fader()->fader()->meter(), stripLevels[i], "strip", i);
        EXPECT_EQ(v->reductionDot()->helpText(),
                  QString::asprintf("Kapu/kompresszor csillapítás: %.1f dB", double(reduction[i])));
    }
    for (BusView* v : buses)
        expectShows(v->fader()->fader()->meter(), busLevels[v->bus()->index()], "bus",
                    v->bus()->index());
    PlayerPanel* player = m_view->deck()->player();
    expectShows(player->meter(), stripLevels[5], "player strip", 5);

    // The player's controls write strip 5 and nothing else.
    QList<QVariantMap> before;
    for (StripModel* s : m.strips()) before << properties(s);
    // Compares every strip with its snapshot and writes each difference as index and property,
    // such as "5.solo". A click that also reached another strip would add an entry with that
    // strip's number.
    auto changedStrips = [&] {
        QStringList out;
        for (int i = 0; i < m.strips().size(); ++i)
            for (const QString& name : changed(before[i], properties(m.strips()[i])))
                out << QStringLiteral("%1.%2").arg(i).arg(name);
        return out;
    };
    QTest::mouseClick(player->soloChip(), Qt::LeftButton);
    EXPECT_EQ(changedStrips(), QStringList{"5.solo"});
    QTest::mouseClick(player->muteChip(), Qt::LeftButton);
    EXPECT_EQ(changedStrips(), QStringList({"5.mute", "5.solo"}));
    Knob* volume = player->volumeKnob();
    const QPoint dial = volume->dialRect().center().toPoint();
    // An upward drag on the volume knob must end up in strip 5's gainDb; it has no property of its
    // own.
    uitest::drag(volume, dial, dial + QPoint(0, -20));
    EXPECT_EQ(changedStrips(), QStringList({"5.gainDb", "5.mute", "5.solo"}));
}

// Each condition alone, then the combinations that exclude each other.
TEST(BannerTable, OrderTextsAndExclusions) {
    using S = Banners::State;
    ReleaseInfo release;
    release.version = "1.4.0";
    ReleaseInfo withNotes = release;
    withNotes.notes = "Gyorsabb indulás.";
    // Empty notes must read like no notes at all, without the dash that leads into them.
    ReleaseInfo emptyNotes = release;
    emptyNotes.notes = "";
    // Starts from a default state and changes only what the row names. This relies on the default
    // state giving no notices, which the first row checks.
    auto with = [](auto change) {
        S s;
        change(s);
        return s;
    };
    // Buttons are listed in the order of the notices. An empty firstText means that the text is
    // not checked in that row.
    const struct {
        const char* name;
        S state;
        QStringList buttons;
        QString firstText;
    } cases[] = {
        {"none", S{}, {}, {}},
        {"update, auto",
         with([&](S& s) { s.readyRelease = release, s.autoInstall = true; }),
         {"Újraindítás most"},
         "Letöltve: Korbelin 1.4.0. Kilépéskor automatikusan települ."},
        {"update, manual, notes",
         with([&](S& s) { s.readyRelease = withNotes; }),
         {"Újraindítás most"},
         "Letöltve: Korbelin 1.4.0. Telepítésre kész. – Gyorsabb indulás."},
        {"update, empty notes",
         with([&](S& s) { s.readyRelease = emptyNotes; }),
         {"Újraindítás most"},
         "Letöltve: Korbelin 1.4.0. Telepítésre kész."},
        {"driver update",
         with([](S& s) { s.driverUpdateAvailable = true; }),
         {"Driver frissítése…"},
         {}},
        {"no driver", with([](S& s) { s.driverInstalled = false; }), {"Telepítés…"}, {}},
        {"no driver, its update and unreachable",
         with([](S& s) {
             // All three driver conditions hold here, yet only the install button is expected: a
             // missing driver hides its update and its unreachable taps.
             s.driverInstalled = false, s.driverUpdateAvailable = true,
             s.driverTapsReachable = false;
         }),
         {"Telepítés…"},
         {}},
        {"unreachable",
         with([](S& s) { s.driverTapsReachable = false; }),
         {"Újratelepítés…"},
         "A virtuális eszközök telepítve vannak, de a keverő nem éri el a belső csatlakozókat. "
         "Telepítsd újra a drivert."},
        {"mic denied",
         with([](S& s) { s.mic = MixerModel::MicPermission::denied; }),
         {"Beállítások…"},
         {}},
        {"mic restricted",
         with([](S& s) { s.mic = MixerModel::MicPermission::restricted; }),
         {"Beállítások…"},
         {}},
        {"mic undetermined",
         with([](S& s) { s.mic = MixerModel::MicPermission::notDetermined; }),
         {},
         {}},
        {"message", with([](S& s) { s.message = "Kész."; }), {"Bezárás"}, "Kész."},
        {"learning, no controller",
         with([](S& s) { s.learning = "B1: némítás"; }),
         {"Mégse"},
         "MIDI-tanulás – „B1: némítás”. Nincs összekapcsolt MIDI-vezérlő: a beállítások menü "
         "„MIDI” almenüjében kapcsolhatsz össze egyet."},
        {"learning, a controller linked",
         with([](S& s) { s.learning = "B1: némítás", s.midiLinked = true; }),
         {"Mégse"},
         "MIDI-tanulás – „B1: némítás”. Mozdíts meg egy vezérlőt vagy nyomj meg egy gombot a "
         "MIDI-eszközön."},
        {"linked, not learning", with([](S& s) { s.midiLinked = true; }), {}, {}},
        {"learning and a message",
         with([](S& s) { s.learning = "B1: némítás", s.message = "Kész."; }),
         {"Mégse", "Bezárás"},
         {}},
        {"all at once",
         with([&](S& s) {
             // Everything that can stand together, in order from top to bottom: update, driver
             // update, unreachable driver, microphone, message.
             s.readyRelease = release, s.driverUpdateAvailable = true,
             s.driverTapsReachable = false, s.mic = MixerModel::MicPermission::denied,
             s.message = "Kész.";
         }),
         {"Újraindítás most", "Driver frissítése…", "Újratelepítés…", "Beállítások…", "Bezárás"},
         {}},
    };
    for (const auto& c : cases) {
        const QList<Banners::Notice> notices = Banners::notices(c.state, {});
        QStringList buttons;
        // A notice without a button would add an empty string, so the rows that expect an empty
        // list also prove that there is no notice at all.
        for (const Banners::Notice& n : notices) buttons << n.action;
        EXPECT_EQ(buttons, c.buttons) << c.name;
        // Skipping an empty list hides nothing, since the button comparison has already failed
        // where a notice was expected.
        if (!c.firstText.isEmpty() && !notices.isEmpty()) {
            EXPECT_EQ(notices.first().text, c.firstText) << c.name;
        }
    }
}

TEST_F(WindowTest, MessageBannerSitsUnderTheHeaderAndCloses) {
    MixerModel& m = makeModel();
    HeaderBar& h = header(m);
    Banners& banners = *m_view->banners();
    // Lets the layout run, so that the positions read below are the final ones.
    QApplication::processEvents();
    ASSERT_TRUE(banners.texts().isEmpty()) << banners.texts().join("; ").toStdString();
    // No notice: the mixer area starts right under the header.
    EXPECT_EQ(m_view->mixerArea()->y(), h.geometry().bottom() + 1);

    m.setMessage(QStringLiteral("A fájl nem olvasható."));
    ASSERT_EQ(banners.texts(), QStringList({"A fájl nem olvasható."}));
    QApplication::processEvents();
    // value(0) gives a null pointer for an empty list, so the index after it is reached only when
    // there is a button.
    ASSERT_TRUE(
        waitFor([&] { return banners.buttons().value(0) && banners.buttons()[0]->isVisible(); }));
    QWidget* row = banners.buttons()[0]->parentWidget();
    // The notice begins ten pixels below the header's edge.
    EXPECT_EQ(row->mapTo(m_view.get(), QPoint(0, 0)).y(), h.geometry().bottom() + 1 + 10);
    QTest::mouseClick(banners.buttons()[0], Qt::LeftButton);
    // Two steps are awaited: the click clears the message in the model, then the banner area
    // becomes empty and hides.
    EXPECT_TRUE(waitFor([&] { return !m.message(); }));
    EXPECT_TRUE(waitFor([&] { return banners.texts().isEmpty() && !banners.isVisible(); }));
}

TEST_F(WindowTest, MissingDriverShowsOnlyTheInstallNotice) {
    MixerModel& m = makeModel();
    header(m);
    // Removes each virtual device that the test system has; a UID without a device is skipped.
    for (const QString& uid : CA::VirtualDeviceUID::all())
        if (const std::optional<AudioObjectID> id = CA::deviceID(uid)) null().removeDevice(*id);
    // The model first learns that the device list has changed and then looks at the driver again,
    // now without the removed devices.
    m.deviceListChanged();
    m.refreshDriverStatus();
    const QList<QPushButton*> buttons = m_view->banners()->buttons();
    // Exactly one button shows that the missing driver brings up no second notice, such as one
    // about unreachable taps.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Telepítés…");
}

} // namespace
