// A strip's or bus's device that goes away and comes back: the model says so
// through each strip's and bus's deviceMissing and through the message,
// keeps the settings, and a device that was never seen reads by its UID.
#include "tests/model/model_fixture.h"

#include <QSignalSpy>

namespace {

class DevicePresenceTest : public ModelTest {};

TEST_F(DevicePresenceTest, AnUnpluggedDeviceIsNamedOnItsStripAndBusAndAgainWhenBack) {
    const struct {
        QString uid, name;
    } usb{QStringLiteral("usb.headset"), QStringLiteral("USB Headset")};
    AudioObjectID id = null().addDevice({usb.uid, usb.name, 2, 2});
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning() && !m.rebuildPending(); }));
    StripModel* strip = m.strips()[1];
    BusModel* bus = m.buses()[1];
    strip->setDeviceUID(usb.uid);
    strip->setChannelRight(std::nullopt);
    bus->setDeviceUID(usb.uid);
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending() && m.lastPlan()->strips[1]; }));
    EXPECT_FALSE(strip->deviceMissing());
    EXPECT_FALSE(bus->deviceMissing());
    EXPECT_FALSE(m.message());

    QSignalSpy stripSpy(strip, &StripModel::deviceMissingChanged);
    QSignalSpy busSpy(bus, &BusModel::deviceMissingChanged);
    null().removeDevice(id);
    ASSERT_TRUE(waitFor([&] { return strip->deviceMissing(); }));
    EXPECT_TRUE(bus->deviceMissing());
    EXPECT_FALSE(m.strips()[0]->deviceMissing()); // its device is still there
    EXPECT_FALSE(m.buses()[0]->deviceMissing());
    EXPECT_EQ(m.message(), QStringLiteral("Hardver 2, A2: USB Headset eszköz nem elérhető"));
    EXPECT_EQ(m.deviceName(usb.uid), usb.name); // remembered while it is away
    // The settings wait for it; the rebuild leaves it out and keeps the message.
    EXPECT_EQ(strip->deviceUID(), usb.uid);
    EXPECT_EQ(bus->deviceUID(), usb.uid);
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending() && !m.lastPlan()->strips[1]; }));
    EXPECT_TRUE(m.status().isRunning());
    EXPECT_EQ(m.message(), QStringLiteral("Hardver 2, A2: USB Headset eszköz nem elérhető"));

    id = null().addDevice({usb.uid, usb.name, 2, 2});
    ASSERT_TRUE(waitFor([&] { return !strip->deviceMissing(); }));
    EXPECT_FALSE(bus->deviceMissing());
    EXPECT_EQ(m.message(), QStringLiteral("Hardver 2, A2: USB Headset eszköz újra elérhető"));
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending() && m.lastPlan()->strips[1]; }));
    EXPECT_EQ(m.lastPlan()->strips[1]->right, std::nullopt); // the mono setting held
    EXPECT_EQ(m.lastPlan()->buses[1]->uid, usb.uid);
    // One change each way, no flicker.
    EXPECT_EQ(stripSpy.size(), 2);
    EXPECT_EQ(busSpy.size(), 2);

    // Two devices leaving at once are named together, each with its users.
    m.clearMessage();
    m.buses()[2]->setDeviceUID(QStringLiteral("null.output"));
    null().removeDevice(id);
    null().removeDevice(hal::NullSystem::kNullOutputID);
    ASSERT_TRUE(waitFor([&] { return m.buses()[2]->deviceMissing() && bus->deviceMissing(); }));
    EXPECT_EQ(m.message(), QStringLiteral("Hardver 2, A2: USB Headset eszköz nem elérhető; "
                                          "A1, A3: Null Output eszköz nem elérhető"));
}

TEST_F(DevicePresenceTest, TheSameHardwareBackUnderAnotherNameIsTakenBackAndTold) {
    const QString stereo = QStringLiteral("alsa_input.usb-Foo-00.analog-stereo");
    const QString mono = QStringLiteral("alsa_input.usb-Foo-00.mono-fallback");
    const QString out = QStringLiteral("alsa_output.usb-Foo-00.analog-stereo");
    const QString port1 = QStringLiteral("pci-0000:00:14.0-usb-0:1:1.0");
    const QString port2 = QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0");
    const hal::DeviceHardware headset{port1, QStringLiteral("Foo_Headset_01")};
    auto add = [&](const QString& uid, uint32_t in, uint32_t outs, const hal::DeviceHardware& h) {
        return null().addDevice({uid, QStringLiteral("USB Headset"), in, outs,
                                 kAudioDeviceTransportTypeVirtual, 48000, h});
    };
    AudioObjectID micID = add(stereo, 2, 0, headset);
    AudioObjectID outID = add(out, 0, 2, headset);
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning() && !m.rebuildPending(); }));
    StripModel* strip = m.strips()[1];
    BusModel* bus = m.buses()[1];
    strip->chooseDevice(*m.device(stereo));
    strip->setGainDb(-7);
    bus->chooseDevice(*m.device(out));
    // Kept while present, and saved with the strip.
    EXPECT_EQ(strip->deviceHardware(), (DeviceHardware{port1, headset.serial}));
    EXPECT_EQ(m.currentState().buses[1].deviceHardware, (DeviceHardware{port1, headset.serial}));

    // Another profile on the same port: the strip follows it, its bus does not
    // take the microphone.
    null().removeDevice(micID);
    ASSERT_TRUE(waitFor([&] { return strip->deviceMissing(); }));
    micID = add(mono, 1, 0, headset);
    ASSERT_TRUE(waitFor([&] { return !strip->deviceMissing(); }));
    EXPECT_EQ(strip->deviceUID(), mono);
    EXPECT_EQ(bus->deviceUID(), out);
    EXPECT_EQ(m.message(),
              QStringLiteral("Hardver 2: USB Headset eszköz újra elérhető, új azonosítója: ") +
                  mono);
    EXPECT_EQ(strip->gainDb(), -7);
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending() && m.lastPlan()->strips[1]; }));
    EXPECT_EQ(m.lastPlan()->strips[1]->uid, mono);
    EXPECT_EQ(m.currentState().strips[1].deviceUID, mono);

    // Another port: found by its serial, for the bus too.
    null().removeDevice(micID);
    null().removeDevice(outID);
    ASSERT_TRUE(waitFor([&] { return strip->deviceMissing() && bus->deviceMissing(); }));
    const hal::DeviceHardware moved{port2, headset.serial};
    add(QStringLiteral("alsa_input.usb-Foo-00.2.mono-fallback"), 1, 0, moved);
    add(QStringLiteral("alsa_output.usb-Foo-00.2.analog-stereo"), 0, 2, moved);
    ASSERT_TRUE(waitFor([&] { return !strip->deviceMissing() && !bus->deviceMissing(); }));
    EXPECT_EQ(strip->deviceUID(), QStringLiteral("alsa_input.usb-Foo-00.2.mono-fallback"));
    EXPECT_EQ(bus->deviceUID(), QStringLiteral("alsa_output.usb-Foo-00.2.analog-stereo"));
    EXPECT_EQ(strip->deviceHardware().busPath, port2); // the new port is kept from now on
}

TEST_F(DevicePresenceTest, AnotherDeviceInTheSamePortIsNotTaken) {
    const QString port = QStringLiteral("pci-0000:00:14.0-usb-0:1:1.0");
    const AudioObjectID id = null().addDevice({QStringLiteral("alsa_input.usb-Foo-00.mono"),
                                               QStringLiteral("Foo"),
                                               1,
                                               0,
                                               kAudioDeviceTransportTypeVirtual,
                                               48000,
                                               {port, QStringLiteral("Foo_1")}});
    MixerModel& m = makeModel(false);
    StripModel* strip = m.strips()[0];
    strip->chooseDevice(*m.device(QStringLiteral("alsa_input.usb-Foo-00.mono")));
    null().removeDevice(id);
    m.deviceListChanged();
    ASSERT_TRUE(strip->deviceMissing());
    null().addDevice({QStringLiteral("alsa_input.usb-Bar-00.mono"),
                      QStringLiteral("Bar"),
                      1,
                      0,
                      kAudioDeviceTransportTypeVirtual,
                      48000,
                      {port, QStringLiteral("Bar_9")}});
    m.deviceListChanged();
    EXPECT_TRUE(strip->deviceMissing());
    EXPECT_EQ(strip->deviceUID(), QStringLiteral("alsa_input.usb-Foo-00.mono"));
    // A person's own choice of UID forgets the old device's port.
    strip->setDeviceUID(QStringLiteral("gone.mic"));
    EXPECT_EQ(strip->deviceHardware(), DeviceHardware{});
}

TEST_F(DevicePresenceTest, ASavedDeviceThatIsNotConnectedIsMissingWithoutAnnouncement) {
    MixerModel& m = makeModel(false);
    MixerState state = m.currentState();
    state.strips[0].deviceUID = QStringLiteral("gone.mic");
    state.buses[0].deviceUID = QStringLiteral("gone.out");
    m.restore(state);
    EXPECT_TRUE(m.strips()[0]->deviceMissing());
    EXPECT_TRUE(m.buses()[0]->deviceMissing());
    EXPECT_FALSE(m.message()); // nothing went away while it ran
    EXPECT_EQ(m.deviceName(QStringLiteral("gone.mic")), QStringLiteral("gone.mic"));
    EXPECT_EQ(m.deviceName(std::nullopt), QString());

    // "Nincs" is not missing; the virtual strips and buses are never tracked.
    m.strips()[0]->setDeviceUID(std::nullopt);
    EXPECT_FALSE(m.strips()[0]->deviceMissing());
    for (const QString& uid : CA::VirtualDeviceUID::all())
        if (const std::optional<AudioObjectID> id = CA::deviceID(uid)) null().removeDevice(*id);
    m.deviceListChanged();
    for (int i = 3; i < KR_STRIPS; ++i) EXPECT_FALSE(m.strips()[i]->deviceMissing()) << i;
    for (int b = 3; b < KR_BUSES; ++b) EXPECT_FALSE(m.buses()[b]->deviceMissing()) << b;

    // Plugged in later, it is present and said to be back.
    null().addDevice({QStringLiteral("gone.out"), QStringLiteral("Hangfal"), 0, 2});
    m.deviceListChanged();
    EXPECT_FALSE(m.buses()[0]->deviceMissing());
    EXPECT_EQ(m.message(), QStringLiteral("A1: Hangfal eszköz újra elérhető"));
}

} // namespace
