// MIDI learning in the window: the banner names what is learned, cancels,
// and confirms the new mapping.
#include "midi_menu_support.h"
#include "model/midi_control.h"
#include "panel_fixture.h"
#include "ui/banners.h"
#include "ui/fader.h"
#include "ui/gain_fader.h"
#include "ui/strip_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class MidiLearningTest : public PanelTest, public MidiMenuSupport {};

// The banner while learning names the target, says whether a controller can
// answer and where to link one, cancels with "Mégse" or Escape, and a bind
// is confirmed in the window's words.
TEST_F(MidiLearningTest, LearningIsNamedCancellableAndConfirmed) {
    null().midi().addController(QStringLiteral("nanoKONTROL2"));
    MixerModel& model = makeModel(true);
    MidiControl& midi = *model.midi();
    QWidget top;
    auto* column = new QVBoxLayout(&top);
    auto* banners = new Banners(&model, {});
    auto* view = new StripView(model.strips()[0], &model);
    column->addWidget(banners);
    column->addWidget(view);
    top.resize(600, 900);
    top.show();
    QApplication::setActiveWindow(&top);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    Fader* fader = view->fader()->fader();
    const QPoint onFader = fader->trackRect().center().toPoint();
    const auto learningNotice = [&] {
        for (const QString& t : banners->texts())
            if (t.startsWith("MIDI-tanulás")) return t;
        return QString();
    };
    const auto cancelButton = [&]() -> QPushButton* {
        for (QPushButton* b : banners->buttons())
            if (b->text() == "Mégse") return b;
        return nullptr;
    };

    // No controller linked: learning would wait for nothing, and says so.
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás"));
    ASSERT_TRUE(midi.learning());
    EXPECT_EQ(learningNotice(), "MIDI-tanulás – „Mikrofon: hangerő”. Nincs összekapcsolt "
                                "MIDI-vezérlő: a beállítások menü „MIDI” almenüjében "
                                "kapcsolhatsz össze egyet.");
    ASSERT_TRUE(cancelButton());
    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !midi.learning(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return learningNotice().isEmpty(); }));
    EXPECT_EQ(model.message(), std::nullopt);

    // Linked: move a control; Escape cancels as "Mégse" does.
    midi.setControllers({QStringLiteral("nanoKONTROL2")});
    QStringList items;
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás", &items));
    EXPECT_EQ(learningNotice(), "MIDI-tanulás – „Mikrofon: hangerő”. Mozdíts meg egy vezérlőt "
                                "vagy nyomj meg egy gombot a MIDI-eszközön.");
    items.clear();
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás megszakítása", &items));
    EXPECT_FALSE(midi.learning());
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás"));
    ASSERT_TRUE(midi.learning());
    QTest::keyClick(&top, Qt::Key_Escape);
    EXPECT_FALSE(midi.learning()) << "Escape cancels learning in the model";
    EXPECT_TRUE(learningNotice().isEmpty());

    // While a name is being edited, Escape takes back the edit first.
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás"));
    QLineEdit* name = view->nameField();
    const QString before = name->text();
    QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, name->height() / 2));
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClicks(name, "x");
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(name->text(), before);
    EXPECT_TRUE(midi.learning());
    QTest::keyClick(&top, Qt::Key_Escape);
    EXPECT_FALSE(midi.learning());

    // A bind is confirmed, and the lists read the same way.
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-tanulás"));
    midi.receive({{midi::Event::Kind::controlChange, 0, 7, 64}});
    EXPECT_FALSE(midi.learning());
    EXPECT_TRUE(learningNotice().isEmpty());
    EXPECT_EQ(model.message(), "MIDI-hozzárendelés: CC 7, 1. csatorna → Mikrofon: hangerő");
    EXPECT_TRUE(
        banners->texts().contains("MIDI-hozzárendelés: CC 7, 1. csatorna → Mikrofon: hangerő"));
    items.clear();
    ASSERT_TRUE(rightClickAndChoose(fader, onFader, "MIDI-hozzárendelés törlése", &items));
    EXPECT_EQ(items.value(1), "MIDI-hozzárendelés törlése (CC 7, 1. csatorna)");
}

} // namespace
