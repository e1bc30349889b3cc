// Knowing a saved device again when it returns under another UID: the same
// name first, then the same port, then the same serial, and never a guess
// between two that fit alike.
#include "audio/ca/device_match.h"

#include <gtest/gtest.h>

namespace {

// The name repeats the UID, so a device fits by name exactly when the UIDs are equal. Two input
// channels make it count as an input; a test that needs an output changes them afterwards.
CA::AudioDeviceInfo mic(const char* uid, const char* busPath, const char* serial) {
    CA::AudioDeviceInfo d;
    d.uid = QString::fromLatin1(uid);
    d.name = d.uid;
    d.inputChannels = 2;
    d.busPath = QString::fromLatin1(busPath);
    d.serial = QString::fromLatin1(serial);
    return d;
}

// The same device under two profiles: the names differ after the last dot, so a match between them
// has to come from the port or the serial.
const char* const kStereo = "alsa_input.usb-Foo-00.analog-stereo";
const char* const kMono = "alsa_input.usb-Foo-00.mono-fallback";
const char* const kPort1 = "pci-0000:00:14.0-usb-0:1:1.0";
const char* const kPort2 = "pci-0000:00:14.0-usb-0:2:1.0";
const char* const kSerial = "Foo_USB_Mic_0001";

TEST(DeviceMatchTest, TheSameHardwareIsFoundAndNoOtherIsTaken) {
    const CA::DeviceIdentity saved{QString::fromLatin1(kStereo), QString::fromLatin1(kPort1),
                                   QString::fromLatin1(kSerial)};
    // The expected value is the UID of the device that must win, wherever it stands in the list.
    // In the first case the saved name on the other port beats a device that fits by both port and
    // serial.
    const struct {
        const char* what;
        std::vector<CA::AudioDeviceInfo> devices;
        const char* expected; // nullptr: no match
    } cases[] = {
        {"same name, even on another port",
         {mic(kMono, kPort1, kSerial), mic(kStereo, kPort2, "")},
         kStereo},
        {"other profile, same bus path",
         {mic("alsa_input.pci-0.analog-stereo", "pci-0", ""), mic(kMono, kPort1, kSerial)},
         kMono},
        {"other profile, same bus path, serial unknown there", {mic(kMono, kPort1, "")}, kMono},
        {"other port, same serial",
         {mic("alsa_input.usb-Foo-00.2.mono-fallback", kPort2, kSerial)},
         "alsa_input.usb-Foo-00.2.mono-fallback"},
        {"two with the serial: the one on the saved port",
         {mic("alsa_input.usb-Foo-00.2.mono-fallback", kPort2, kSerial),
          mic(kMono, kPort1, kSerial)},
         kMono},
        {"two with the serial, neither on the saved port",
         {mic("a.usb-Foo-00.mono-fallback", "usb-0:3", kSerial),
          mic("b.usb-Foo-00.mono-fallback", "usb-0:4", kSerial)},
         nullptr},
        {"two on the saved port", {mic("a.mono", kPort1, ""), mic("b.mono", kPort1, "")}, nullptr},
        {"another device in the saved port",
         {mic("alsa_input.usb-Bar-00.mono", kPort1, "Bar_1")},
         nullptr},
        {"nothing alike", {mic("alsa_input.usb-Bar-00.mono", kPort2, "Bar_1")}, nullptr},
        {"no devices", {}, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<CA::AudioDeviceInfo> found = CA::matchDevice(saved, c.devices, true);
        // The assertion ends the test before an empty result could be read. In the other branch
        // the message reads the UID just when the expectation has failed, and then a device is
        // there.
        if (c.expected) {
            ASSERT_TRUE(found) << c.what;
            EXPECT_EQ(found->uid, QString::fromLatin1(c.expected)) << c.what;
        } else {
            EXPECT_FALSE(found) << c.what << ": took " << found->uid.toStdString();
        }
    }
}

TEST(DeviceMatchTest, OnlyDevicesOfTheDirectionAndKnownKeysCount) {
    // A headset's output node shares its port and serial with the microphone.
    CA::AudioDeviceInfo headphones = mic("alsa_output.usb-Foo-00.analog-stereo", kPort1, kSerial);
    // Turns the helper's two inputs into outputs, so port and serial still fit the saved device
    // and the direction alone rules it out.
    headphones.inputChannels = 0;
    headphones.outputChannels = 2;
    const CA::DeviceIdentity saved{QString::fromLatin1(kStereo), QString::fromLatin1(kPort1),
                                   QString::fromLatin1(kSerial)};
    EXPECT_FALSE(CA::matchDevice(saved, {headphones}, true));
    // The microphone fits by serial alone, on another port. The headphones fit by both keys but
    // have no inputs, so they neither win nor make the result ambiguous.
    EXPECT_EQ(CA::matchDevice(saved, {headphones, mic(kMono, kPort2, kSerial)}, true)->uid,
              QString::fromLatin1(kMono));
    EXPECT_EQ(CA::matchDevice(saved, {headphones}, false)->uid, headphones.uid);

    // What a saved state without these keys, or a virtual device, knows: its
    // name only. Devices whose keys are unknown too are not alike.
    const CA::DeviceIdentity nameOnly{QString::fromLatin1(kStereo), {}, {}};
    // An unknown key must not equal another unknown one, or the first device would fit by both
    // port and serial.
    EXPECT_FALSE(
        CA::matchDevice(nameOnly, {mic(kMono, "", ""), mic(kMono, kPort1, kSerial)}, true));
    EXPECT_EQ(CA::matchDevice(nameOnly, {mic(kStereo, "", "")}, true)->uid,
              QString::fromLatin1(kStereo));
}

} // namespace
