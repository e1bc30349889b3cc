// The device and process catalogue over the null system, and the small value
// types beside it.
#include "audio/ca/catalogue.h"
#include "audio/hal/backend_choice.h"
#include "audio_fixture.h"

#include <unistd.h>

namespace {

using hal::NullSystem;

// fourCC reads the status as four bytes and quotes them only if every one is printable. A single
// byte outside that range turns the whole code into signed decimal: 0x64657623 is d, e, v, #, but
// ending in 0x7F it becomes 1684371071. Four spaces still count as printable.
TEST(FourCC, PrintableCodesQuotedOthersDecimal) {
    const struct {
        int32_t status;
        const char* text;
    } cases[] = {
        {0x64657623, "'dev#'"}, {-10851, "-10851"},
        {-50, "-50"},           {0x6465767F, "1684371071"}, // 0x7F is not printable
        {0x20202020, "'    '"}, {0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CA::fourCC(c.status), QString::fromLatin1(c.text)) << c.status;
}

// Status 0 means there is no code to show, so the message stands alone; any other value follows it
// in brackets, as -50 does here.
TEST(AudioErrorText, StatusAppendedOnlyWhenPresent) {
    EXPECT_EQ(CA::AudioError(QStringLiteral("Hiba"), 0).description(), QStringLiteral("Hiba"));
    EXPECT_EQ(CA::AudioError(QStringLiteral("Hiba"), -50).description(),
              QStringLiteral("Hiba (-50)"));
}

// Parsing never fails: a missing, empty or unknown text falls back to system. Matching is
// case-sensitive, so "Off" is unknown while "off" is not. Writing back therefore normalises, and
// "Off" returns as "system".
TEST(LoopSourceText, ParsesAndWritesBack) {
    using K = CA::LoopSource::Kind;
    const struct {
        std::optional<QString> text;
        K kind;
        QString bundleID;
        QString written;
    } cases[] = {
        {std::nullopt, K::system, {}, QStringLiteral("system")},
        {QString(), K::system, {}, QStringLiteral("system")},
        {QStringLiteral("system"), K::system, {}, QStringLiteral("system")},
        {QStringLiteral("Off"), K::system, {}, QStringLiteral("system")},
        {QStringLiteral("off"), K::off, {}, QStringLiteral("off")},
        {QStringLiteral("app:"), K::app, QString(), QStringLiteral("app:")},
        {QStringLiteral("app:org.example.Player"), K::app, QStringLiteral("org.example.Player"),
         QStringLiteral("app:org.example.Player")},
    };
    // The "app:" row keeps the kind app with an empty bundle ID instead of falling back. QString
    // compares null and empty as equal, so the bundle ID check doesn't tell the two apart.
    for (const auto& c : cases) {
        const auto s = CA::LoopSource::parse(c.text);
        EXPECT_EQ(s.kind(), c.kind) << c.text.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(s.bundleID(), c.bundleID);
        EXPECT_EQ(s.text(), c.written);
    }
    // Equality takes in the bundle ID as well as the kind: two app sources differ when their IDs
    // do.
    EXPECT_EQ(CA::LoopSource::app(QStringLiteral("a")),
              CA::LoopSource::parse(QStringLiteral("app:a")));
    EXPECT_FALSE(CA::LoopSource::app(QStringLiteral("a")) ==
                 CA::LoopSource::app(QStringLiteral("b")));
    EXPECT_FALSE(CA::LoopSource::off() == CA::LoopSource::system());
}

// Case and surrounding white space don't matter, as " PipeWire\n" shows, but the whole word must
// match: "nul" stays automatic, just like an empty or unknown value.
TEST(BackendChoice, VariableForcesOrLeavesItAutomatic) {
    using hal::BackendChoice;
    const struct {
        const char* value;
        BackendChoice choice;
    } cases[] = {
        {"null", BackendChoice::Null},         {" PipeWire\n", BackendChoice::PipeWire},
        {"pipewire", BackendChoice::PipeWire}, {"", BackendChoice::Automatic},
        {"pulse", BackendChoice::Automatic},   {"nul", BackendChoice::Automatic},
    };
    for (const auto& c : cases) EXPECT_EQ(hal::backendChoice(c.value), c.choice) << c.value;
}

using Catalogue = NullAudioTest;

TEST_F(Catalogue, ListsTheInitialDevicesWithTheirChannels) {
    const auto devices = CA::allDevices();
    // A fatal check, because the lines below index into the list; the order matters too, with the
    // output first and the input second.
    ASSERT_EQ(devices.size(), 10u);
    EXPECT_EQ(devices[0],
              (CA::AudioDeviceInfo{NullSystem::kNullOutputID, QStringLiteral("null.output"),
                                   QStringLiteral("Null Output"), 0, 2,
                                   kAudioDeviceTransportTypeBuiltIn}));
    EXPECT_EQ(devices[1].name, QStringLiteral("Null Input"));
    EXPECT_EQ(devices[1].inputChannels, 2);
    // The flag selects the direction: false asks for the default output, true for the default
    // input.
    EXPECT_EQ(CA::defaultDevice(false), NullSystem::kNullOutputID);
    EXPECT_EQ(CA::defaultDevice(true), NullSystem::kNullInputID);

    // Every virtual device exists, and each offers channels in one direction.
    for (const QString& uid : CA::VirtualDeviceUID::all()) {
        const auto id = CA::deviceID(uid);
        ASSERT_TRUE(id) << uid.toStdString();
        // Comparing two booleans with "not equal" acts as an exclusive or: 2 in and 0 out passes,
        // while 2 and 2 or 0 and 0 would fail.
        EXPECT_NE(CA::channelCount(*id, true) > 0, CA::channelCount(*id, false) > 0);
    }
    EXPECT_EQ(CA::VirtualDeviceUID::all().size(), 8);
    EXPECT_FALSE(CA::deviceID(QStringLiteral("no.such.device")));
}

TEST_F(Catalogue, UnreadablePropertiesFallBackOrLeaveTheDeviceOut) {
    const AudioObjectID a = addDevice(QStringLiteral("dev.a"), 1, 0);
    const AudioObjectID b = addDevice(QStringLiteral("dev.b"), 0, 6);
    const AudioObjectID c = addDevice(QStringLiteral("dev.c"), 4, 4);
    // Each device loses something different. Without a UID, a is dropped; b takes its UID as its
    // name and 0 as its transport type; c stays listed but with no channels.
    null().failRead(kAudioDevicePropertyDeviceUID, kAudioHardwareUnspecifiedError, a);
    null().failRead(kAudioObjectPropertyName, kAudioHardwareUnspecifiedError, b);
    null().failRead(kAudioDevicePropertyTransportType, kAudioHardwareUnspecifiedError, b);
    null().failRead(kAudioDevicePropertyStreamConfiguration, kAudioHardwareUnspecifiedError, c);

    const auto devices = CA::allDevices();
    // Ten initial devices plus three added, less the one without a UID. New devices come last, so
    // b moves up to index 10 and c to 11.
    ASSERT_EQ(devices.size(), 12u);
    EXPECT_EQ(devices[10],
              (CA::AudioDeviceInfo{b, QStringLiteral("dev.b"), QStringLiteral("dev.b"), 0, 6, 0}));
    EXPECT_EQ(devices[11].uid, QStringLiteral("dev.c"));
    EXPECT_EQ(devices[11].inputChannels, 0);
    EXPECT_EQ(devices[11].outputChannels, 0);

    // When the device list itself can't be read, the result is empty rather than an error.
    null().failRead(kAudioHardwarePropertyDevices, kAudioHardwareUnspecifiedError);
    EXPECT_TRUE(CA::allDevices().empty());
}

TEST_F(Catalogue, ProcessesAreFilteredAndNamed) {
    const int32_t own = int32_t(::getpid());
    // A given name wins; if it is missing or empty, the last non-empty part of the bundle ID
    // serves, so "trailing.dot." gives "dot", and "..." with no such part is kept whole. The
    // unlisted rows are all playing, so silence can't be what excludes them: their pid is zero,
    // negative or our own, or their bundle ID is empty.
    const struct {
        NullSystem::ProcessSpec spec;
        bool listed;
        QString name;
    } cases[] = {
        {{501, QStringLiteral("org.example.Player"), QStringLiteral("Lejátszó"), true},
         true,
         QStringLiteral("Lejátszó")},
        {{502, QStringLiteral("org.example.Player"), std::nullopt, false},
         true,
         QStringLiteral("Player")},
        {{503, QStringLiteral("org.example.Tool"), QString(), false}, true, QStringLiteral("Tool")},
        {{504, QStringLiteral("trailing.dot."), std::nullopt, false}, true, QStringLiteral("dot")},
        {{505, QStringLiteral("..."), std::nullopt, false}, true, QStringLiteral("...")},
        {{0, QStringLiteral("org.example.Zero"), std::nullopt, true}, false, {}},
        {{-7, QStringLiteral("org.example.Negative"), std::nullopt, true}, false, {}},
        {{own, QStringLiteral("hu.korbelin.app"), std::nullopt, true}, false, {}},
        {{506, QString(), std::nullopt, true}, false, {}},
    };
    std::vector<AudioObjectID> ids;
    // Unlisted rows are added as well, which keeps ids and cases in step by index.
    for (const auto& c : cases) ids.push_back(null().addProcess(c.spec));
    // A process whose pid can't be read is left out, so pid 507 has no entry in the expected list.
    const AudioObjectID unreadablePID =
        null().addProcess({507, QStringLiteral("org.example.Hidden"), std::nullopt, true});
    null().failRead(kAudioProcessPropertyPID, kAudioHardwareUnspecifiedError, unreadablePID);
    // An unreadable playing state is milder: the process stays listed but counts as not playing,
    // though it was added as playing.
    const AudioObjectID unreadablePlaying =
        null().addProcess({508, QStringLiteral("org.example.Quiet"), std::nullopt, true});
    null().failRead(kAudioProcessPropertyIsRunningOutput, kAudioHardwareUnspecifiedError,
                    unreadablePlaying);

    std::vector<CA::AudioProcessInfo> expected;
    for (size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].listed)
            expected.push_back({ids[i], cases[i].spec.pid, cases[i].spec.bundleID, cases[i].name,
                                cases[i].spec.playing});
    expected.push_back({unreadablePlaying, 508, QStringLiteral("org.example.Quiet"),
                        QStringLiteral("Quiet"), false});
    // The vectors compare element by element, so this also fixes the order: processes appear as
    // they were added.
    EXPECT_EQ(CA::audioProcesses(), expected);

    EXPECT_EQ(CA::processObject(502), ids[1]);
    EXPECT_FALSE(CA::processObject(9999));
}

} // namespace
