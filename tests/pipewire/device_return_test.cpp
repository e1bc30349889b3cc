// A USB microphone that returns under another profile on the private
// session: its node comes back under another name on the same port, and the
// strip takes it back with its settings.
#include "tests/pipewire/model_session.h"

namespace {

class PipeWireDeviceReturnTest : public PipeWireModelTest {};

const QString kPort = QStringLiteral("pci-0000:00:14.0-usb-0:3:1.0");

// A microphone node as ALSA would name it, on a fixed port (quoted: a colon
// ends an unquoted value); fed by its own sink, which has no port of its own.
std::unique_ptr<Client> usbMicrophone(const QString& name) {
    return std::make_unique<Client>(
        QStringLiteral("pw-loopback"),
        QStringList{QStringLiteral("--capture-props"),
                    QStringLiteral("media.class=Audio/Sink node.name=%1_feed").arg(name),
                    QStringLiteral("--playback-props"),
                    QStringLiteral("media.class=Audio/Source node.name=%1 "
                                   "node.description=USB-Mikrofon device.bus-path=\"%2\" "
                                   "device.serial=Korbelin_Test_Mic_01")
                        .arg(name, kPort)});
}

} // namespace

TEST_F(PipeWireDeviceReturnTest, AMicrophoneBackUnderAnotherProfileReturnsToItsStrip) {
    const QString stereo = QStringLiteral("korbelin_test_usbmic.analog-stereo");
    const QString mono = QStringLiteral("korbelin_test_usbmic.mono-fallback");
    auto mic = usbMicrophone(stereo);
    MixerModel model(true);
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    ASSERT_TRUE(waitFor(kWait, [&] {
        const auto d = model.device(stereo);
        return d && d->inputChannels == 2 && d->busPath == kPort;
    }));
    StripModel* strip = model.strips()[1];
    strip->chooseDevice(*model.device(stereo));
    strip->setGainDb(-9);
    ASSERT_TRUE(waitFor(kWait, [&] {
        return !model.rebuildPending() && model.lastPlan() && model.lastPlan()->strips[1];
    }));
    EXPECT_EQ(strip->deviceHardware().busPath, kPort);

    mic.reset();
    ASSERT_TRUE(waitFor(kWait, [&] { return strip->deviceMissing(); }));
    mic = usbMicrophone(mono);
    ASSERT_TRUE(waitFor(kWait, [&] { return !strip->deviceMissing(); }));
    EXPECT_EQ(strip->deviceUID(), mono);
    EXPECT_EQ(model.message(),
              QStringLiteral("Hardver 2: USB-Mikrofon eszköz újra elérhető, új azonosítója: ") +
                  mono);
    EXPECT_EQ(strip->gainDb(), -9);
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    ASSERT_TRUE(waitFor(kWait, [&] {
        return !model.rebuildPending() && model.lastPlan()->strips[1] &&
               model.lastPlan()->strips[1]->uid == mono;
    }));
    EXPECT_TRUE(model.status().isRunning());
    model.shutdown();
}
