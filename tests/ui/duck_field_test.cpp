// The strip's ducking field with real mouse and key events: the menu picks
// the keying strip and the depth, refuses what would loop, the keys move the
// depth, and the face and the lamp follow the model.
#include "ui/duck_field.h"

#include "panel_fixture.h"
#include "ui/reduction_dot.h"
#include "ui/strip_view.h"
#include "ui/theme.h"

#include "engine/kr_state.h"
#include "model/meter_model.h"

#include <QImage>

namespace {

// Adds a mouse-driven menu click to the panel fixture, so that a choice goes through the drawn
// menu and not through QAction::trigger().
class DuckFieldTest : public PanelTest {
protected:
    // Clicks the menu item `text` (marked current or not) where it is drawn.
    static bool click(DuckField* field, const QString& text) {
        QMenu* menu = nullptr;
        openMenu(field, &menu);
        // Reports a menu that did not open as false, which the callers assert on.
        if (!menu) return false;
        for (QAction* a : menu->actions()) {
            // The current choice carries two spaces and a check mark after its text, so both
            // spellings count as a match.
            if (a->text() != text && a->text() != text + QStringLiteral("  ✓")) continue;
            // actionGeometry() is in the menu's own coordinates, the ones mouseClick() expects.
            // The return right after keeps the loop off the actions of a menu that has just taken
            // a click.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return true;
        }
        // Without a match the popup is closed here, or it would stay open into the next step.
        menu->close();
        return false;
    }
};

TEST_F(DuckFieldTest, MouseAndKeysSetTheKeyAndDepthAndTheFaceFollowsTheModel) {
    MixerModel& model = makeModel();
    // Strip 3 is the one being ducked and strip 0 the one that keys it. The steps below share this
    // state, so their order matters.
    StripModel* music = model.strips()[3];
    StripModel* mic = model.strips()[0];
    StripView view(music, &model);
    view.resize(StripView::kWidth, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    DuckField* field = view.duckField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->title(), "Halkítás: ki");
    EXPECT_TRUE(field->isDimmed());
    EXPECT_EQ(field->accessibleName(), "Virtuális: halkító sáv");
    EXPECT_TRUE(field->helpText().contains("a kapu és a kompresszor után, a hangerő előtt"));

    QMenu* menu = nullptr;
    const QStringList items = openMenu(field, &menu);
    EXPECT_TRUE(items.contains("Senki (ki)  ✓"));
    EXPECT_TRUE(items.contains("Mikrofon"));
    EXPECT_FALSE(items.contains("Virtuális")) << "a strip never keys itself";
    menu->close();

    ASSERT_TRUE(click(field, "Mikrofon"));
    EXPECT_EQ(music->duckBy(), 0);
    // The model stores the index of the keying strip and the engine's atomic copy must match at
    // once, with no wait in between.
    EXPECT_EQ(model.engine()->strips[3].duck_by.load(), 0);
    // No depth has been chosen yet, so -12 dB is the value the strip starts with.
    EXPECT_EQ(field->title(), "Mikrofon −12 dB");
    EXPECT_FALSE(field->isDimmed());

    ASSERT_TRUE(click(field, "−24 dB"));
    EXPECT_EQ(music->duckDb(), -24.0f);
    // Depths and thresholds sit in the same menu and differ by their unit: "dB" sets the depth,
    // "dBFS" the threshold.
    ASSERT_TRUE(click(field, "−30 dBFS"));
    EXPECT_EQ(music->duckThresholdDb(), -30.0f);
    EXPECT_EQ(model.engine()->strips[3].duck_threshold_db.load(), -30.0f);

    field->setFocus();
    // Down deepens the ducking by 1 dB and Up eases it: -24 goes to -25, then two presses up give
    // -23.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(music->duckDb(), -25.0f);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(music->duckDb(), -23.0f);
    EXPECT_EQ(model.engine()->strips[3].duck_db.load(), -23.0f);
    EXPECT_EQ(field->title(), "Mikrofon −23 dB");
    // From -23, thirty steps would reach +7; the depth has to stop at 0.
    for (int i = 0; i < 30; ++i) QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(music->duckDb(), 0.0f) << "stops at the range's end";

    // Values that change elsewhere (remote control, scene) show at once.
    mic->setName(QStringLiteral("Ének"));
    // The title is made of the keying strip's name and the depth, so renaming another strip must
    // refresh this field too.
    EXPECT_EQ(field->title(), "Ének 0 dB");
    music->setLevel(Param::Id::duckDb, -12);
    EXPECT_EQ(field->title(), "Ének −12 dB");
    ASSERT_TRUE(click(field, "Senki (ki)"));
    EXPECT_EQ(music->duckBy(), std::nullopt);
    // No key is an empty optional in the model and -1 in the engine.
    EXPECT_EQ(model.engine()->strips[3].duck_by.load(), -1);
    EXPECT_EQ(field->title(), "Halkítás: ki");
}

TEST_F(DuckFieldTest, AKeyThatWouldLoopIsOfferedDisabledWithTheReason) {
    MixerModel& model = makeModel();
    // Builds a chain: strip 3 is ducked by 0, and strip 4 by 3. For strip 0, choosing strip 3
    // would close a loop directly, and choosing strip 4 ("AUX") would close one through 3, so the
    // check has to follow the whole chain.
    ASSERT_TRUE(model.strips()[3]->setDuckBy(0));
    ASSERT_TRUE(model.strips()[4]->setDuckBy(3));
    StripView view(model.strips()[0], &model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QMenu* menu = nullptr;
    openMenu(view.duckField(), &menu);
    ASSERT_TRUE(menu);
    std::map<QString, QAction*> byText;
    for (QAction* a : menu->actions()) byText[a->text()] = a;
    for (const char* looping : {"Virtuális", "AUX"}) {
        // Asserted first, because operator[] would insert a null action for a missing name and the
        // next line would dereference it.
        ASSERT_TRUE(byText.count(looping)) << looping;
        EXPECT_FALSE(byText[looping]->isEnabled()) << looping;
        EXPECT_TRUE(byText[looping]->toolTip().startsWith("Körbe érne a halkítás")) << looping;
    }
    // This strip is not in the chain, so it remains a valid key.
    EXPECT_TRUE(byText["Hardver 2"]->isEnabled());
    // A click on a disabled item changes nothing.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(byText["AUX"]).center());
    EXPECT_EQ(model.strips()[0]->duckBy(), std::nullopt);
    if (menu) menu->close();
}

TEST_F(DuckFieldTest, LampLightsWhileTheDuckingActs) {
    MixerModel& model = makeModel();
    ASSERT_TRUE(model.strips()[3]->setDuckBy(0));
    StripView view(model.strips()[3], &model);
    view.resize(StripView::kWidth, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    DuckField* field = view.duckField();
    // Reads the pixel at the lamp's centre. The lamp's geometry is in points and the grabbed image
    // in device pixels, hence the scaling by the pixel ratio.
    auto lampPixel = [&] {
        const QImage image = field->grab().toImage();
        const QPoint centre = field->lamp()->geometry().center() * image.devicePixelRatio();
        return image.pixelColor(centre);
    };
    const QColor dark = lampPixel();
    // The meters take one value per strip, by strip index; a negative value is the reduction in
    // dB.
    QList<float> ducking(KR_STRIPS, 0.0f);
    ducking[3] = -12;
    model.meters()->setDucking(ducking);
    EXPECT_EQ(field->lamp()->reduction(), -12.0f);
    EXPECT_EQ(field->lamp()->helpText(), "Halkítás: -12.0 dB");
    const QColor lit = lampPixel();
    EXPECT_GT(lit.red(), dark.red() + 60) << "the lamp shows in the solo colour";
    // With the variable set, the strip is also saved as a picture for looking at; the checks do
    // not depend on it.
    if (const QByteArray dir = qgetenv("KORBELIN_SHOT_DIR"); !dir.isEmpty())
        view.grab().save(QString::fromLocal8Bit(dir) + "/duck_strip.png");
    model.meters()->setDucking(QList<float>(KR_STRIPS, 0.0f));
    // An exact match with the first reading: the lamp goes fully dark at 0 dB.
    EXPECT_EQ(lampPixel(), dark);
}

} // namespace
