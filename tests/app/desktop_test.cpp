// The desktop shell in-process: the tray menu's items, closing and showing
// the window again, and the scenes menu.
#include "app/app_delegate.h"
#include "app/desktop.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/status_menu.h"
#include "audio/engine_controller.h"
#include "engine/kr_state.h"
#include "model/mixer_state.h"
#include "model/scene_book.h"
#include "model/settings_files.h"
#include "tests/ui/panel_fixture.h"
#include "ui/content_view.h"
#include "ui/knob.h"
#include "ui/scene_menu.h"
#include "ui/section_focus.h"
#include "ui/strip_view.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Polls the predicate while the event loop keeps running, so timers, queued calls and window
// events on this thread go on during the wait. Returns false if the time runs out, which the
// callers turn into a test failure.
template <typename Predicate> bool waitFor(Predicate done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

// Flattens a menu to one list, with a dash standing for each separator, so a single comparison
// checks texts, order and grouping. Submenus show up by title only.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

using DesktopTest = PanelTest;

// Walks the tray menu through recording and stopping the engine by triggering its own items, then
// checks both the model and the texts. The wait comes first because the expected titles, such as
// the one that stops the engine, are those of a running engine.
TEST_F(DesktopTest, StatusMenuFollowsEngineAndRecording) {
    MixerModel& m = makeModel(true);
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    // Recordings go to a temporary folder that is deleted when the test ends.
    QTemporaryDir dir;
    m.setRecordFolder(dir.path());
    StatusMenu menu(&m, SceneMenu{}, {});
    EXPECT_EQ(titles(menu),
              QStringList({"Keverő megnyitása", "—", "Felvétel indítása", "Hangmotor leállítása",
                           "Frissítések keresése…", "Jelenetek", "Alkalmazások hangja", "—",
                           "Kilépés a Korbelinből"}));
    EXPECT_TRUE(menu.recordItem()->isEnabled());

    menu.recordItem()->trigger();
    ASSERT_TRUE(m.isRecording());
    // The menu is never popped up here, so the refresh is called by hand before the texts are
    // read.
    menu.menuNeedsUpdate();
    EXPECT_EQ(menu.recordItem()->text(), "Felvétel leállítása");
    menu.recordItem()->trigger();
    EXPECT_FALSE(m.isRecording());

    // Stopping is expected to have happened when the trigger returns, so it is checked without a
    // wait, while the restart further down is waited for. userStopped is set by the stop and
    // cleared by the start.
    menu.engineItem()->trigger();
    ASSERT_FALSE(m.status().isRunning());
    EXPECT_TRUE(m.userStopped());
    menu.menuNeedsUpdate();
    EXPECT_EQ(menu.recordItem()->text(), "Felvétel indítása");
    // There is nothing to record without a running engine, so the item stays in the menu but is
    // disabled.
    EXPECT_FALSE(menu.recordItem()->isEnabled());
    EXPECT_EQ(menu.engineItem()->text(), "Hangmotor indítása");
    menu.engineItem()->trigger();
    EXPECT_FALSE(m.userStopped());
    EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
}

// The tray's applications submenu: each application with its outputs, the
// current one checked; a choice moves it, a held one offers nothing.
TEST_F(DesktopTest, StatusMenuSendsAnApplicationToTheChosenOutput) {
    MixerModel& m = makeModel();
    // Built before any process exists, so the submenu holds just its placeholder text.
    StatusMenu empty(&m, SceneMenu{}, {});
    EXPECT_EQ(titles(*empty.appsMenu()), QStringList{"Most egy alkalmazás sem ad hangot"});

    // The third field is the title the menu shows, and the last one decides the suffix: pw-play
    // has true and is listed plain, the next process has false and gets "(csendes)". The returned
    // id is kept to check the move later.
    const AudioObjectID pwPlay =
        null().addProcess({4301, QStringLiteral("pw-cat"), QStringLiteral("pw-play"), true});
    null().addProcess({4302, QStringLiteral("paplay"), QStringLiteral("Zenelejátszó"), false});
    m.processListChanged();
    StatusMenu menu(&m, SceneMenu{}, {});
    ASSERT_EQ(titles(*menu.appsMenu()), (QStringList{"pw-play", "Zenelejátszó (csendes)"}));
    QMenu* outputs = menu.appsMenu()->actions()[0]->menu();
    ASSERT_TRUE(outputs);
    EXPECT_EQ(titles(*outputs), (QStringList{"Alapértelmezett kimenet", "Korbelin Input",
                                             "Korbelin AUX", "Null Output"}));
    EXPECT_TRUE(outputs->actions()[0]->isChecked());

    // Entry 1 is titled "Korbelin Input", but the recorded move must carry the device's identifier
    // "Korbelin_Input", paired with the id of pw-play.
    outputs->actions()[1]->trigger();
    const std::vector<std::pair<AudioObjectID, QString>> moved{{pwPlay, "Korbelin_Input"}};
    EXPECT_EQ(null().outputMoves(), moved);
    menu.menuNeedsUpdate();
    // Fetched again after the update instead of reusing the old pointer, which is not relied on to
    // outlive a refill of the applications menu.
    outputs = menu.appsMenu()->actions()[0]->menu();
    EXPECT_TRUE(outputs->actions()[1]->isChecked());
    EXPECT_FALSE(outputs->actions()[0]->isChecked());

    // The loopback takes pw-play with its original muted: not offered.
    m.strips()[KR_LOOP_STRIP]->setMuteOriginal(true);
    // The source is named by the process's second field, "pw-cat", not by the title "pw-play"
    // shown in the menu. The held entry must still be recognised as the same application.
    m.strips()[KR_LOOP_STRIP]->setLoopSource(CA::LoopSource::app(QStringLiteral("pw-cat")));
    menu.menuNeedsUpdate();
    QAction* held = menu.appsMenu()->actions()[0];
    // A held application stays listed but disabled, with the reason in its tooltip. The second
    // application is not affected.
    EXPECT_FALSE(held->isEnabled());
    EXPECT_TRUE(held->toolTip().contains("Loopback sáv veszi fel"))
        << held->toolTip().toStdString();
    EXPECT_TRUE(menu.appsMenu()->actions()[1]->isEnabled());
}

// Runs the same close twice on one model, with a new window and content each round. The callback
// decides the outcome: with a tray, closing hides the window and asks for no quit; without one, it
// asks for exactly one.
TEST_F(DesktopTest, ClosingHidesWithATrayAndQuitsWithout) {
    MixerModel& m = makeModel();
    for (const bool tray : {true, false}) {
        auto* content = new ContentView(&m, SceneMenu{}, nullptr);
        MainWindow window(content, [tray] { return tray; });
        QSignalSpy quit(&window, &MainWindow::quitRequested);
        window.bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* name = content->findChild<StripView*>()->nameField();
        QTest::mouseClick(name, Qt::LeftButton);
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Ének"));
        // Closed while the name field still has the focus and without pressing Enter. The text
        // must nevertheless be in both the field and the model when the window is shown again.
        window.close();
        EXPECT_FALSE(window.isVisible()) << tray;
        EXPECT_EQ(quit.count(), tray ? 0 : 1) << tray;
        // Without a tray the close was a request to quit, so there is no reopening to check.
        if (!tray) continue;
        // Shown again: the same window with what was typed into it.
        window.bringToFront();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.centralWidget(), content);
        EXPECT_EQ(content->findChild<StripView*>()->nameField()->text(), "Ének");
        EXPECT_EQ(m.strips()[0]->name(), "Ének");
    }
}

// Another start asks the running mixer to show its window: a window hidden
// behind the tray, minimised or behind another window comes to the front and
// takes the keyboard, and the other start leaves.
TEST_F(DesktopTest, AnotherStartBringsTheWindowBack) {
    AppDelegate::Options options;
    options.remoteControl = false;
    // Answers for the desktop, so the result does not depend on whether the machine running the
    // test has a tray.
    options.trayAvailable = [] { return true; };
    AppDelegate delegate(options);
    delegate.launch();
    MainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The instances meet in a temporary folder, so a mixer already running on the machine cannot
    // take part in the test.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("korbelin"));
    // This claim has to succeed before any other start is made, because it makes the delegate's
    // side the running instance that the later claims find.
    SingleInstance first(SingleInstance::Role::desktop, folder);
    ASSERT_EQ(first.claim(), SingleInstance::Outcome::first);
    delegate.answerOtherStarts(first);
    QWidget other;
    other.resize(200, 100);

    enum class Away { hidden, minimised, behind };
    for (const Away away : {Away::hidden, Away::minimised, Away::behind}) {
        SCOPED_TRACE(away == Away::hidden      ? "hidden behind the tray"
                     : away == Away::minimised ? "minimised"
                                               : "behind another window");
        // Another window has the keyboard in every case.
        other.show();
        other.raise();
        other.activateWindow();
        // The other window must really hold the keyboard first. Otherwise the last check of the
        // round could pass just because the mixer's window had never lost it.
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &other; }));
        // Closing only hides the window here, since the tray callback says yes. The third case
        // needs no step of its own, as raising the other window was enough.
        if (away == Away::hidden) window->close();
        if (away == Away::minimised) window->showMinimized();
        ASSERT_TRUE(away == Away::hidden      ? !window->isVisible()
                    : away == Away::minimised ? window->isMinimized()
                                              : window->isVisible());
        ASSERT_NE(QApplication::activeWindow(), window);
        // The other start blocks in its claim; this thread answers it.
        std::atomic<bool> done = false;
        // Starts as a value the test does not accept, so an outcome that was never written cannot
        // pass. It is a plain variable, read only after the join, which makes the thread's write
        // visible.
        SingleInstance::Outcome outcome = SingleInstance::Outcome::noLock;
        std::thread second([&] {
            SingleInstance another(SingleInstance::Role::desktop, folder);
            // The claim's limit of 20 s is shorter than the 30 s wait below, so a claim that gets
            // no answer has time to give up and let the thread end.
            outcome = another.claim(20000);
            done = true;
        });
        // The wait must come before the join: it runs the event loop that answers the claim, and
        // joining at once would block the very thread the other start is waiting for. The join in
        // turn precedes the assertion, because leaving the function with a joinable thread would
        // terminate the program.
        const bool answered = waitFor([&] { return done.load(); }, 30000);
        second.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(outcome, SingleInstance::Outcome::shownOther);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        // Window systems hand over the keyboard asynchronously, so this is waited for, unlike
        // visibility.
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    }
}

// At login the tray often starts after the mixer: the item appears once the
// tray does, and from then on closing the window hides it.
TEST_F(DesktopTest, ATrayThatStartsLaterGetsTheItem) {
    // Captured by reference, so changing it later plays the tray's arrival. It is declared before
    // the delegate so that it outlives the callback's user.
    bool tray = false;
    AppDelegate::Options options;
    options.remoteControl = false;
    options.trayAvailable = [&tray] { return tray; };
    AppDelegate delegate(options);
    delegate.launch();
    MainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(delegate.trayItem(), nullptr);
    EXPECT_FALSE(delegate.hidesOnClose());

    tray = true;
    // Nothing tells the delegate about the change; it has to notice by itself while the event loop
    // runs.
    ASSERT_TRUE(waitFor([&] { return delegate.trayItem() && delegate.trayItem()->isVisible(); }));
    // The icon's menu is the same object as statusMenu, so triggering the first action below does
    // what a click in the tray would.
    EXPECT_EQ(delegate.trayItem()->contextMenu(), delegate.statusMenu());
    EXPECT_TRUE(delegate.hidesOnClose());
    QSignalSpy quit(window, &MainWindow::quitRequested);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(quit.count(), 0);
    // The tray's first item brings it back.
    delegate.statusMenu()->actions().constFirst()->trigger();
    EXPECT_TRUE(window->isVisible());
}

// Started with the session (--hidden): with a tray only its item shows;
// without one the window waits minimised, and goes into the tray once one
// appears. Either way the tray's first item opens it.
TEST_F(DesktopTest, AHiddenStartWaitsInTheTrayOrMinimised) {
    for (const bool trayAtStart : {true, false}) {
        SCOPED_TRACE(trayAtStart ? "tray at start" : "tray later");
        bool tray = trayAtStart;
        AppDelegate::Options options;
        options.remoteControl = false;
        options.hidden = true;
        options.trayAvailable = [&tray] { return tray; };
        AppDelegate delegate(options);
        delegate.launch();
        MainWindow* window = delegate.window();
        if (trayAtStart) {
            ASSERT_TRUE(delegate.trayItem() && delegate.trayItem()->isVisible());
            // Gives a show that was merely queued the chance to happen before the window is
            // checked to be hidden.
            QCoreApplication::processEvents();
            EXPECT_FALSE(window->isVisible());
        } else {
            EXPECT_EQ(delegate.trayItem(), nullptr);
            EXPECT_TRUE(window->isMinimized());
            // Qt counts a minimised window as visible, so both checks hold at once. That is also
            // why the move into the tray can be detected below by isVisible turning false.
            EXPECT_TRUE(window->isVisible());
            tray = true;
            ASSERT_TRUE(waitFor([&] { return delegate.trayItem() && !window->isVisible(); }));
            EXPECT_TRUE(delegate.trayItem()->isVisible());
        }
        delegate.statusMenu()->actions().constFirst()->trigger();
        EXPECT_TRUE(window->isVisible());
        // Opening must undo the minimised state too, since isVisible alone would be true for a
        // window still minimised.
        EXPECT_FALSE(window->isMinimized());
    }
}

// Quit from every place that offers it leaves the event loop and runs the
// shutdown, also where a tray would keep the window alive on a close.
TEST_F(DesktopTest, QuitQuitsWithOrWithoutATray) {
    enum class Way { ctrlQ, trayItem, contentQuit };
    struct Case {
        bool tray;
        Way way;
    };
    // The tray's own item is tried only with a tray, because without one there is no status menu
    // to trigger.
    for (const Case c : {Case{true, Way::ctrlQ}, Case{true, Way::trayItem},
                         Case{true, Way::contentQuit}, Case{false, Way::ctrlQ}}) {
        SCOPED_TRACE(testing::Message() << "tray " << c.tray << ", way " << int(c.way));
        // Each round starts without stored state. Otherwise the name saved by an earlier round
        // would satisfy the last check even if this round saved nothing.
        QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).clear();
        QFile::remove(SettingsFiles::mixerStatePath());
        QFile::remove(SettingsFiles::scenesPath());
        AppDelegate::Options options;
        options.remoteControl = false;
        options.trayAvailable = [tray = c.tray] { return tray; };
        AppDelegate delegate(options);
        delegate.launch();
        MainWindow* window = delegate.window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(delegate.hidesOnClose(), c.tray);
        ASSERT_EQ(delegate.statusMenu() != nullptr, c.tray);
        delegate.model()->strips()[1]->setName(QStringLiteral("Gitár"));
        // On X11 the tray icon is a small top-level window of its own; a
        // visible top-level window must not keep the application alive.
        QWidget trayWindow;
        trayWindow.resize(22, 22);
        if (c.tray) trayWindow.show();

        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If quitting fails, the loop ends after 30 s with code 99 and the comparison with 0
        // fails, instead of the test hanging.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30000);
        // Queued so that it runs inside exec: a quit requested before the event loop has started
        // would have no effect on it.
        QTimer::singleShot(0, window, [&] {
            switch (c.way) {
            case Way::ctrlQ:
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
                break;
            case Way::trayItem:
                window->close(); // hides it first: the tray's quit works without a window
                for (QAction* a : delegate.statusMenu()->actions())
                    if (a->text() == QStringLiteral("Kilépés a Korbelinből")) a->trigger();
                break;
            case Way::contentQuit: // the update banner's restart
                delegate.quit();
                break;
            }
        });
        EXPECT_EQ(QApplication::exec(), 0);
        watchdog.stop();
        // Called once the loop has returned and before the checks, which read what it leaves
        // behind: a stopped engine and the stored state.
        delegate.terminate();

        // The shutdown ran: engine stopped, the last change saved.
        EXPECT_FALSE(delegate.model()->controller().isRunning());
        // Missing state becomes an empty array, so the check below fails with a message rather
        // than reading an empty optional.
        const QByteArray saved = loadStoredMixerState().value_or(QByteArray());
        EXPECT_TRUE(saved.contains("Gitár")) << saved.toStdString();
    }
}

// Qt's own dialogs speak Hungarian: their standard buttons and the file
// dialog's labels.
TEST_F(DesktopTest, QtsOwnTextsAreHungarian) {
    ASSERT_TRUE(Desktop::installQtTranslations(*QCoreApplication::instance()))
        << "qt6-translations-l10n is missing: scripts/deps installs it";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), "OK");
    // This is the button that proves the translation, as "OK" reads the same in both languages.
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Mégse");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Files of type:"), "Files of type:");
}

// "Class 'text'" of a widget, for messages.
std::string describe(const QWidget* w) {
    // Stays empty for widgets that are neither label nor button. A label at 10,20 sized 40 by 16
    // gives "QLabel 'Gain' 10,20 40x16", with the position relative to its parent.
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    return QStringLiteral("%1 '%2' %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height())
        .toStdString();
}

// Visible sibling widgets anywhere under `root` whose rectangles overlap,
// leaving out widgets made to float over others.
std::vector<std::string> overlaps(QWidget* root) {
    // Compares only children of the same parent, since geometry() is in the parent's coordinates
    // and would mean nothing between different parents. A widget that floats is left out together
    // with everything inside it.
    std::vector<std::string> found;
    const auto floats = [](const QWidget* w) {
        return w->isWindow() || w->testAttribute(Qt::WA_TransparentForMouseEvents) ||
               qobject_cast<const QScrollBar*>(w) || w->inherits("ReductionDot") ||
               w->objectName().startsWith(QLatin1String("qt_"));
    };
    std::function<void(QWidget*)> visit = [&](QWidget* parent) {
        QList<QWidget*> kids;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible() && !floats(w)) kids << w;
        // Starting j at i + 1 takes each pair once and never a widget with itself: four children
        // give six comparisons. Neighbours that merely touch do not count, as a 10 wide widget at
        // x 0 ends at 9 and the next begins at 10.
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    found.push_back(describe(kids[i]) + " overlaps " + describe(kids[j]));
        for (QWidget* w : kids) visit(w);
    };
    visit(root);
    return found;
}

// At its minimum size and above, no control of the window is drawn over
// another: the minimum is what the layouts need.
TEST_F(DesktopTest, NoControlsOverlapFromTheMinimumSizeUp) {
    MixerModel& m = makeModel();
    auto* content = new ContentView(&m, SceneMenu{}, nullptr);
    MainWindow window(content, nullptr);
    window.bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first size asks for less than the layout needs, so the window stops at its minimum. The
    // other two check larger sizes.
    for (const QSize size : {QSize(1, 1), QSize(955, 800), QSize(1480, 900)}) {
        window.resize(size);
        // The layouts place the widgets while events are handled, so geometry read before this
        // could still belong to the previous size.
        QApplication::processEvents();
        EXPECT_GE(content->width(), content->layout()->minimumSize().width());
        EXPECT_GE(content->height(), content->layout()->minimumSize().height());
        for (const std::string& o : overlaps(content))
            ADD_FAILURE() << content->width() << "x" << content->height() << ": " << o;
    }
}

// Measures the content rather than the window, so anything the window adds around it does not
// count towards the minimum.
TEST_F(DesktopTest, WindowKeepsItsMinimumContentSize) {
    MixerModel& m = makeModel();
    auto* content = new ContentView(&m, SceneMenu{}, nullptr);
    MainWindow window(content, nullptr);
    window.bringToFront();
    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(content->width(), MainWindow::kMinWidth);
    EXPECT_GE(content->height(), MainWindow::kMinHeight);
}

// The launched window moves between its sections from the keyboard, and
// its menu bar's shortcuts leave F6 and Ctrl+Tab to it.
TEST_F(DesktopTest, SectionKeysWorkInTheWindowWithItsMenus) {
    {
        // Checks that launching the application installs the section keys. The block ends the
        // delegate before the second window is made, so the two do not compete for the keyboard.
        AppDelegate::Options options;
        options.remoteControl = false;
        options.tray = false;
        AppDelegate delegate(options);
        delegate.launch();
        ContentView* content = delegate.content();
        EXPECT_NE(content->findChild<SectionFocus*>(), nullptr);
        EXPECT_EQ(content->mixerArea()->focusPolicy(), Qt::NoFocus);
    }
    MixerModel& m = makeModel();
    auto* content = new ContentView(&m, SceneMenu{}, nullptr);
    SectionFocus& sections = *SectionFocus::install(*content);
    MainWindow window(content, nullptr);
    // The menu bar is needed here although nothing opens it: its shortcuts are what could take the
    // keys away from the sections.
    MainMenu::make(window, {});
    window.bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The first knob lies in section 0, which gives a known start: F6 then leads to 1 and Ctrl+Tab
    // from there to 2.
    content->findChildren<Knob*>().value(0)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(sections.current(), 0);
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_F6, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        const int before = sections.current();
        // The focused widget is looked up for each key, because the previous key has moved the
        // focus to another section.
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        EXPECT_EQ(sections.current(), before + 1)
            << QKeySequence(key | mods).toString().toStdString();
    }
}

TEST_F(DesktopTest, ScenesMenuSavesLoadsRenamesAndReportsRefusals) {
    MixerModel& m = makeModel();
    SceneBook book(m);
    QString answer;
    // The two callbacks stand in for dialogs. The first returns whatever answer holds at that
    // moment, as it is captured by reference, and the second says yes to every question.
    SceneMenu scenes{&book, &m,
                     [&](const QString&, const QString&, const QString&) {
                         return std::optional<QString>(answer);
                     },
                     [](const QString&) { return true; }};
    // The scene is saved at -6 and the gain then set to 0, so reading -6 after the load can only
    // come from the scene.
    m.strips()[0]->setGainDb(-6);
    answer = QStringLiteral("Beszélgetés");
    scenes.saveAs();
    m.strips()[0]->setGainDb(0);

    QMenu menu;
    scenes.fill(menu, true);
    EXPECT_EQ(titles(menu), QStringList({"Jelenet mentése…", "—", "Beszélgetés", "—",
                                         "Jelenet átnevezése", "Jelenet törlése"}));
    // Index 2 is the first scene, after the save item and the separator.
    menu.actions()[2]->trigger(); // loads it
    EXPECT_EQ(m.strips()[0]->gainDb(), -6.0f);

    answer = QStringLiteral("Zene");
    scenes.rename(QStringLiteral("Beszélgetés"));
    EXPECT_EQ(book.names(), QStringList({"Zene"}));
    // A refusal becomes the model's message.
    answer = QStringLiteral("   ");
    // The blank name arrives as an accepted answer, not as a cancelled dialog, which would be an
    // empty optional. It therefore reaches the check that refuses it.
    scenes.saveAs();
    EXPECT_TRUE(m.message());
    scenes.remove(QStringLiteral("Zene"));
    EXPECT_TRUE(book.names().isEmpty());
    QMenu tray;
    // With false the menu leaves out saving, renaming and deleting, so an empty book leaves only
    // the placeholder.
    scenes.fill(tray, false);
    EXPECT_EQ(titles(tray), QStringList({"Nincs mentett jelenet"}));
}

} // namespace
