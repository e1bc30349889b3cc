// The deck's applications panel: a row per application with sound, a picker
// that moves it with real clicks, and rows that follow the model whoever
// moves, starts, silences, holds or removes an application.
#include "tests/ui/panel_fixture.h"
#include "ui/apps_panel.h"
#include "ui/field_menu.h"

#include <QLabel>

namespace {

using Moves = std::vector<std::pair<AudioObjectID, QString>>;

class AppsPanelTest : public PanelTest {
protected:
    AppsPanel& panel(MixerModel& m) {
        m_panel = std::make_unique<AppsPanel>(&m);
        m_panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_panel.get()));
        return *m_panel;
    }
    // The row titles as the picker faces show them, in order.
    QStringList faces() const {
        QStringList out;
        for (FieldMenu* p : m_panel->pickers()) out << p->title();
        return out;
    }
    // The names as told in full (the column may cut them).
    QStringList names() const {
        QStringList out;
        for (FieldMenu* p : m_panel->pickers())
            out << p->parentWidget()->findChild<QLabel*>()->toolTip();
        return out;
    }
    // Opens the picker with the mouse and clicks the item called `item`.
    void choose(FieldMenu* picker, const QString& item) {
        QTest::mouseClick(picker, Qt::LeftButton);
        QMenu* menu = picker->openMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* wanted = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == item) wanted = a;
        ASSERT_NE(wanted, nullptr) << item.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
    }
    void TearDown() override {
        m_panel.reset();
        PanelTest::TearDown();
    }
    std::unique_ptr<AppsPanel> m_panel;
};

TEST_F(AppsPanelTest, ARowPerApplicationMovedWithTheMouseAndFollowingTheModel) {
    MixerModel& m = makeModel();
    AppsPanel& p = panel(m);
    EXPECT_TRUE(p.pickers().empty());
    EXPECT_FALSE(p.emptyLine()->isHidden());

    const AudioObjectID player =
        null().addProcess({4201, "org.example.player", QStringLiteral("Lejátszó"), true});
    const AudioObjectID pwPlay =
        null().addProcess({4203, "pw-cat", QStringLiteral("pw-play"), true});
    m.processListChanged();
    ASSERT_EQ(p.pickers().size(), 2u);
    EXPECT_TRUE(p.emptyLine()->isHidden());
    EXPECT_EQ(names(), QStringList({"Lejátszó", "pw-play"}));
    EXPECT_EQ(faces(), QStringList({"Alapértelmezett kimenet", "Alapértelmezett kimenet"}));
    EXPECT_EQ(p.pickers()[1]->accessibleName(), "pw-play: kimenet");

    // Clicked: the system is asked, the face follows.
    choose(p.pickers()[1], QStringLiteral("Korbelin Input"));
    EXPECT_EQ(null().outputMoves(), Moves({{pwPlay, "Korbelin_Input"}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return faces()[1] == "Korbelin Input"; }));
    EXPECT_EQ(faces()[0], "Alapértelmezett kimenet");

    // Moved elsewhere (the remote control), and back by the mouse.
    FieldMenu* kept = p.pickers()[0];
    EXPECT_EQ(m.moveApp(QStringLiteral("Lejátszó"), QStringLiteral("Korbelin_AUX")), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return faces()[0] == "Korbelin AUX"; }))
        << faces().join('|').toStdString();
    EXPECT_EQ(p.pickers()[0], kept) << "an unchanged list keeps its rows";
    choose(p.pickers()[0], QStringLiteral("Alapértelmezett kimenet"));
    EXPECT_EQ(null().outputMoves().back(), std::pair(player, QString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return faces()[0] == "Alapértelmezett kimenet"; }));

    // Silent, then gone.
    null().setProcessPlaying(player, false);
    m.processListChanged();
    EXPECT_TRUE(names().contains("Lejátszó (csendes)")) << names().join('|').toStdString();
    null().removeProcess(pwPlay);
    m.processListChanged();
    ASSERT_EQ(p.pickers().size(), 1u);
    EXPECT_EQ(names(), QStringList({"Lejátszó (csendes)"}));
    null().removeProcess(player);
    m.processListChanged();
    EXPECT_TRUE(p.pickers().empty());
    EXPECT_FALSE(p.emptyLine()->isHidden());
}

// While the loopback strip takes an application's sound and mutes the
// original, its picker says so and cannot be opened; let go, it can.
TEST_F(AppsPanelTest, AnApplicationTheLoopbackHoldsCannotBeMoved) {
    MixerModel& m = makeModel();
    null().addProcess({4203, "pw-cat", QStringLiteral("pw-play"), true});
    m.processListChanged();
    AppsPanel& p = panel(m);
    StripModel* loop = m.strips()[KR_LOOP_STRIP];
    loop->setMuteOriginal(true);
    loop->setLoopSource(CA::LoopSource::app(QStringLiteral("pw-cat")));
    ASSERT_EQ(p.pickers().size(), 1u);
    FieldMenu* picker = p.pickers()[0];
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->title(), "A Loopback sáv veszi fel");
    EXPECT_TRUE(picker->toolTip().contains("Loopback sáv veszi fel"))
        << picker->toolTip().toStdString();
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_EQ(picker->openMenu(), nullptr);

    loop->setLoopSource(CA::LoopSource::off());
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->title(), "Alapértelmezett kimenet");
    EXPECT_TRUE(picker->toolTip().isEmpty());
}

} // namespace
