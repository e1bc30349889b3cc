// Every strip and bus parameter of the remote control, by every name a person
// may type, at its minimum and maximum and just beyond them, checked where it
// matters: in the engine (every strip and bus at once, so a value that lands
// on a neighbour shows), in the model and in what GetStrip and GetBus report.
#include "engine/kr_state.h"
#include "model/midi_control.h"
#include "model/parameters.h"
#include "tests/model/distinct_state.h"
#include "tests/remote/bus_fixture.h"

#include <QDBusVariant>
#include <array>
#include <cmath>

namespace {

// SetStrip and SetBus are sent their value as a D-Bus variant, so one method serves numbers, words
// and switches. A bare QVariant would go out as its inner type and change the signature of the
// call.
QVariant v(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

// gain, pan, low, mid, high, comp, gate, mute, solo, mono
using StripSound = std::array<float, 10>;
// gain, mute, mono
using BusSound = std::array<float, 3>;

// Puts the fields in the slot order of StripSound, with switches as 0 or 1. modelSound below uses
// the same order, so an engine strip and a model strip can be compared as whole arrays.
StripSound engineSound(const kr::Strip& s) {
    return {s.gain_db.load(),     s.pan.load(),        s.eq_low_db.load(), s.eq_mid_db.load(),
            s.eq_high_db.load(),  s.comp.load(),       s.gate.load(),      float(s.mute.load()),
            float(s.solo.load()), float(s.mono.load())};
}

StripSound modelSound(const StripModel& s) {
    return {s.gainDb(), s.pan(),  s.eqLow(),       s.eqMid(),       s.eqHigh(),
            s.comp(),   s.gate(), float(s.mute()), float(s.solo()), float(s.mono())};
}

BusSound engineSound(const kr::Bus& b) {
    return {b.gain_db.load(), float(b.mute.load()), float(b.mono.load())};
}

BusSound modelSound(const BusModel& b) {
    return {b.gainDb(), float(b.mute()), float(b.mono())};
}

// The names GetStrip reports the slots under.
const char* const kStripKeys[] = {"gainDb", "eqLow", "eqMid", "eqHigh", "comp",
                                  "gate",   "mute",  "solo",  "mono",   "pan"};
// Gives for each key above its slot in StripSound. Keys and slots differ in order: "pan" is the
// last key but slot 1, and "eqLow" is key 1 but slot 2. A key added or moved in one array needs
// the same change in the other.
const int kStripKeySlots[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 1};

class ParameterTableTest : public BusTest {
protected:
    // Every sound value differs from its neighbours before a table starts;
    // what feeds the strips and buses stays, so nothing asks for a rebuild.
    void distinctSound() {
        MixerState state = m_model->currentState();
        const MixerState sound = distinct::state(0);
        for (size_t i = 0; i < state.strips.size(); ++i) {
            StripState s = sound.strips[i];
            const StripState& kept = state.strips[i];
            // From here on, values are copied back from the running mixer. Devices, channels, the
            // loop source and muteOriginal belong to the routing, and a routing that differs would
            // ask for a rebuild in the middle of a sound test.
            s.name = kept.name;
            s.deviceUID = kept.deviceUID;
            s.channelLeft = kept.channelLeft;
            s.channelRight = kept.channelRight;
            s.loopSource = kept.loopSource;
            s.muteOriginal = kept.muteOriginal;
            state.strips[i] = s;
        }
        for (size_t b = 0; b < state.buses.size(); ++b) {
            BusState s = sound.buses[b];
            s.deviceUID = state.buses[b].deviceUID;
            s.channelLeft = state.buses[b].channelLeft;
            state.buses[b] = s;
        }
        m_model->restore(state);
        // Compares the plan the model would make now with the one last used. Equal plans mean the
        // restore left the routing alone, which the later checks for no pending rebuild and no
        // engine start rely on.
        ASSERT_EQ(m_model->makePlan(), *m_model->lastPlan());
    }

    std::array<StripSound, KR_STRIPS> engineStrips() const {
        std::array<StripSound, KR_STRIPS> all;
        for (int i = 0; i < KR_STRIPS; ++i)
            all[size_t(i)] = engineSound(m_model->engine()->strips[i]);
        return all;
    }
    std::array<BusSound, KR_BUSES> engineBuses() const {
        std::array<BusSound, KR_BUSES> all;
        for (int b = 0; b < KR_BUSES; ++b)
            all[size_t(b)] = engineSound(m_model->engine()->buses[b]);
        return all;
    }
    std::array<std::array<int, KR_BUSES>, KR_STRIPS> engineRoutes() const {
        std::array<std::array<int, KR_BUSES>, KR_STRIPS> all;
        for (int i = 0; i < KR_STRIPS; ++i)
            for (int b = 0; b < KR_BUSES; ++b)
                all[size_t(i)][size_t(b)] = m_model->engine()->strips[i].route[b].load();
        return all;
    }

    // Sets one strip value and checks that exactly that slot of that strip
    // changed, in the engine and in the model, and that GetStrip reports it.
    void setStrip(int strip, const QString& name, const QVariant& value, int slot, float want) {
        SCOPED_TRACE(QStringLiteral("strip %1 %2 = %3")
                         .arg(strip)
                         .arg(name, value.toString())
                         .toStdString());
        // The expectation is the present engine with one slot replaced. Comparing all strips
        // against it proves two things at once: the value arrived, and no other slot of any strip
        // moved.
        std::array<StripSound, KR_STRIPS> expected = engineStrips();
        expected[size_t(strip)][size_t(slot)] = want;
        const QDBusMessage reply = call("SetStrip", {QString::number(strip), name, v(value)});
        ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
        EXPECT_EQ(engineStrips(), expected);
        EXPECT_EQ(modelSound(*m_model->strips()[strip]), expected[size_t(strip)]);
        // GetStrip answers with one map of names to values, which qdbus_cast unpacks from the
        // first reply argument. A missing key would read as 0 and fail wherever the expected value
        // is not 0.
        const QVariantMap read = qdbus_cast<QVariantMap>(
            call("GetStrip", {QString::number(strip)}).arguments().value(0));
        for (size_t k = 0; k < std::size(kStripKeys); ++k)
            EXPECT_EQ(read.value(QLatin1String(kStripKeys[k])).toDouble(),
                      double(expected[size_t(strip)][size_t(kStripKeySlots[k])]))
                << kStripKeys[k];
    }

    // Sends a value that must be turned down. The engine is compared for all strips and the model
    // as its whole state, so a refusal that first clamps or stores the value is caught.
    void refuseStrip(int strip, const QString& name, const QVariant& value) {
        SCOPED_TRACE(QStringLiteral("strip %1 %2 = %3 refused")
                         .arg(strip)
                         .arg(name, value.toString())
                         .toStdString());
        const std::array<StripSound, KR_STRIPS> before = engineStrips();
        const MixerState model = m_model->currentState();
        const QDBusMessage reply = call("SetStrip", {QString::number(strip), name, v(value)});
        EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
        EXPECT_EQ(engineStrips(), before);
        EXPECT_EQ(m_model->currentState(), model);
    }

    // Works as setStrip does, for a bus. `bus` is what is sent, a label or an index as text, and
    // `index` is the bus it must reach; the two are given apart so that the lookup itself is
    // tested.
    void setBus(const QString& bus, int index, const QString& name, const QVariant& value, int slot,
                float want) {
        SCOPED_TRACE(
            QStringLiteral("bus %1 %2 = %3").arg(bus, name, value.toString()).toStdString());
        std::array<BusSound, KR_BUSES> expected = engineBuses();
        expected[size_t(index)][size_t(slot)] = want;
        const QDBusMessage reply = call("SetBus", {bus, name, v(value)});
        ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
        EXPECT_EQ(engineBuses(), expected);
        EXPECT_EQ(modelSound(*m_model->buses()[index]), expected[size_t(index)]);
        const QVariantMap read =
            qdbus_cast<QVariantMap>(call("GetBus", {bus}).arguments().value(0));
        EXPECT_EQ(read.value("index").toInt(), index);
        EXPECT_EQ(read.value("gainDb").toDouble(), double(expected[size_t(index)][0]));
        EXPECT_EQ(read.value("mute").toBool(), expected[size_t(index)][1] != 0);
        EXPECT_EQ(read.value("mono").toBool(), expected[size_t(index)][2] != 0);
    }

    void refuseBus(const QString& bus, const QString& name, const QVariant& value) {
        SCOPED_TRACE(QStringLiteral("bus %1 %2 = %3 refused")
                         .arg(bus, name, value.toString())
                         .toStdString());
        const std::array<BusSound, KR_BUSES> before = engineBuses();
        const MixerState model = m_model->currentState();
        const QDBusMessage reply = call("SetBus", {bus, name, v(value)});
        EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
        EXPECT_EQ(engineBuses(), before);
        EXPECT_EQ(m_model->currentState(), model);
    }
};

TEST_F(ParameterTableTest, EveryStripLevelByEveryNameWithinItsRange) {
    distinctSound();
    struct Level {
        int slot;
        std::vector<const char*> names;
        float lo, hi;
    };
    // The names vary in letter case and, for gain, carry spaces around the word, so the lookup has
    // to trim and ignore case. Each range is closed: both ends are set below, and values 0.01
    // outside are refused.
    const Level levels[] = {
        {0, {"gain", "gaindb", "gainDb", " GAIN "}, -60, 12},
        {1, {"pan", "Pan"}, -1, 1},
        {2, {"low", "eqlow", "eqLow"}, -12, 12},
        {3, {"mid", "eqmid", "eqMid"}, -12, 12},
        {4, {"high", "eqhigh", "eqHigh"}, -12, 12},
        {5, {"comp", "COMP"}, 0, 10},
        {6, {"gate", "Gate"}, 0, 10},
    };
    int row = 0;
    for (const Level& level : levels) {
        for (const char* written : level.names) {
            // Moves on to the next strip with each name, which spreads the names over the strips
            // without trying all pairs. When the strips run out, the remainder starts again at 0.
            const int strip = row++ % KR_STRIPS;
            const QString name = QString::fromLatin1(written);
            // The lowest as a script types it, the highest as a number; both
            // move the value, so a name that reaches the wrong slot shows.
            setStrip(strip, name, QString::number(double(level.lo)), level.slot, level.lo);
            setStrip(strip, name, double(level.hi), level.slot, level.hi);
            // The forms are swapped against the two calls above: the low side now goes as a number
            // and the high side as text. For pan that is -1.01 and "1.01". Text and numbers thus
            // each meet one end they accept and one value they refuse.
            refuseStrip(strip, name, double(level.lo) - 0.01);
            refuseStrip(strip, name, QString::number(double(level.hi) + 0.01));
        }
    }
    // The minus sign the window shows, and a leading plus.
    setStrip(3, QStringLiteral("low"), QStringLiteral("−12"), 2, -12);
    setStrip(3, QStringLiteral("low"), QStringLiteral("+11.5"), 2, 11.5f);
    // Sound values never ask for a rebuild.
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);
}

TEST_F(ParameterTableTest, EveryStripSwitchByEveryWordAndToggle) {
    distinctSound();
    // Entry k of `on` and entry k of `off` are sent as a pair, so the two arrays must have the
    // same length. Each holds a real bool, English and Hungarian words, a digit as text and a word
    // in odd letter case.
    const QVariant on[] = {true, "on", "be", "igen", "1", "true", " ON "};
    const QVariant off[] = {false, "off", "ki", "nem", "0", "false", "Ki"};
    const std::pair<int, const char*> switches[] = {{7, "mute"}, {8, "solo"}, {9, "mono"}};
    int row = 0;
    for (const auto& [slot, written] : switches) {
        const QString name = QString::fromLatin1(written);
        for (size_t k = 0; k < std::size(on); ++k) {
            const int strip = row++ % KR_STRIPS;
            // Off first when it is on, so that every call moves the switch.
            const bool isOn = engineStrips()[size_t(strip)][size_t(slot)] != 0;
            // Starting on, the switch gets off[k] and then on[k]; starting off, the other way
            // round. Either way it is back where it began, so the distinct state survives the
            // loop.
            setStrip(strip, name, isOn ? off[k] : on[k], slot, isOn ? 0 : 1);
            setStrip(strip, name, isOn ? on[k] : off[k], slot, isOn ? 1 : 0);
        }
        // An unknown word and the number 2 are both refused, so a switch does not take just any
        // non-zero value as on.
        refuseStrip(0, name, QStringLiteral("talán"));
        refuseStrip(0, name, 2);

        for (int strip : {1, 5}) {
            SCOPED_TRACE(name.toStdString() + " toggle");
            const bool was = engineStrips()[size_t(strip)][size_t(slot)] != 0;
            std::array<StripSound, KR_STRIPS> expected = engineStrips();
            expected[size_t(strip)][size_t(slot)] = was ? 0 : 1;
            // ToggleStrip takes no value and answers with the state after the flip, which is !was.
            // The upper-case name checks that this method, too, ignores letter case.
            const QDBusMessage reply =
                call("ToggleStrip", {QString::number(strip), name.toUpper()});
            ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
            EXPECT_EQ(reply.arguments().value(0).toBool(), !was);
            EXPECT_EQ(engineStrips(), expected);
        }
    }

    // The loopback strip's own switch; it lives in the routing, not the engine.
    StripModel& loop = *m_model->strips()[KR_LOOP_STRIP];
    for (const char* written : {"muteOriginal", "muteoriginal"}) {
        SCOPED_TRACE(written);
        const bool was = loop.muteOriginal();
        // The value is checked in the model, since the engine has no field for it. SetStrip turns
        // it from was to !was, and ToggleStrip then answers was, so the second spelling starts
        // from the same state as the first.
        EXPECT_EQ(errorOf(call("SetStrip", {"6", QString::fromLatin1(written), v(!was)})), "");
        EXPECT_EQ(loop.muteOriginal(), !was);
        const QDBusMessage toggled = call("ToggleStrip", {"6", QString::fromLatin1(written)});
        EXPECT_EQ(toggled.arguments().value(0).toBool(), was);
        EXPECT_EQ(loop.muteOriginal(), was);
    }
    // Strip 2 is not the loopback strip, so the same name is refused there by both methods.
    EXPECT_EQ(errorOf(call("SetStrip", {"2", "muteOriginal", v(true)})), Remote::kInvalidArgument);
    EXPECT_EQ(errorOf(call("ToggleStrip", {"2", "muteOriginal"})), Remote::kInvalidArgument);
}

TEST_F(ParameterTableTest, EveryBusValueByEveryNameWithinItsRange) {
    distinctSound();
    // Each bus by its label, in either case, and by its index.
    const std::pair<const char*, int> buses[] = {{"A1", 0}, {"a2", 1}, {"A3", 2}, {"b1", 3},
                                                 {"B2", 4}, {"0", 0},  {"1", 1},  {"2", 2},
                                                 {"3", 3},  {"4", 4}};
    const char* const gains[] = {"gain", "gaindb", "gainDb", "Gain"};
    int row = 0;
    for (const char* written : gains) {
        for (int twice = 0; twice < 2; ++twice) {
            // Four parameter names, twice each, use the first eight of the ten bus names. The
            // counter is not reset afterwards: the switch loop below goes on from 8 and picks its
            // words with it.
            const auto& [bus, index] = buses[size_t(row++) % std::size(buses)];
            const QString name = QString::fromLatin1(written);
            setBus(QString::fromLatin1(bus), index, name, QStringLiteral("-60"), 0, -60);
            setBus(QString::fromLatin1(bus), index, name, 12.0, 0, 12);
            refuseBus(QString::fromLatin1(bus), name, -60.01);
            refuseBus(QString::fromLatin1(bus), name, QStringLiteral("12.01"));
        }
    }
    const QVariant on[] = {true, "on", "be", "igen", "1"};
    const QVariant off[] = {false, "off", "ki", "nem", "0"};
    for (const auto& [slot, written] : {std::pair{1, "mute"}, std::pair{2, "mono"}}) {
        const QString name = QString::fromLatin1(written);
        for (const auto& [bus, index] : buses) {
            // Picks the pair of words. The counter enters at 8, so the first bus gets entry 8 % 5
            // = 3, "igen" or "nem"; over ten bus names each of the five pairs is used twice.
            const size_t k = size_t(row++) % std::size(on);
            const bool isOn = engineBuses()[size_t(index)][size_t(slot)] != 0;
            setBus(QString::fromLatin1(bus), index, name, isOn ? off[k] : on[k], slot,
                   isOn ? 0 : 1);
            SCOPED_TRACE(std::string(bus) + " " + written + " toggle");
            std::array<BusSound, KR_BUSES> expected = engineBuses();
            // After setBus the switch stands at !isOn, so the toggle brings it back to isOn and
            // must answer that.
            expected[size_t(index)][size_t(slot)] = isOn ? 1 : 0;
            const QDBusMessage reply = call("ToggleBus", {QString::fromLatin1(bus), name});
            ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
            EXPECT_EQ(reply.arguments().value(0).toBool(), isOn);
            EXPECT_EQ(engineBuses(), expected);
        }
        refuseBus(QStringLiteral("A1"), name, QStringLiteral("talán"));
    }
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);
}

// A send from a strip to a bus, by every name of the bus.
TEST_F(ParameterTableTest, EveryRouteByEveryBusName) {
    distinctSound();
    const std::pair<const char*, int> buses[] = {{"A1", 0}, {"a2", 1}, {"A3", 2}, {"b1", 3},
                                                 {"B2", 4}, {"0", 0},  {"1", 1},  {"2", 2},
                                                 {"3", 3},  {"4", 4}};
    int row = 0;
    for (const auto& [bus, index] : buses) {
        const int strip = row++ % KR_STRIPS;
        SCOPED_TRACE(QStringLiteral("strip %1 to %2").arg(strip).arg(bus).toStdString());
        auto expected = engineRoutes();
        // The starting state of the route is read, not assumed, and the call asks for its
        // opposite, so SetRoute really has something to change. The whole matrix then has to
        // differ in that one cell.
        const bool was = expected[size_t(strip)][size_t(index)] != 0;
        expected[size_t(strip)][size_t(index)] = was ? 0 : 1;
        EXPECT_EQ(errorOf(call("SetRoute", {QString::number(strip), bus, !was})), "");
        EXPECT_EQ(engineRoutes(), expected);
        EXPECT_EQ(m_model->strips()[strip]->routes().value(index), !was);

        expected[size_t(strip)][size_t(index)] = was ? 1 : 0;
        const QDBusMessage toggled = call("ToggleRoute", {QString::number(strip), bus});
        ASSERT_EQ(errorOf(toggled), "");
        EXPECT_EQ(toggled.arguments().value(0).toBool(), was);
        EXPECT_EQ(engineRoutes(), expected);

        // Setting what is already set leaves it so.
        EXPECT_EQ(errorOf(call("SetRoute", {QString::number(strip), bus, was})), "");
        EXPECT_EQ(engineRoutes(), expected);
    }
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);
}

// Devices and channels by every name; they reach the engine through the
// plan of the rebuild they ask for.
TEST_F(ParameterTableTest, DevicesAndChannelsByEveryNameReachThePlan) {
    // The two devices have channels on one side only: four inputs and no outputs, then six outputs
    // and no inputs. That is more than one stereo pair, so channel choices past the first two can
    // be told apart.
    null().addDevice({QStringLiteral("usb.quad"), QStringLiteral("USB Quad"), 4, 0});
    null().addDevice({QStringLiteral("hdmi.six"), QStringLiteral("HDMI Six"), 0, 6});
    m_model->deviceListChanged();
    ASSERT_TRUE(m_model->device(QStringLiteral("usb.quad")));
    ASSERT_TRUE(m_model->device(QStringLiteral("hdmi.six")));
    // Lets a rebuild caused by the new devices finish first, so that it is not mistaken for the
    // effect of a row.
    ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));

    using Source = RoutingPlan::Source;
    using Sink = RoutingPlan::Sink;
    // A rebuild may still be pending when the reply arrives, so the plan is read once nothing is.
    // It is returned by value, as the next rebuild gives the model another last plan.
    const auto planned = [&] {
        EXPECT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));
        EXPECT_TRUE(m_model->status().isRunning());
        return *m_model->lastPlan();
    };
    struct StripRow {
        const char* name;
        const char* value;
        std::optional<Source> want; // none: refused, the plan stays
    };
    // Each row starts from what the one before it left. Typed channels count from 1, planned ones
    // from 0: "4" gives left 3 and no right, "3+4" gives 2 and 3. A device may be given by its id
    // or by its display name in other letter case. On the four-channel device "5" and "4+5" reach
    // past the end and "0" lies before the first, so they are refused.
    const StripRow stripRows[] = {
        {"device", "usb.quad", Source{"usb.quad", 0, 1}},
        {"channels", "4", Source{"usb.quad", 3, std::nullopt}},
        {"channel", "3+4", Source{"usb.quad", 2, 3}},
        // Channels the next device lacks fall back to its first ones.
        {"deviceUID", "Null Input", Source{"null.input", 0, 1}},
        {"deviceuid", "USB QUAD", Source{"usb.quad", 0, 1}},
        {"channels", "1", Source{"usb.quad", 0, std::nullopt}},
        {"channels", "5", std::nullopt},
        {"channels", "4+5", std::nullopt},
        {"channels", "0", std::nullopt},
        {"Channels", "1+2", Source{"usb.quad", 0, 1}},
    };
    for (const StripRow& row : stripRows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.value);
        const RoutingPlan before = *m_model->lastPlan();
        const QDBusMessage reply =
            call("SetStrip", {"1", QString::fromLatin1(row.name), v(QString::fromUtf8(row.value))});
        if (!row.want) {
            EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
            EXPECT_FALSE(m_model->rebuildPending());
            EXPECT_EQ(*m_model->lastPlan(), before);
            continue;
        }
        ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
        const RoutingPlan plan = planned();
        EXPECT_EQ(plan.strips[1], row.want);
        // The other strips keep what they had.
        for (int i : {0, 2}) EXPECT_EQ(plan.strips[size_t(i)], before.strips[size_t(i)]) << i;
    }
    // "none" takes the strip's device away, and the plan then has no source for it at all, not a
    // source with an empty name.
    EXPECT_EQ(errorOf(call("SetStrip", {"1", "device", v(QStringLiteral("none"))})), "");
    EXPECT_FALSE(planned().strips[1]);

    struct BusRow {
        const char* name;
        const char* value;
        std::optional<Sink> want;
    };
    // A sink is compared by its device and one channel, the left, counted from 0: "5-6" becomes 4
    // and "3" alone becomes 2. A pair that starts on an even channel, as "2-3", is refused, and
    // "7-8" is past the six outputs. "5-6" comes twice so that the change to the null output
    // starts from channel 4 and has to fall back to 0.
    const BusRow busRows[] = {
        {"device", "hdmi.six", Sink{"hdmi.six", 0}},
        {"channels", "5-6", Sink{"hdmi.six", 4}},
        {"channels", "3", Sink{"hdmi.six", 2}},
        {"channels", "1-2", Sink{"hdmi.six", 0}},
        {"channels", "5-6", Sink{"hdmi.six", 4}},
        {"deviceUID", "null output", Sink{"null.output", 0}},
        {"deviceuid", "HDMI Six", Sink{"hdmi.six", 0}},
        {"channels", "7-8", std::nullopt},
        {"channels", "2-3", std::nullopt},
        {"channels", "0-1", std::nullopt},
    };
    for (const BusRow& row : busRows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.value);
        const RoutingPlan before = *m_model->lastPlan();
        const QDBusMessage reply =
            call("SetBus", {"A2", QString::fromLatin1(row.name), v(QString::fromUtf8(row.value))});
        if (!row.want) {
            EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
            EXPECT_FALSE(m_model->rebuildPending());
            EXPECT_EQ(*m_model->lastPlan(), before);
            continue;
        }
        ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
        const RoutingPlan plan = planned();
        EXPECT_EQ(plan.buses[1], row.want);
        for (int b : {0, 2}) EXPECT_EQ(plan.buses[size_t(b)], before.buses[size_t(b)]) << b;
    }
}

} // namespace

// The hardware strips' noise suppression: by either name, every strength,
// checked in the stage ahead of the engine, where the other strips stay.
TEST_F(ParameterTableTest, NoiseSuppressionByEveryNameReachesOnlyItsStrip) {
    denoise::DenoiseStage& stage = m_model->denoiseStage();
    // Off comes last, so each strip ends its round switched off. The next strip starts with the
    // earlier ones at rest, and the final check of strip 0 expects off.
    const std::pair<const char*, denoise::Strength> strengths[] = {
        {"strong", denoise::Strength::strong},
        {"Mild", denoise::Strength::mild},
        {"off", denoise::Strength::off}};
    for (const char* written : {"denoise", "Denoise", "zajszures"}) {
        for (int strip = 0; strip < 3; ++strip) {
            for (const auto& [value, strength] : strengths) {
                SCOPED_TRACE(std::string(written) + " " + std::to_string(strip) + " " + value);
                // The strengths of all three strips are read before the call and one is replaced,
                // so a strength that reaches a second strip shows as a difference there.
                std::array<denoise::Strength, 3> expected;
                for (int s = 0; s < 3; ++s) expected[size_t(s)] = stage.strength(s);
                expected[size_t(strip)] = strength;
                const QDBusMessage reply =
                    call("SetStrip", {QString::number(strip), QString::fromLatin1(written),
                                      v(QString::fromLatin1(value))});
                ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
                for (int s = 0; s < 3; ++s) EXPECT_EQ(stage.strength(s), expected[size_t(s)]) << s;
                const QVariantMap got = qdbus_cast<QVariantMap>(
                    call("GetStrip", {QString::number(strip)}).arguments().value(0));
                EXPECT_EQ(got.value(QStringLiteral("denoise")).toString(),
                          QString::fromLatin1(value).toLower());
            }
        }
    }
    EXPECT_EQ(errorOf(call("SetStrip", {"0", "denoise", v(QStringLiteral("loud"))})),
              Remote::kInvalidArgument);
    for (const char* strip : {"3", "5", "6"})
        EXPECT_EQ(errorOf(call("SetStrip", {strip, "denoise", v(QStringLiteral("strong"))})),
                  Remote::kInvalidArgument)
            << strip;
    EXPECT_EQ(stage.strength(0), denoise::Strength::off);
}

namespace {

// The engine's copy of a level or switch row; a new row fails here until it
// is given its engine field.
float engineValue(kr_engine* engine, Param::Owner owner, int index, Param::Id id) {
    if (owner == Param::Owner::bus) {
        const kr::Bus& b = engine->buses[index];
        switch (id) {
        case Param::Id::busGain:
            return b.gain_db.load();
        case Param::Id::busMute:
            return float(b.mute.load());
        case Param::Id::busMono:
            return float(b.mono.load());
        case Param::Id::busLimiter:
            return float(b.limiter.on.load());
        case Param::Id::busCeiling:
            return b.limiter.ceiling_db.load();
        // A row without a case breaks out to the failure at the end, which names its key. The
        // default keeps the compiler from asking for the missing case, so that message is the
        // reminder to add the field.
        default:
            break;
        }
    } else {
        const kr::Strip& s = engine->strips[index];
        switch (id) {
        case Param::Id::gain:
            return s.gain_db.load();
        case Param::Id::pan:
            return s.pan.load();
        case Param::Id::eqLow:
            return s.eq_low_db.load();
        case Param::Id::eqMid:
            return s.eq_mid_db.load();
        case Param::Id::eqHigh:
            return s.eq_high_db.load();
        case Param::Id::gate:
            return s.gate.load();
        case Param::Id::comp:
            return s.comp.load();
        case Param::Id::mute:
            return float(s.mute.load());
        case Param::Id::solo:
            return float(s.solo.load());
        case Param::Id::mono:
            return float(s.mono.load());
        case Param::Id::duckDb:
            return s.duck_db.load();
        case Param::Id::duckThresholdDb:
            return s.duck_threshold_db.load();
        case Param::Id::muteOriginal:
            return NAN; // lives in the routing, not the engine
        default:
            break;
        }
    }
    ADD_FAILURE() << "no engine field for " << Param::row(id).key;
    return NAN;
}

} // namespace

// Every level and switch of the parameter table, by every one of its names:
// set over the bus, it is the model's value, the engine's, what GetStrip or
// GetBus reports, what the saved document keeps and a restore brings back,
// and the position a MIDI control reads and writes. A new row is tested here
// without a new test.
TEST_F(ParameterTableTest, EveryRowByEveryNameRoundTripsEverywhere) {
    distinctSound();
    MidiControl& midi = *m_model->midi();
    int step = 0;
    for (const Param::Row& row : Param::rows()) {
        // Levels and switches can be sent, stored and compared as one number, which the steps
        // below depend on; rows of other kinds are passed over.
        if (row.kind != Param::Kind::level && row.kind != Param::Kind::toggle) continue;
        const bool onStrip = row.owner == Param::Owner::strip;
        // The last strip or bus the row belongs to.
        int index = onStrip ? KR_STRIPS - 1 : KR_BUSES - 1;
        // Walks down from the highest index until an owner has the row. A row that some strips
        // lack, such as muteOriginal, is thus tried where it exists and not refused.
        while (onStrip ? !m_model->strips()[index]->has(row.id)
                       : !m_model->buses()[index]->has(row.id))
            --index;
        const QString where = onStrip ? QString::number(index) : BusModel::label(index);
        auto modelValue = [&] {
            return onStrip ? (row.kind == Param::Kind::level
                                  ? m_model->strips()[index]->level(row.id)
                                  : float(m_model->strips()[index]->toggle(row.id)))
                           : (row.kind == Param::Kind::level
                                  ? m_model->buses()[index]->level(row.id)
                                  : float(m_model->buses()[index]->toggle(row.id)));
        };
        for (const std::string& name : Param::names(row)) {
            SCOPED_TRACE(where.toStdString() + " " + name);
            // A value on a MIDI step, different for every name.
            const float position = row.kind == Param::Kind::level
                                       ? float((17 * ++step) % 128) / 127.0f
                                       : float(++step % 2);
            const float value = row.kind == Param::Kind::level ? row.range.at(position) : position;
            const QVariant sent =
                row.kind == Param::Kind::level ? QVariant(double(value)) : QVariant(value != 0);
            const QDBusMessage reply = call(onStrip ? "SetStrip" : "SetBus",
                                            {where, QString::fromStdString(name), v(sent)});
            ASSERT_EQ(errorOf(reply), "") << reply.errorMessage().toStdString();
            EXPECT_EQ(modelValue(), value);
            const float engine = engineValue(m_model->engine(), row.owner, index, row.id);
            // NAN equals nothing, itself included, so without this test muteOriginal would fail
            // the comparison.
            if (!std::isnan(engine)) {
                EXPECT_EQ(engine, value);
            }
            const QVariantMap described = qdbus_cast<QVariantMap>(
                call(onStrip ? "GetStrip" : "GetBus", {where}).arguments().value(0));
            EXPECT_EQ(described.value(QLatin1String(row.key)).toFloat(), value);

            // Saved, read back and restored over other values.
            const std::optional<QByteArray> saved = encodeMixerState(m_model->currentState());
            ASSERT_TRUE(saved);
            // The defaults are at hand for the reader to fall back on; a clean reading means
            // nothing of what was just written had to be repaired.
            const MixerStateReading read = readMixerState(*saved, m_model->defaultState());
            EXPECT_TRUE(read.clean()) << read.repaired.join(QLatin1Char(' ')).toStdString();
            MixerState other = read.state;
            // The mirrored position never equals the first one: k/127 = 1 - k/127 would need k =
            // 63.5. For k = 17 the other value sits at 110/127. A switch takes its opposite.
            if (onStrip && row.kind == Param::Kind::level)
                other.strips[size_t(index)].level(row.id) = row.range.at(1 - position);
            else if (onStrip)
                other.strips[size_t(index)].setToggle(row.id, value == 0);
            else if (row.kind == Param::Kind::level)
                other.buses[size_t(index)].level(row.id) = row.range.at(1 - position);
            else
                other.buses[size_t(index)].setToggle(row.id, value == 0);
            m_model->restore(other);
            // Without this step the restore below could pass by doing nothing, as the value would
            // still be there from the call.
            EXPECT_NE(modelValue(), value);
            m_model->restore(read.state);
            EXPECT_EQ(modelValue(), value);

            // Mapped by the same name (as korbelinctl midi map sends it), a
            // MIDI control reads the value's position and moves it.
            if (!row.midi) continue;
            const QStringList target = {onStrip ? "strip" : "bus", where,
                                        QString::fromStdString(name)};
            const QDBusMessage mapped = call("MidiMap", {target, QStringList{"cc", "20"}});
            ASSERT_EQ(errorOf(mapped), "") << mapped.errorMessage().toStdString();
            midi.resendAll(); // a meter pass may have sent it already
            const std::vector<uint8_t> fed = midi.feedback();
            // One mapping gives one three-byte MIDI message, with the value in the last byte.
            // Multiplying the position by 127 and rounding returns the whole number it was made
            // from, such as 17, so the check needs no tolerance.
            ASSERT_EQ(fed.size(), 3u);
            EXPECT_EQ(fed[2], uint8_t(std::lround(position * 127)));
            using E = midi::Event;
            if (row.kind == Param::Kind::level) {
                // Picked up at the value, then moved to the other end.
                const uint8_t to = fed[2] < 64 ? 127 : 0;
                midi.receive({E{E::Kind::controlChange, 0, 20, fed[2]}});
                midi.receive({E{E::Kind::controlChange, 0, 20, to}});
                EXPECT_EQ(modelValue(), row.range.at(float(to) / 127.0f));
            } else {
                // The 0 releases the control and the 127 presses it. Together they flip the switch
                // once, so 1 becomes 0 and 0 becomes 1.
                midi.receive(
                    {E{E::Kind::controlChange, 0, 20, 0}, E{E::Kind::controlChange, 0, 20, 127}});
                EXPECT_EQ(modelValue(), 1 - value);
            }
            // The mapping has to be gone before the next name is tried, as the check on the
            // feedback size counts on a single one.
            ASSERT_EQ(errorOf(call("MidiClear", {target})), "");
            EXPECT_TRUE(midi.settings().mappings.empty());
        }
    }
    EXPECT_GE(step, 10); // the loop ran over the table
}

// The strip that lowers another, by name or index as korbelinctl sends it:
// reaches the model and the engine, and a strip keying itself or closing a
// loop of keys, directly or through others, is refused and changes nothing.
TEST_F(ParameterTableTest, DuckByNamesAStripAndRefusesItselfAndLoops) {
    kr_engine* e = m_model->engine();
    auto set = [&](const QString& strip, const char* name, const QString& value) {
        return call("SetStrip", {strip, QString::fromLatin1(name), v(value)});
    };
    // Reads the key strip back over the bus as an index, where -1 means none. The model says the
    // same with nullopt and the engine with -1.
    auto described = [&](int strip) {
        return qdbus_cast<QVariantMap>(
                   call("GetStrip", {QString::number(strip)}).arguments().value(0))
            .value(QStringLiteral("duckBy"))
            .toInt();
    };
    // Ties the names to their indexes first. If the default names changed, the test would stop
    // here with a clear cause and not at some index further down.
    ASSERT_EQ(m_model->strips()[0]->name(), QStringLiteral("Mikrofon"));
    ASSERT_EQ(m_model->strips()[3]->name(), QStringLiteral("Virtuális"));
    EXPECT_EQ(described(3), -1);

    ASSERT_EQ(errorOf(set("Virtuális", "duck-by", "Mikrofon")), "");
    EXPECT_EQ(m_model->strips()[3]->duckBy(), 0);
    EXPECT_EQ(e->strips[3].duck_by.load(), 0);
    EXPECT_EQ(described(3), 0);
    // Adds a second link, this time by index: strip 4 follows 3, and 3 follows 0. This chain is
    // what lets a loop over three strips be tried below.
    ASSERT_EQ(errorOf(set("4", "duckBy", "3")), "");
    EXPECT_EQ(e->strips[4].duck_by.load(), 3);

    struct Refused {
        const char* strip;
        const char* value;
        const char* says;
    };
    const Refused refused[] = {
        {"Virtuális", "Virtuális", "saját magát"},
        {"Mikrofon", "Virtuális", "Körbe érne"}, // 0 by 3, 3 by 0
        {"Mikrofon", "4", "Körbe érne"},         // 0 by 4, 4 by 3, 3 by 0
        {"Mikrofon", "Nincs ilyen nevű", ""},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.strip) + " by " + r.value);
        const QDBusMessage reply =
            set(QString::fromUtf8(r.strip), "duck-by", QString::fromUtf8(r.value));
        EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
        EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(r.says)))
            << reply.errorMessage().toStdString();
        // After each refusal strip 0 still has no key and strip 3 still follows strip 0, so the
        // earlier link is not dropped to make room for the new one.
        EXPECT_EQ(m_model->strips()[0]->duckBy(), std::nullopt);
        EXPECT_EQ(e->strips[0].duck_by.load(), -1);
        EXPECT_EQ(m_model->strips()[3]->duckBy(), 0);
    }

    // Off again, the other way round is allowed.
    ASSERT_EQ(errorOf(set("Virtuális", "duck-by", "off")), "");
    EXPECT_EQ(e->strips[3].duck_by.load(), -1);
    ASSERT_EQ(errorOf(set("4", "duck-by", "nincs")), "");
    // Lower case finds the strip as well. The same request was refused above as a loop; with strip
    // 3 released it goes through.
    ASSERT_EQ(errorOf(set("Mikrofon", "duck-by", "virtuális")), "");
    EXPECT_EQ(e->strips[0].duck_by.load(), 3);

    // Saved and restored like every other value.
    const std::optional<QByteArray> saved = encodeMixerState(m_model->currentState());
    ASSERT_TRUE(saved);
    const MixerStateReading read = readMixerState(*saved, m_model->defaultState());
    EXPECT_TRUE(read.clean());
    // The document keeps the link as an index: strip 0 has key 3, and strip 3 has none, so a key
    // that was switched off does not come back when the document is read.
    EXPECT_EQ(read.state.strips[0].duckBy, 3);
    EXPECT_EQ(read.state.strips[3].duckBy, std::nullopt);
}
