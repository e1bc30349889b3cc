/*
 * Checks that a strip's source controls and its model agree in both directions: a change in the
 * model shows on the control, and a click or menu choice reaches the model. The view tests
 * register devices or processes on the null audio system, build the model and put a StripView on
 * one of its strips. The view is local to the test, so it is gone before TearDown resets the
 * model. Strip positions matter: 0 to 2 have a device menu and noise suppression, 3 and 4 a fixed
 * virtual device, 5 is the player without a source area and 6 the loopback.
 */
#include "ui/strip_view.h"

#include "panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/field_menu.h"
#include "ui/source_field.h"

#include "audio/ca/catalogue.h"
#include "model/engine_status.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace {

// The mark that follows the current item of a menu, two spaces included. `choose` in the fixture
// accepts an item with or without the same ending.
const QString kCheck = QStringLiteral("  ✓");
// What the channel field shows when there are no channels to name.
const QString kEnDash = QStringLiteral("–");

class StripSourceTest : public PanelTest {
protected:
    // Needs makeModel first, because m_model is empty until then.
    StripModel* strip(int i) { return m_model->strips()[i]; }
};

// Takes one strip through its three states: a device that is there, one that is chosen but not
// there, and none chosen. The last two are both dimmed but have different titles.
TEST_F(StripSourceTest, DeviceMenuForPresentMissingAndAbsentDevices) {
    addDevice("studio.2", "Studio 2", 2, 0);
    MixerModel& model = makeModel();
    StripModel* s = strip(1);
    StripView view(s, &model);
    FieldMenu* device = view.source().deviceMenu;
    FieldMenu* channel = view.source().channelMenu;
    ASSERT_TRUE(device && channel);

    // Set through the model while the view already exists, so the titles below also show that the
    // fields follow along.
    s->setDeviceUID(QStringLiteral("studio.2"));
    EXPECT_EQ(device->title(), "Studio 2");
    EXPECT_FALSE(device->isDimmed());
    EXPECT_EQ(channel->title(), "1+2 sztereó");
    const QStringList items = openMenu(device);
    ASSERT_GE(items.size(), 3);
    // Only the first two entries are fixed. The devices after them include those of the null
    // system, so they are looked for by name and not by position.
    EXPECT_EQ(items.mid(0, 2), QStringList({"Nincs", "—"}));
    EXPECT_TRUE(items.contains("Studio 2" + kCheck)) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("Null Input")) << "other devices carry no mark";
    EXPECT_EQ(items.filter(kCheck).size(), 1);
    // openMenu leaves the menu open so that it can be looked at, and it has to be closed by hand;
    // `choose` closes it itself.
    device->openMenu()->close();

    s->setDeviceUID(QStringLiteral("unplugged.uid"));
    EXPECT_EQ(device->title(), "Nem elérhető");
    EXPECT_TRUE(device->isDimmed());
    EXPECT_EQ(channel->title(), kEnDash);
    EXPECT_TRUE(channel->isDimmed());
    // The helper returns an empty list both when no menu opens and when the menu has no items, so
    // there is nothing to close here.
    EXPECT_EQ(openMenu(channel), QStringList()) << "no channels without a device";
    EXPECT_EQ(openMenu(device).filter(kCheck).size(), 0);
    device->openMenu()->close();

    ASSERT_TRUE(choose(device, "Nincs"));
    // Choosing "Nincs" clears the UID altogether, whereas a missing device keeps its UID.
    EXPECT_EQ(s->deviceUID(), std::nullopt);
    EXPECT_EQ(device->title(), "Nincs bemenet");
    EXPECT_TRUE(device->isDimmed());
}

// Pixels of the rendered field within a small distance of `colour`.
int pixelsNear(QWidget* w, const QColor& colour) {
    // The distance is the sum of the differences in red, green and blue. Differences of 10, 8 and
    // 5 make 23 and count; 8, 8 and 8 make 24 and do not. Text and icon edges blend with the
    // background, so an exact match would miss much of what is drawn.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                24)
                ++count;
        }
    return count;
}

TEST_F(StripSourceTest, DevicePickerFollowsTheModelWhenItsDeviceIsUnplugged) {
    addDevice("usb.mic", "USB Mic", 2, 0);
    MixerModel& model = makeModel();
    StripModel* s = strip(1);
    s->setDeviceUID(QStringLiteral("usb.mic"));
    StripView view(s, &model);
    view.show();
    FieldMenu* device = view.source().deviceMenu;
    ASSERT_TRUE(device);
    EXPECT_EQ(device->title(), "USB Mic");
    EXPECT_EQ(device->warningText(), QString());
    EXPECT_EQ(device->accessibleDescription(), QString());
    // Shows that the warning colour does not occur in the normal look, without which the count
    // after unplugging would prove nothing.
    EXPECT_EQ(pixelsNear(device, Theme::warning()), 0);

    // The id is looked up while the device still exists. Unlike the fixture's addDevice, removing
    // a device here does not tell the model, so deviceListChanged has to follow.
    null().removeDevice(*CA::deviceID(QStringLiteral("usb.mic")));
    model.deviceListChanged();
    ASSERT_TRUE(s->deviceMissing());
    const QString help = QStringLiteral("USB Mic eszköz nem elérhető. Amíg vissza nem tér, ez a "
                                        "sáv nem szól; visszatérve a beállításaival folytatja.");
    EXPECT_EQ(device->title(), "Nem elérhető");
    // The same sentence has to appear as warning, help and accessible description, so that it
    // reaches pointer and screen reader users alike.
    EXPECT_EQ(device->warningText(), help);
    EXPECT_EQ(device->helpText(), help);
    EXPECT_EQ(device->accessibleDescription(), help);
    // The face is drawn in the warning colour: the icon, the title, the arrows.
    EXPECT_GT(pixelsNear(device, Theme::warning()), 20);

    // The strip kept its UID while the device was away, so a device returning under that UID is
    // taken up again without a new choice.
    addDevice("usb.mic", "USB Mic", 2, 0);
    ASSERT_FALSE(s->deviceMissing());
    EXPECT_EQ(device->title(), "USB Mic");
    EXPECT_EQ(device->accessibleDescription(), QString());
    EXPECT_EQ(pixelsNear(device, Theme::warning()), 0);
}

TEST_F(StripSourceTest, ChoosingADeviceFixesTheChannels) {
    addDevice("two.in", "Two", 2, 0);
    addDevice("one.in", "One", 1, 0);
    addDevice("eight.in", "Eight", 8, 0);
    MixerModel& model = makeModel();
    // Each row gives the channels before, the device picked and the channels expected after.
    // Channels count from 0, and an empty right one means mono. In the last row, lowering 5 to the
    // device's last channel would give 1 and 1, so the pair is expected to become 0 and 1.
    const struct {
        const char* what;
        int left;
        std::optional<int> right;
        const char* device;
        int expectLeft;
        std::optional<int> expectRight;
    } cases[] = {
        {"right beyond a 2-input device becomes 1", 0, 5, "Two", 0, 1},
        {"a mono selection stays mono", 3, std::nullopt, "Two", 0, std::nullopt},
        {"a one-channel device makes the strip mono", 1, 2, "One", 0, std::nullopt},
        {"channels that exist are kept", 4, 5, "Eight", 4, 5},
        {"a pair never collapses onto one channel", 1, 5, "Two", 0, 1},
    };
    for (const auto& c : cases) {
        StripModel* s = strip(2);
        // The rows share one strip. Clearing the device first makes each choice a real change,
        // even where two rows in a row pick the same device, and lets channels be set that the
        // device does not have.
        s->setDeviceUID(std::nullopt);
        s->setChannelLeft(c.left);
        s->setChannelRight(c.right);
        StripView view(s, &model);
        ASSERT_TRUE(choose(view.source().deviceMenu, c.device)) << c.what;
        EXPECT_EQ(s->channelLeft(), c.expectLeft) << c.what;
        EXPECT_EQ(s->channelRight(), c.expectRight) << c.what;
    }
}

// Three inputs make one stereo pair and three mono choices; the third channel has no partner to
// form a pair with.
TEST_F(StripSourceTest, ChannelMenuOffersTheDevicesChoices) {
    addDevice("three.in", "Three", 3, 0);
    MixerModel& model = makeModel();
    StripModel* s = strip(0);
    s->setDeviceUID(QStringLiteral("three.in"));
    s->setChannelLeft(0);
    s->setChannelRight(1);
    StripView view(s, &model);
    FieldMenu* channel = view.source().channelMenu;
    EXPECT_EQ(openMenu(channel),
              QStringList({"1+2 sztereó" + kCheck, "1 mono", "2 mono", "3 mono"}));
    channel->openMenu()->close();
    ASSERT_TRUE(choose(channel, "3 mono"));
    // Menu texts count from 1 and the model from 0, so "3 mono" is left channel 2 with no right
    // channel.
    EXPECT_EQ(s->channelLeft(), 2);
    EXPECT_EQ(s->channelRight(), std::nullopt);
    EXPECT_EQ(channel->title(), "3 mono");
    EXPECT_TRUE(openMenu(channel).contains("3 mono" + kCheck));
    channel->openMenu()->close();
}

// Starts with the loopback off, where there is no original sound to mute, then picks an
// application and expects the chip to become usable.
TEST_F(StripSourceTest, LoopMenuAndMuteOriginalFollowTheSource) {
    null().addProcess({4242, "org.example.player", QStringLiteral("Lejátszó"), true});
    null().addProcess({4343, "org.example.chat", QStringLiteral("Csevegő"), false});
    MixerModel& model = makeModel();
    // The processes were registered directly on the null system, so the model is told to read the
    // list again.
    model.processListChanged();
    StripModel* loop = strip(6);
    loop->setLoopSource(CA::LoopSource::off());
    StripView view(loop, &model);
    FieldMenu* menu = view.source().loopMenu;
    ChipToggle* chip = view.source().muteOriginal;
    ASSERT_TRUE(menu && chip);
    EXPECT_TRUE(menu->isDimmed());
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_TRUE(menu->helpText().startsWith("Loopback: a számítógép kimenő hangját veszi fel"));
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_FALSE(loop->muteOriginal()) << "a disabled chip cannot be clicked";

    const QStringList items = openMenu(menu);
    // A play triangle, the variation selector that asks for its text form instead of an emoji, and
    // a space. It stands before the application registered with true, while the one registered
    // with false has a plain name.
    const QString playing = QString(QChar(0x25B6)) + QChar(0xFE0E) + ' ';
    ASSERT_GE(items.size(), 4);
    // The start and the end of the menu are fixed and compared exactly; the applications between
    // them are only searched for.
    EXPECT_EQ(items.mid(0, 3),
              QStringList({"Ki" + kCheck, "Teljes rendszerhang", "§ Alkalmazás hangja"}));
    EXPECT_TRUE(items.contains(playing + "Lejátszó")) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("Csevegő"));
    EXPECT_EQ(items.mid(items.size() - 2), QStringList({"—", "Rendszerhang-felvételi engedély…"}));
    menu->openMenu()->close();

    ASSERT_TRUE(choose(menu, playing + "Lejátszó"));
    // The model keeps the application's identifier, not the menu text with its mark.
    EXPECT_EQ(loop->loopSource(), CA::LoopSource::app("org.example.player"));
    EXPECT_FALSE(menu->isDimmed());
    EXPECT_TRUE(chip->isEnabled());
    EXPECT_TRUE(openMenu(menu).contains(playing + "Lejátszó" + kCheck));
    menu->openMenu()->close();
    // The click that had no effect on the disabled chip has to work now.
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(loop->muteOriginal());
    EXPECT_TRUE(chip->isOn());
}

TEST_F(StripSourceTest, VirtualInputsShowTheirFixedDevice) {
    MixerModel& model = makeModel();
    const struct {
        int index;
        QString name;
    } cases[] = {{3, "Korbelin Input"}, {4, "Korbelin AUX Input"}};
    for (const auto& c : cases) {
        StripView view(strip(c.index), &model);
        ASSERT_NE(view.source().virtualField, nullptr);
        EXPECT_EQ(view.source().virtualField->text(), c.name);
        // Compared with the model's own answer, so the test holds whether or not the driver can be
        // reached.
        EXPECT_EQ(view.source().virtualField->isReachable(), model.driverTapsReachable());
        EXPECT_EQ(view.source().deviceMenu, nullptr);
    }
    StripView player(strip(5), &model);
    EXPECT_EQ(player.source().area, nullptr) << "the player strip has no source area";
}

// Each click moves one step through off, mild, strong and back to off, and the model, the
// processing stage and the chip have to agree after every one.
TEST_F(StripSourceTest, NoiseSuppressionChipStepsThroughItsStrengthsAndFollowsTheModel) {
    MixerModel& model = makeModel(true);
    // The engine starts in the background, and the delay in the tooltip checked below is only
    // known once it runs, hence the wait of up to 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status().isRunning(); }, 20000));
    StripModel* s = strip(1);
    StripView view(s, &model);
    view.resize(StripView::kWidth, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ChipToggle* chip = view.source().denoise;
    ASSERT_NE(chip, nullptr);
    // Rows are in click order, each holding the state after its click, so the strip has to start
    // at off.
    const struct {
        Param::Denoise strength;
        const char* title;
        denoise::Strength engine;
        bool lit;
    } steps[] = {
        {Param::Denoise::mild, "ZAJSZŰRÉS: ENYHE", denoise::Strength::mild, true},
        {Param::Denoise::strong, "ZAJSZŰRÉS: ERŐS", denoise::Strength::strong, true},
        {Param::Denoise::off, "ZAJSZŰRÉS: KI", denoise::Strength::off, false},
    };
    EXPECT_EQ(chip->text(), "ZAJSZŰRÉS: KI");
    EXPECT_FALSE(chip->isOn());
    for (const auto& step : steps) {
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_EQ(s->denoise(), step.strength);
        EXPECT_EQ(model.denoiseStage().strength(1), step.engine) << step.title;
        EXPECT_EQ(chip->text(), step.title);
        EXPECT_EQ(chip->isOn(), step.lit);
    }
    EXPECT_EQ(model.denoiseStage().strength(0), denoise::Strength::off) << "a neighbour untouched";

    // A value the model replaces (a scene, the remote control) shows at once.
    s->setDenoise(Param::Denoise::strong);
    EXPECT_EQ(chip->text(), "ZAJSZŰRÉS: ERŐS");
    EXPECT_TRUE(chip->isOn());
    // The 480 samples are 10.0 ms at 48000 Hz.
    EXPECT_TRUE(chip->toolTip().contains(" 10.0 ms-mal (480 mintával) késlelteti."))
        << chip->toolTip().toStdString();

    for (int k : {3, 4, 5, 6})
        EXPECT_EQ(StripView(strip(k), &model).source().denoise, nullptr) << "hardware strips only";
}

// Tests the two helper functions on made-up engine reports, so neither a view nor a running engine
// is needed.
TEST_F(StripSourceTest, NoiseSuppressionHelpTellsItsDelayOrThatTheRateCannotBeProcessed) {
    // A delay of 0 frames in a running report stands for a rate the suppressor cannot process, as
    // in the 22050 Hz rows. The others come to 10 ms: 480 / 48000 and 441 / 44100.
    auto running = [](double rate, int64_t latency) {
        EngineReport r;
        r.sampleRate = rate;
        r.denoiseLatencyFrames = latency;
        return EngineStatus::running(r);
    };
    const struct {
        EngineStatus status;
        const char* strength;
        const char* says; // empty: no sentence after the description
        bool working;
    } cases[] = {
        {running(48000, 480), "mild",
         " Bekapcsolva ezt a sávot 10.0 ms-mal (480 mintával) késlelteti.", true},
        {running(44100, 441), "strong", " 10.0 ms-mal (441 mintával)", true},
        {running(22050, 0), "strong", " 22050 Hz-en nem működik: a sáv szűretlenül szól.", false},
        {running(22050, 0), "off", " 22050 Hz-en nem működik", false},
        {EngineStatus::stopped(), "mild", "", true},
        {EngineStatus::stopped(), "off", "", false},
    };
    // With the engine stopped there is no rate or delay to tell, so the help is the bare
    // description. It serves as the beginning expected of all the other texts.
    const QString description = denoiseHelp(EngineStatus::stopped());
    EXPECT_TRUE(description.startsWith("Zajszűrés: a beszéd szüneteiben elnyomja"));
    for (const auto& c : cases) {
        const QString help = denoiseHelp(c.status);
        EXPECT_TRUE(help.startsWith(description)) << help.toStdString();
        if (*c.says)
            EXPECT_TRUE(help.contains(QString::fromUtf8(c.says))) << help.toStdString();
        else
            EXPECT_EQ(help, description);
        // The key is turned into its position in the parameter table and that is cast to the enum,
        // so the table's choices have to stand in the order of the enum.
        const std::optional<int> strength =
            Param::choiceIndex(Param::row(Param::Id::denoise), c.strength);
        ASSERT_TRUE(strength) << c.strength;
        EXPECT_EQ(denoiseWorking(Param::Denoise(*strength), c.status), c.working) << c.strength;
    }
}

} // namespace

namespace {

// The suppressor's help runs to several sentences: its tip wraps at a
// readable width instead of running across the screen, and says it all.
TEST_F(StripSourceTest, TheNoiseSuppressionTipWrapsAtAReadableWidth) {
    MixerModel& model = makeModel();
    StripView view(strip(0), &model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ChipToggle* chip = view.source().denoise;
    const QPoint at = chip->rect().center();
    // The event is sent by hand at the chip's centre, which brings up the tip without moving the
    // pointer or waiting for the hover delay.
    QHelpEvent help(QEvent::ToolTip, at, chip->mapToGlobal(at));
    QApplication::sendEvent(chip, &help);

    // QToolTip does not hand out its label, so it is found among the top-level widgets by the
    // object name Qt gives it. Only a visible one counts.
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            tip = qobject_cast<QLabel*>(w);
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), 640);
    QTextDocument shown;
    // The label's text is read as HTML and turned back into plain text, so markup added for
    // wrapping does not matter but any lost or changed word does.
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), chip->toolTip());
    // The tip is a window of its own and would otherwise outlast this test.
    QToolTip::hideText();
}

} // namespace
