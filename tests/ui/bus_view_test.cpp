/*
 * Drives a bus panel against a real mixer model and checks that the two stay in step both ways.
 * Changes made in the model are read from the panel's titles, lamps and texts; menu choices,
 * clicks, drags and keys are read back from the bus and, for the limiter, from the engine's own
 * values. To prove that a control writes nothing else, the tests take a snapshot of the bus's
 * properties before the action and compare it afterwards. Tests that click or drag on the panel
 * size it, show it and wait for its window first, since positions depend on the layout.
 */
#include "ui/bus_view.h"

#include "control_test_support.h"
#include "engine/kr_state.h"
#include "model/meter_model.h"
#include "panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/reduction_dot.h"
#include "ui/source_field.h"

#include <QGraphicsEffect>
#include <QLabel>

namespace {

// The menus mark the current item by adding this to its text, so an expected list states both the
// items and which one is chosen.
const QString kCheck = QStringLiteral("  ✓");

class BusViewTest : public PanelTest {};

// Channels are offered in twos and an odd last one is left out: 3 outputs give one pair, 5 give
// two, 6 give three. A single output is the exception and is offered alone as "Csat. 1".
TEST_F(BusViewTest, ChannelMenuOffersTheOutputsPairs) {
    addDevice("out.1", "Egy", 0, 1);
    addDevice("out.3", "Három", 0, 3);
    addDevice("out.5", "Öt", 0, 5);
    addDevice("out.6", "Hat", 0, 6);
    MixerModel& model = makeModel();
    BusModel* bus = model.buses()[1];
    BusView view(bus, &model);
    const struct {
        const char* device;
        QStringList items;
    } cases[] = {
        {"Egy", {"Csat. 1" + kCheck}},
        {"Három", {"Csat. 1–2" + kCheck}},
        {"Öt", {"Csat. 1–2" + kCheck, "Csat. 3–4"}},
        {"Hat", {"Csat. 1–2" + kCheck, "Csat. 3–4", "Csat. 5–6"}},
    };
    for (const auto& c : cases) {
        // Back to the first pair before each device, so the check mark is expected on the first
        // item in every row.
        bus->setChannelLeft(0);
        ASSERT_TRUE(choose(view.deviceMenu(), c.device)) << c.device;
        EXPECT_EQ(openMenu(view.channelMenu()), c.items) << c.device;
        // The menu is still open after its items were read; it is closed before the next row uses
        // the panel's menus again.
        view.channelMenu()->openMenu()->close();
    }
    // The last row left the six-channel device selected, the only one with this pair. Labels count
    // from 1 and the model from 0, so "Csat. 5–6" is stored as 4.
    ASSERT_TRUE(choose(view.channelMenu(), "Csat. 5–6"));
    EXPECT_EQ(bus->channelLeft(), 4);
    EXPECT_EQ(view.channelMenu()->title(), "Csat. 5–6");

    // A pair the new device lacks goes back to the first: on five channels
    // the pair at 4 would have no right side.
    const struct {
        int first;
        const char* device;
        int expected;
    } moves[] = {{4, "Öt", 0}, {2, "Öt", 2}, {2, "Három", 0}, {1, "Hat", 0}, {0, "Egy", 0}};
    // The rows build on each other, as the device stays from one to the next. Pair 2 survives on
    // five channels (2 and 3 exist) but not on three, where 3 is missing. A start at 1 goes back
    // to 0 even on six channels, because pairs begin at even numbers only.
    for (const auto& m : moves) {
        bus->setChannelLeft(m.first);
        ASSERT_TRUE(choose(view.deviceMenu(), m.device));
        EXPECT_EQ(bus->channelLeft(), m.expected) << m.first << " on " << m.device;
    }
}

// Device names too long for the narrow bus panel are cut there, but the
// tooltip and the menu give them whole, so two alike devices can be told
// apart.
TEST_F(BusViewTest, ACutDeviceNameReadsWholeInItsTooltipAndMenu) {
    MixerModel& model = makeModel();
    addDevice(QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"),
              QStringLiteral("Built-in Audio Analog Stereo"), 0, 2);
    addDevice(QStringLiteral("alsa_output.usb-Focusrite.analog-stereo"),
              QStringLiteral("Built-in Audio Analog Stereo (USB)"), 0, 2);
    BusModel* bus = model.buses()[0];
    BusView view(bus, &model);
    // The panel's real width, so that the long name is tried in the space it gets in use.
    view.resize(BusView::kWidth, 600);
    view.show();
    bus->setDeviceUID(QStringLiteral("alsa_output.usb-Focusrite.analog-stereo"));
    EXPECT_EQ(view.deviceMenu()->helpText(), "Built-in Audio Analog Stereo (USB)");
    const QStringList items = openMenu(view.deviceMenu());
    // contains() compares whole items, so this one also shows that the device not in use carries
    // no check mark.
    EXPECT_TRUE(items.contains("Built-in Audio Analog Stereo")) << items.join(" | ").toStdString();
    EXPECT_TRUE(items.contains("Built-in Audio Analog Stereo (USB)" + kCheck))
        << items.join(" | ").toStdString();
}

// Two states that must not be mixed up: a chosen device that is not there, which warns, and no
// device chosen at all, which is a normal setting and does not.
TEST_F(BusViewTest, MissingAndAbsentDevices) {
    MixerModel& model = makeModel();
    BusModel* bus = model.buses()[2];
    BusView view(bus, &model);
    // No device with this UID was added, so the bus keeps a choice it cannot find.
    bus->setDeviceUID(QStringLiteral("gone"));
    EXPECT_EQ(view.deviceMenu()->title(), "Nem elérhető");
    EXPECT_EQ(view.channelMenu()->title(), "–");
    EXPECT_TRUE(view.deviceMenu()->isDimmed());
    EXPECT_TRUE(view.channelMenu()->isDimmed());
    // Never seen while the mixer ran: it is named by its UID.
    const QString help = QStringLiteral("gone eszköz nem elérhető. Amíg vissza nem tér, ez a busz "
                                        "nem szól; visszatérve a beállításaival folytatja.");
    EXPECT_EQ(view.deviceMenu()->warningText(), help);
    EXPECT_EQ(view.deviceMenu()->accessibleDescription(), help);
    // The channel menu is dimmed too but gives no reason of its own; the warning is told once, on
    // the device menu.
    EXPECT_EQ(view.channelMenu()->warningText(), QString());
    bus->setDeviceUID(std::nullopt);
    EXPECT_EQ(view.deviceMenu()->title(), "Nincs");
    // Clearing the choice has to take the earlier warning away, from the text and from the
    // accessible description alike.
    EXPECT_EQ(view.deviceMenu()->warningText(), QString());
    EXPECT_EQ(view.deviceMenu()->accessibleDescription(), QString());
    EXPECT_EQ(view.title()->text(), "A3");
    EXPECT_EQ(view.kindLabel()->text(), "kimenet");
}

TEST_F(BusViewTest, VirtualBusesShowTheirFixedOutput) {
    MixerModel& model = makeModel();
    const struct {
        int index;
        QString title, output;
    } cases[] = {{3, "B1", "Output B1"}, {4, "B2", "Output B2"}};
    for (const auto& c : cases) {
        BusView view(model.buses()[c.index], &model);
        EXPECT_EQ(view.title()->text(), c.title);
        EXPECT_EQ(view.kindLabel()->text(), "virt.");
        ASSERT_NE(view.virtualField(), nullptr);
        EXPECT_EQ(view.virtualField()->text(), c.output);
        // A virtual bus has no device menu at all, so code that handles buses of both kinds has to
        // check this pointer before using it.
        EXPECT_EQ(view.deviceMenu(), nullptr);
    }
}

// Each switch lights for and writes its own property, the fader its gain:
// a chip bound to its neighbour's property or signal is caught.
TEST_F(BusViewTest, SwitchesAndFaderShowAndWriteOnlyTheirOwnProperty) {
    MixerModel& model = makeModel();
    BusModel* bus = model.buses()[1];
    BusView view(bus, &model);
    view.resize(BusView::kWidth, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.monoChip()->toolTip(), "Mono kimenet");
    EXPECT_EQ(view.muteChip()->toolTip(), "Busz némítása");

    const struct {
        const char* property;
        ChipToggle* chip;
    } switches[] = {
        {"mono", view.monoChip()}, {"mute", view.muteChip()}, {"limiter", view.limiterChip()}};
    // A chip counts as lit when its graphics effect is enabled, which tests what is drawn and not
    // just the state behind it.
    auto lit = [](ChipToggle* chip) { return chip->graphicsEffect()->isEnabled(); };
    for (const auto& on : switches) {
        SCOPED_TRACE(on.property);
        // Exactly one property is on in each round. With several on, a chip that shows its
        // neighbour's state would be lit as well and go unnoticed.
        for (const auto& c : switches) setValue(bus, c.property, c.chip == on.chip);
        for (const auto& c : switches) EXPECT_EQ(lit(c.chip), c.chip == on.chip) << c.property;
        // Taken after the setup, so the comparison below sees the effect of the click alone.
        const QVariantMap before = properties(bus);
        QTest::mouseClick(on.chip, Qt::LeftButton);
        EXPECT_EQ(changed(before, properties(bus)), QStringList{on.property});
        // The property was on before the click, so a working switch has turned it off.
        EXPECT_FALSE(toggleOf(bus, on.property));
    }

    bus->setGainDb(-12.0f);
    // The readout uses the true minus sign U+2212, not a hyphen, and a decimal point.
    EXPECT_EQ(view.fader()->readout()->text(), QString(QChar(0x2212)) + "12.0 dB");
    Fader* fader = view.fader()->fader();
    // The drag has to begin on the thumb, so its place is computed from the gain just set.
    const QPoint thumb(int(fader->trackRect().center().x()), int(fader->yFor(-12.0f)));
    const QVariantMap before = properties(bus);
    // Widget coordinates grow downwards, so ten pixels less in y is a move up and has to raise the
    // gain.
    uitest::drag(fader, thumb, thumb + QPoint(0, -10));
    EXPECT_EQ(changed(before, properties(bus)), QStringList{"gainDb"});
    EXPECT_GT(bus->gainDb(), -12.0f);
}

// The limiter's row: the switch turns the engine's limiter on, the ceiling
// knob moves with the mouse and the keys, the lamp follows the limiter's
// reduction, and all three follow a restored state.
TEST_F(BusViewTest, LimiterRowDrivesTheBusLimiter) {
    MixerModel& model = makeModel();
    BusModel* bus = model.buses()[3];
    BusView view(bus, &model);
    view.resize(BusView::kWidth, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A reference into the running engine, so each check below reads what the audio side would use
    // and not the model's copy.
    const kr::Limiter& engine = model.engine()->buses[3].limiter;
    EXPECT_EQ(view.limiterChip()->accessibleName(), "B1: limiter");
    EXPECT_EQ(view.ceilingKnob()->accessibleName(), "B1: limiter plafonja");
    // Checked while the limiter is still off: the tooltip must not speak of a delay that is not
    // there yet. Switching it on gives the bus a latency above zero.
    EXPECT_FALSE(view.limiterChip()->toolTip().contains("késlelteti"));

    QTest::mouseClick(view.limiterChip(), Qt::LeftButton);
    EXPECT_TRUE(bus->limiter());
    EXPECT_EQ(engine.on.load(), 1);
    EXPECT_EQ(engine.ceiling_db.load(), -1.0f);
    EXPECT_GT(bus->latencyFrames(), 0u);

    // Down the dial lowers the ceiling, and only the ceiling.
    Knob* knob = view.ceilingKnob();
    const QPoint centre = knob->dialRect().center().toPoint();
    QVariantMap before = properties(bus);
    uitest::drag(knob, centre, centre + QPoint(0, 40));
    // The drag may change the ceiling alone; the engine has to hold the very same number, hence
    // the exact comparison.
    EXPECT_EQ(changed(before, properties(bus)), QStringList{"ceilingDb"});
    EXPECT_LT(bus->ceilingDb(), -1.0f);
    EXPECT_EQ(engine.ceiling_db.load(), bus->ceilingDb());
    // The keyboard reaches the ends of the range.
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_Home);
    EXPECT_EQ(bus->ceilingDb(), -12.0f);
    QTest::keyClick(knob, Qt::Key_End);
    EXPECT_EQ(bus->ceilingDb(), 0.0f);
    EXPECT_EQ(engine.ceiling_db.load(), 0.0f);

    // The lamp: dark at rest, lit while the limiter takes gain away.
    const QImage dark = uitest::render(view.limiterDot());
    // One entry per bus, and only that of bus 3 is changed, the one this view shows.
    QList<float> limiting(KR_BUSES, 0.0f);
    limiting[3] = -0.05f; // under the lamp's threshold
    model.meters()->setLimiting(limiting);
    EXPECT_EQ(uitest::render(view.limiterDot()), dark);
    limiting[3] = -4.0f;
    model.meters()->setLimiting(limiting);
    EXPECT_EQ(view.limiterDot()->reduction(), -4.0f);
    const QImage lit = uitest::render(view.limiterDot());
    const QColor middle = lit.pixelColor(lit.width() / 2, lit.height() / 2);
    EXPECT_NE(middle, dark.pixelColor(lit.width() / 2, lit.height() / 2));
    EXPECT_GT(middle.redF(), middle.blueF()) << "the lamp's warm colour";
    // The help text gives the reduction as a figure, so the lamp's colour is not the only way to
    // learn it.
    EXPECT_EQ(view.limiterDot()->helpText(), "Limiter csillapítás: -4.0 dB");

    // A restored state (a scene) brings the switch and the knob along.
    BusState restored = bus->state();
    // Both fields differ from the current state, where the limiter is on and the ceiling stands at
    // 0 after the End key, so neither control can pass by having stayed as it was.
    restored.limiter = false;
    restored.ceilingDb = -6.0f;
    bus->assignState(restored);
    EXPECT_FALSE(view.limiterChip()->isOn());
    EXPECT_FALSE(view.limiterChip()->graphicsEffect()->isEnabled());
    EXPECT_EQ(view.ceilingKnob()->accessibleReading().value, -6.0);
}

} // namespace
