// The device and process catalogue over a real PipeWire session.
#include "pw_session.h"

#include "audio/ca/catalogue.h"
#include "audio/ca/system_observer.h"

#include <algorithm>

namespace {

// Compares what the CA catalogue functions report with the devices, defaults and playing clients
// of the test session. Each device lookup walks a fresh list, so a test can poll it inside waitFor
// until a change shows. The two change tests register their observer before starting the client,
// so the notices it causes are counted while the catalogue is polled.
std::optional<CA::AudioDeviceInfo> findDevice(const QString& uid) {
    for (const CA::AudioDeviceInfo& d : CA::allDevices())
        if (d.uid == uid) return d;
    return std::nullopt;
}

class PipeWireCatalogueTest : public PipeWireTest {};

TEST_F(PipeWireCatalogueTest, DriverDevicesHaveTheirRolesAndChannels) {
    struct Row {
        const char* uid;
        const char* name;
        int in, out;
    };
    // Apps play into Input and AUX and record from B1 and B2; the mixer
    // reads the taps and writes the feeds.
    const Row rows[] = {
        {"Korbelin_Input", "Korbelin Input", 0, 2},
        {"Korbelin_AUX", "Korbelin AUX Input", 0, 2},
        {"Korbelin_B1", "Korbelin Output B1", 2, 0},
        {"Korbelin_B2", "Korbelin Output B2", 2, 0},
        {"Korbelin_Input_Tap", "Korbelin Input (mixer side)", 2, 0},
        {"Korbelin_AUX_Tap", "Korbelin AUX Input (mixer side)", 2, 0},
        {"Korbelin_B1_Feed", "Korbelin Output B1 (mixer side)", 0, 2},
        {"Korbelin_B2_Feed", "Korbelin Output B2 (mixer side)", 0, 2},
        {"korbelin_test_speakers", "Test Speakers", 0, 2},
        {"korbelin_test_mic", "Test Microphone", 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid);
        const auto d = findDevice(QString::fromLatin1(row.uid));
        // Stops the test at the first absent device, since the checks below dereference the
        // optional.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->name, QString::fromUtf8(row.name));
        EXPECT_EQ(d->inputChannels, row.in);
        EXPECT_EQ(d->outputChannels, row.out);
        // Looking the UID up directly must give the same object as walking the list.
        EXPECT_EQ(CA::deviceID(d->uid), d->id);
    }
    EXPECT_EQ(findDevice("Korbelin_B1")->transportType, kAudioDeviceTransportTypeVirtual);
}

TEST_F(PipeWireCatalogueTest, DefaultsAreTheSessionsChoice) {
    const auto out = CA::defaultDevice(false);
    const auto in = CA::defaultDevice(true);
    ASSERT_TRUE(out && in);
    EXPECT_EQ(CA::string(*out, kAudioDevicePropertyDeviceUID), "korbelin_test_speakers");
    EXPECT_EQ(CA::string(*in, kAudioDevicePropertyDeviceUID), "korbelin_test_mic");
}

TEST_F(PipeWireCatalogueTest, PlayingStreamIsAProcessAndFiresTheObserver) {
    // Declared before the observer, whose callback holds a reference to it, so it is destroyed
    // after the observer.
    int changes = 0;
    CA::SystemObserver observer(kAudioHardwarePropertyProcessObjectList,
                                [&](uint32_t, const AudioObjectPropertyAddress*) { ++changes; });
    auto player = play(toneFile(440, 0.3, 10), "korbelin_test_speakers");
    const int32_t pid = int32_t(player->pid());
    std::optional<CA::AudioProcessInfo> found;
    waitFor(5, [&] {
        // Being listed is not enough: the entry must have the player's pid and be playing. The
        // copy in `found` outlives the temporary list.
        for (const CA::AudioProcessInfo& p : CA::audioProcesses())
            if (p.pid == pid && p.isPlaying) found = p;
        return found.has_value();
    });
    ASSERT_TRUE(found) << "no playing process with pw-play's pid";
    EXPECT_GT(changes, 0);
    EXPECT_EQ(found->bundleID, "pw-cat"); // application.process.binary
    EXPECT_EQ(found->name, "pw-play");
    EXPECT_EQ(CA::processObject(pid), found->id);

    player->stop();
    // With the player gone, its pid must stop resolving to a process object.
    EXPECT_TRUE(waitFor(5, [&] { return !CA::processObject(pid); }));
}

TEST_F(PipeWireCatalogueTest, DeviceAppearingAndVanishingFiresTheObserver) {
    int changes = 0;
    CA::SystemObserver observer(kAudioHardwarePropertyDevices,
                                [&](uint32_t, const AudioObjectPropertyAddress*) { ++changes; });
    // Held by pointer so the test can end the client, and with it the device, half way through.
    auto loopback = std::make_unique<Client>(
        QStringLiteral("pw-loopback"),
        QStringList{"--capture-props",
                    "media.class=Audio/Sink node.name=korbelin_test_hotplug "
                    "node.description=Hotplug",
                    "--playback-props", "node.autoconnect=false"});
    // Waits for the channels too, because a new node can be listed before its ports are.
    ASSERT_TRUE(waitFor(5, [&] {
        const auto d = findDevice("korbelin_test_hotplug");
        return d && d->outputChannels == 2;
    }));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(findDevice("korbelin_test_hotplug")->name, "Hotplug");

    // Cleared so the last check needs a notice counted after this point, not one left from the
    // device's arrival.
    changes = 0;
    loopback.reset();
    EXPECT_TRUE(waitFor(5, [&] { return !findDevice("korbelin_test_hotplug"); }));
    EXPECT_GT(changes, 0);
}

} // namespace
