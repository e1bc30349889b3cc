// The window on screens of every size: where it opens, how small it may get,
// and that on a laptop screen the title bar, header and deck stay in view
// while the strip area scrolls.
#include "app/main_menu.h"
#include "app/main_window.h"
#include "app/window_fit.h"
#include "tests/ui/panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/content_view.h"
#include "ui/deck_view.h"
#include "ui/fader.h"
#include "ui/gain_fader.h"
#include "ui/header_bar.h"
#include "ui/section_label.h"
#include "ui/strip_view.h"

#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

std::string show(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// The window's own sizes with a 19-point menu bar: 1480 × 900 of content
// at first, at least 969 × 760 (the deck is 969 wide), at least 969 × 240
// with a scrolling strip area.
constexpr WindowFit::Sizes kSizes{{1480, 919}, {969, 779}, {969, 259}};
constexpr QMargins kTitleBar{0, 37, 0, 0};

TEST(WindowFit, OpensInsideTheFreeAreaOfEveryScreen) {
    const QRect large(0, 27, 1920, 1053);
    const QRect laptop(0, 27, 1366, 741);
    struct Case {
        const char* what;
        QRect available;
        std::optional<QRect> saved;
        QMargins frame;
        QRect geometry;
        QSize minimum;
    };
    const Case cases[] = {
        {"a large screen: the full size, centred",
         large,
         {},
         kTitleBar,
         {220, 113, 1480, 919},
         {969, 779}},
        {"1366×768 under a top panel: all the free area, the minimum follows",
         laptop,
         {},
         kTitleBar,
         {0, 64, 1366, 704},
         {969, 704}},
        {"1280×720 over a bottom panel",
         {0, 0, 1280, 688},
         {},
         kTitleBar,
         {0, 37, 1280, 651},
         {969, 651}},
        {"borders on every side stay on screen too",
         laptop,
         {},
         MainWindow::kFrameGuess,
         {4, 65, 1358, 699},
         {969, 699}},
        {"a saved frame that fits stays as it was",
         large,
         QRect(100, 150, 1200, 800),
         kTitleBar,
         {100, 150, 1200, 800},
         {969, 779}},
        {"a frame saved on a larger screen shrinks into the laptop's",
         laptop,
         QRect(200, 100, 1480, 919),
         kTitleBar,
         {0, 64, 1366, 704},
         {969, 704}},
        {"a frame saved at -56,-56 comes back whole",
         large,
         QRect(-56, -56, 1480, 919),
         kTitleBar,
         {0, 64, 1480, 919},
         {969, 779}},
        {"a frame saved on a screen that is gone is centred",
         laptop,
         QRect(2000, 100, 1000, 700),
         kTitleBar,
         {183, 64, 1000, 704},
         {969, 704}},
        {"a frame saved smaller than the minimum grows to it",
         large,
         QRect(100, 100, 500, 400),
         kTitleBar,
         {100, 100, 969, 779},
         {969, 779}},
        {"a second screen to the right with a panel on its left",
         {1968, 0, 1232, 1024},
         {},
         kTitleBar,
         {1968, 71, 1232, 919},
         {969, 779}},
        {"a screen too small for the header and deck keeps its top left on screen",
         {0, 0, 800, 240},
         {},
         kTitleBar,
         {0, 37, 969, 259},
         {969, 259}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowFit::Fit fit = WindowFit::fit(c.available, c.saved, c.frame, kSizes);
        EXPECT_EQ(show(fit.geometry), show(c.geometry));
        EXPECT_EQ(fit.minimum, c.minimum);
    }
}

using WindowFitTest = PanelTest;

// `w`'s rectangle in `window`, cut to what every widget between them shows.
QRect shownPart(QWidget* w, QWidget* window) {
    QRect r = w->rect();
    for (QWidget* p = w; p != window; p = p->parentWidget()) {
        r.translate(p->pos());
        r &= p->parentWidget()->rect();
    }
    return r;
}

// The window laid out for a screen's free area as the application opens it:
// the frame inside that area, every control of the header and the deck whole
// and on screen, and the strips reachable by scrolling where they are taller
// than the room left.
TEST_F(WindowFitTest, HeaderAndDeckStayInViewOnSmallScreens) {
    struct Case {
        const char* what;
        QRect available;
        bool scrolls;
    };
    const Case cases[] = {
        {"1920×1080", {0, 27, 1920, 1053}, false},
        {"1366×768", {0, 27, 1366, 741}, true},
        {"1280×720", {0, 0, 1280, 688}, true},
    };
    MixerModel& m = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* content = new ContentView(&m, SceneMenu{}, nullptr);
        MainWindow window(content, nullptr);
        MainMenu::make(window, {});
        window.fitInto(c.available, MainWindow::kFrameGuess);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();

        EXPECT_TRUE(c.available.contains(window.geometry().marginsAdded(MainWindow::kFrameGuess)))
            << show(window.geometry());
        if (!c.scrolls) {
            EXPECT_EQ(content->size(), QSize(MainWindow::kWidth, MainWindow::kHeight));
        }
        QList<QWidget*> controls = {content->header(), content->deck()};
        controls += content->header()->findChildren<QWidget*>();
        controls += content->deck()->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            if (!w->isVisibleTo(&window)) continue;
            const QRect shown = shownPart(w, &window);
            const QRect whole(w->mapTo(&window, QPoint()), w->size());
            EXPECT_EQ(show(shown), show(whole)) << w->metaObject()->className();
            EXPECT_TRUE(
                c.available.contains(QRect(window.mapToGlobal(whole.topLeft()), whole.size())))
                << w->metaObject()->className();
        }

        // The faders give up their height first, then the strip area scrolls.
        QScrollArea* area = content->mixerArea();
        auto* strip = content->findChild<StripView*>();
        const int fader = strip->fader()->fader()->height();
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.scrolls);
        if (!c.scrolls) {
            EXPECT_GT(fader, GainFader::kMinFaderHeight);
            continue;
        }
        EXPECT_EQ(fader, GainFader::kMinFaderHeight);
        QWidget* viewport = area->viewport();
        const auto inView = [&](QWidget* w) {
            return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint()), w->size()));
        };
        ASSERT_FALSE(inView(strip->muteChip()));
        // The wheel over a group's title scrolls down to the strips' switches
        // (the title lets the wheel through to the area).
        auto* title = area->widget()->findChild<SectionLabel*>();
        const QPointF at = title->mapTo(viewport, title->rect().center());
        for (int notch = 0; notch < 50 && !inView(strip->muteChip()); ++notch) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(inView(strip->muteChip()));
        EXPECT_GT(area->verticalScrollBar()->value(), 0);
    }
}

} // namespace
