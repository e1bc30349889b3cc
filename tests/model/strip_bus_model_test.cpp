// Strips, buses and channel choices: what each assignment tells observers,
// writes into the engine, saves and asks to rebuild.
#include "engine/kr_state.h"
#include "model/channel_choice.h"
#include "tests/model/change_spy.h"
#include "tests/model/distinct_state.h"
#include "tests/model/model_fixture.h"

#include <QSignalSpy>
#include <cmath>

namespace {

// Most tests here start from an idle model, change one value through a setter or a restore, and
// then look at four effects: the change signal, the engine's atomics, the pending save and the
// pending rebuild.
class StripBusTest : public ModelTest {
protected:
    // A model with audio whose first start is over and nothing pending.
    MixerModel& idleModel() {
        MixerModel& m = makeModel();
        // Both flags must be down first, or a later check could see work left from the start
        // instead of the tested assignment. EXPECT is used because ASSERT can't return from a
        // function that has a result.
        EXPECT_TRUE(waitFor([&] { return !m.rebuildPending() && !m.savePending(); }));
        return m;
    }
};

TEST(ChannelChoiceTest, ChoicesIdsAndLabels) {
    struct Case {
        int channels;
        std::vector<const char*> labels;
    };
    // Pairs start at every second channel and come before the single ones. With three channels the
    // third has no partner, so it is offered as mono only; zero or a negative count offers
    // nothing.
    const Case cases[] = {
        {-1, {}},
        {0, {}},
        {1, {"1 mono"}},
        {3, {"1+2 sztereó", "1 mono", "2 mono", "3 mono"}},
        {4, {"1+2 sztereó", "3+4 sztereó", "1 mono", "2 mono", "3 mono", "4 mono"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> labels;
        for (const ChannelChoice& choice : ChannelChoice::inputChoices(c.channels))
            labels.push_back(choice.label());
        std::vector<QString> expected;
        for (const char* l : c.labels) expected.push_back(QString::fromUtf8(l));
        EXPECT_EQ(labels, expected) << c.channels << " channels";
    }
    // Identifiers count channels from zero and labels from one, so the pair 10 and 11 reads
    // "11+12".
    EXPECT_EQ((ChannelChoice{0, 1}).id(), QStringLiteral("0-1"));
    EXPECT_EQ((ChannelChoice{2, std::nullopt}).id(), QStringLiteral("2-m"));
    EXPECT_EQ((ChannelChoice{10, 11}).label(), QStringLiteral("11+12 sztereó"));
}

TEST_F(StripBusTest, FaderPushesTheWholeStripAndSavesWithoutRebuilding) {
    MixerModel& m = idleModel();
    StripModel* strip = m.strips()[2];
    strip->setPan(0.25f);
    strip->setEqMid(-3.5f);
    strip->setRoutes({false, true, false, false, true});
    // Someone else changes the engine behind the model's back; the next push
    // writes every parameter again, not only the fader.
    kr_engine* e = m.engine();
    e->strips[2].pan.store(0.9f);
    e->strips[2].route[4].store(0);

    ChangeSpy gainSpy(strip, Param::Id::gain);
    strip->setGainDb(-6.0f);
    EXPECT_EQ(gainSpy.count(), 1);
    EXPECT_EQ(e->strips[2].gain_db.load(), -6.0f);
    EXPECT_EQ(e->strips[2].pan.load(), 0.25f);
    EXPECT_EQ(e->strips[2].eq_mid_db.load(), -3.5f);
    EXPECT_EQ(e->strips[2].route[1].load(), 1);
    EXPECT_EQ(e->strips[2].route[4].load(), 1);
    EXPECT_TRUE(m.savePending());
    EXPECT_FALSE(m.rebuildPending());

    // Noise suppression goes to its stage alone, also without a rebuild.
    strip->setDenoise(Param::Denoise::strong);
    EXPECT_EQ(m.denoiseStage().strength(2), denoise::Strength::strong);
    EXPECT_FALSE(m.rebuildPending());

    // The same value again: nobody hears of it, but it is pushed and saved.
    ASSERT_TRUE(waitFor([&] { return !m.savePending(); }));
    e->strips[2].gain_db.store(0.0f);
    strip->setGainDb(-6.0f);
    EXPECT_EQ(gainSpy.count(), 1);
    EXPECT_EQ(e->strips[2].gain_db.load(), -6.0f);
    EXPECT_TRUE(m.savePending());

    // A NaN is always a change.
    strip->setGainDb(NAN);
    strip->setGainDb(NAN);
    EXPECT_EQ(gainSpy.count(), 3);
}

TEST_F(StripBusTest, BusParametersPushAndSaveRoutingFieldsRebuild) {
    MixerModel& m = idleModel();
    BusModel* bus = m.buses()[1];
    bus->setMute(true);
    bus->setGainDb(-12.0f);
    EXPECT_EQ(m.engine()->buses[1].mute.load(), 1);
    EXPECT_EQ(m.engine()->buses[1].gain_db.load(), -12.0f);
    EXPECT_TRUE(m.savePending());
    EXPECT_FALSE(m.rebuildPending());

    // Writing back the current channel is no change, so no rebuild is asked for; the different
    // value after it asks for one.
    bus->setChannelLeft(bus->channelLeft());
    EXPECT_FALSE(m.rebuildPending());
    bus->setChannelLeft(2);
    EXPECT_TRUE(m.rebuildPending());
}

TEST_F(StripBusTest, DeviceAndChannelChangesAskForARebuildOnlyWhenTheyDiffer) {
    MixerModel& m = idleModel();
    StripModel* strip = m.strips()[1];
    ASSERT_FALSE(strip->deviceUID());
    ChangeSpy spy(strip, Param::Id::device);

    strip->setDeviceUID(std::nullopt);
    EXPECT_FALSE(m.rebuildPending());
    strip->setDeviceUID(QStringLiteral("Null Input"));
    EXPECT_TRUE(m.rebuildPending());
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending(); }));
    strip->setDeviceUID(QStringLiteral("Null Input"));
    EXPECT_FALSE(m.rebuildPending());
    EXPECT_EQ(spy.count(), 1);
    // Routing fields never push: the engine hears of them through the rebuild.
    strip->setChannelRight(std::nullopt);
    EXPECT_TRUE(m.rebuildPending());
    EXPECT_FALSE(m.strips()[1]->channelRight());
}

TEST_F(StripBusTest, WhileRestoringNothingIsPushedOrSaved) {
    MixerModel& m = idleModel();
    StripModel* strip = m.strips()[0];
    // The restore writes every strip once at its end; assignments made while it
    // runs (here: by an observer of a restored value) push nothing themselves.
    QObject::connect(strip, &StripModel::changed, &m, [&](Param::Id id) {
        if (id != Param::Id::gate) return;
        m.engine()->strips[0].pan.store(0.9f);
        strip->setPan(-0.5f);
        EXPECT_EQ(m.engine()->strips[0].pan.load(), 0.9f);
        EXPECT_FALSE(m.savePending());
    });
    MixerState state = m.currentState();
    state.strips[0].gate = 3.0f;
    m.restore(state);
    EXPECT_EQ(m.engine()->strips[0].gate.load(), 3.0f);
    EXPECT_EQ(m.engine()->strips[0].pan.load(), -0.5f);
    EXPECT_FALSE(m.savePending());
}

TEST_F(StripBusTest, RestoreKeepsTheObjectsAndAnnouncesEveryChangedValue) {
    MixerModel& m = idleModel();
    const QList<StripModel*> strips = m.strips();
    const QList<BusModel*> buses = m.buses();
    ChangeSpy gainSpy(strips[2], Param::Id::gain);
    ChangeSpy nameSpy(strips[2], Param::Id::name);
    ChangeSpy panSpy(strips[2], Param::Id::pan);
    ChangeSpy busGainSpy(buses[4], Param::Id::busGain);
    ChangeSpy busDeviceSpy(buses[1], Param::Id::busDevice);

    MixerState state = m.currentState();
    state.strips[2].gainDb = -12.5f;
    state.strips[2].name = QStringLiteral("Gitár");
    state.strips[2].routes = {true, false, true, false, true};
    state.buses[4].gainDb = 4.0f;
    state.buses[1].deviceUID = QStringLiteral("Null Output");
    m.restore(state);

    EXPECT_EQ(m.strips(), strips);
    EXPECT_EQ(m.buses(), buses);
    EXPECT_EQ(gainSpy.count(), 1);
    EXPECT_EQ(nameSpy.count(), 1);
    EXPECT_EQ(panSpy.count(), 0); // unchanged values stay quiet
    EXPECT_EQ(busGainSpy.count(), 1);
    EXPECT_EQ(busDeviceSpy.count(), 1);
    EXPECT_EQ(strips[2]->state(), state.strips[2]);
    EXPECT_EQ(buses[4]->state(), state.buses[4]);
    EXPECT_FLOAT_EQ(m.engine()->strips[2].gain_db.load(), -12.5f);
    EXPECT_EQ(m.engine()->strips[2].route[4].load(), 1);
    EXPECT_FLOAT_EQ(m.engine()->buses[4].gain_db.load(), 4.0f);

    // The same objects still drive the engine afterwards.
    strips[2]->setGainDb(-3.0f);
    EXPECT_FLOAT_EQ(m.engine()->strips[2].gain_db.load(), -3.0f);
    EXPECT_TRUE(m.savePending());
}

// Views refresh from the change signal: each value of the parameter table
// announces itself, not a neighbour.
class ChangeSpies {
public:
    template <typename M> void watch(M* model, Param::Owner owner) {
        for (const Param::Row& row : Param::rows())
            if (row.owner == owner && model->has(row.id))
                m_watched.push_back({model, row.id, std::make_unique<ChangeSpy>(model, row.id)});
    }
    // Each value announced itself count times; unless only is given, when
    // count is for it alone and every other value stayed quiet.
    void expect(int count, const QObject* of = nullptr, std::optional<Param::Id> only = {}) {
        for (const Watched& w : m_watched) {
            const bool target = !only || (w.object == of && w.id == *only);
            SCOPED_TRACE(std::string(w.object->metaObject()->className()) + " " +
                         std::to_string(w.object->property("index").toInt()) + " " +
                         Param::row(w.id).key);
            EXPECT_EQ(w.spy->count(), target ? count : 0);
        }
    }
    void clear() {
        for (Watched& w : m_watched) w.spy->clear();
    }

private:
    struct Watched {
        const QObject* object;
        Param::Id id;
        std::unique_ptr<ChangeSpy> spy;
    };
    std::vector<Watched> m_watched;
};

// Writes the row's value of `from` into `to`, as a view or the remote control would.
void copyValue(StripModel& to, const StripModel& from, Param::Id id) {
    switch (Param::row(id).kind) {
    case Param::Kind::level:
        return to.setLevel(id, from.level(id));
    case Param::Kind::toggle:
        return to.setToggle(id, from.toggle(id));
    case Param::Kind::routes:
        return to.setRoutes(from.routes());
    case Param::Kind::choice:
        return to.setDenoise(from.denoise());
    case Param::Kind::text:
        return to.setName(from.name());
    case Param::Kind::device:
        return to.setDeviceUID(from.deviceUID());
    case Param::Kind::channels:
        return to.setChannels(from.channelLeft(), from.channelRight());
    case Param::Kind::source:
        return to.setLoopSource(from.loopSource());
    case Param::Kind::strip:
        to.setDuckBy(from.duckBy());
        return;
    }
}

void copyValue(BusModel& to, const BusModel& from, Param::Id id) {
    switch (Param::row(id).kind) {
    case Param::Kind::level:
        return to.setLevel(id, from.level(id));
    case Param::Kind::toggle:
        return to.setToggle(id, from.toggle(id));
    case Param::Kind::device:
        return to.setDeviceUID(from.deviceUID());
    case Param::Kind::channels:
        return to.setChannelLeft(from.channelLeft());
    default:
        ADD_FAILURE() << "a bus has no " << Param::row(id).key;
    }
}

TEST_F(StripBusTest, EveryValueAnnouncesItselfOnce) {
    MixerModel& m = makeModel(false);
    m.restore(distinct::state(0));
    ChangeSpies spies;
    for (StripModel* s : m.strips()) spies.watch(s, Param::Owner::strip);
    for (BusModel* b : m.buses()) spies.watch(b, Param::Owner::bus);

    // A restore: the next state differs in every field.
    m.restore(distinct::state(1));
    spies.expect(1);

    // Each value on its own, from a model of the other state; afterwards
    // the whole strip or bus is the other one.
    m.restore(distinct::state(0));
    for (StripModel* s : m.strips()) {
        const StripModel other(s->index(), s->kind(), distinct::strip(s->index(), 1));
        for (const Param::Row& row : Param::rows()) {
            if (row.owner != Param::Owner::strip || !s->has(row.id)) continue;
            spies.clear();
            copyValue(*s, other, row.id);
            spies.expect(1, s, row.id);
        }
        // Only hardware strips choose a device and its channels.
        StripState want = other.state();
        // A new UID forgets the old device's port and serial; only a present
        // device brings them (no such device here).
        want.deviceHardware = {};
        if (!s->has(Param::Id::device)) {
            want.deviceUID = s->deviceUID();
            want.deviceHardware = s->deviceHardware();
            want.channelLeft = s->channelLeft();
            want.channelRight = s->channelRight();
        }
        EXPECT_EQ(s->state(), want) << s->index();
    }
    for (BusModel* b : m.buses()) {
        const BusModel other(b->index(), distinct::bus(b->index(), 1));
        for (const Param::Row& row : Param::rows()) {
            if (row.owner != Param::Owner::bus || !b->has(row.id)) continue;
            spies.clear();
            copyValue(*b, other, row.id);
            spies.expect(1, b, row.id);
        }
        // The virtual buses' device and channels are the virtual device's.
        if (Param::busKind(b->index()) == Param::On::hardwareBus) {
            BusState want = other.state();
            want.deviceHardware = {};
            EXPECT_EQ(b->state(), want) << b->index();
        }
    }
}

TEST_F(StripBusTest, MuteOriginalTurnsA1OnWhenNeeded) {
    struct Case {
        bool a1Before;
        bool muteOriginal;
        bool a1After;
    };
    for (const Case c :
         {Case{false, true, true}, Case{true, true, true}, Case{false, false, false}}) {
        MixerModel& m = idleModel();
        StripModel* loop = m.strips()[KR_LOOP_STRIP];
        loop->setMuteOriginal(!c.muteOriginal);
        QList<bool> routes = loop->routes();
        routes[0] = c.a1Before;
        loop->setRoutes(routes);
        ASSERT_TRUE(waitFor([&] { return !m.rebuildPending(); }));

        ChangeSpy routesSpy(loop, Param::Id::routes);
        loop->setMuteOriginal(c.muteOriginal);
        EXPECT_EQ(loop->routes()[0], c.a1After);
        EXPECT_EQ(routesSpy.count(), c.a1After != c.a1Before ? 1 : 0);
        EXPECT_EQ(m.engine()->strips[KR_LOOP_STRIP].route[0].load(), c.a1After ? 1 : 0);
        EXPECT_TRUE(m.rebuildPending());
        m_model.reset();
    }
}

TEST_F(StripBusTest, StateCarriesLoopFieldsForTheLoopbackStripOnly) {
    StripState saved = MixerModel::defaultLoopStrip();
    saved.routes = {true, false, true, false}; // four entries: no routes at all
    saved.loopSource = QStringLiteral("app:org.example.Player");
    saved.muteOriginal = true;

    // The hardware strip gets the same saved values, but its state leaves the loop fields empty,
    // so they are not saved for it.
    const StripModel hardware(0, StripModel::Kind::hardware, saved);
    EXPECT_EQ(hardware.routes(), QList<bool>(5, false));
    EXPECT_FALSE(hardware.state().loopSource);
    EXPECT_FALSE(hardware.state().muteOriginal);

    const StripModel loop(6, StripModel::Kind::loopback, saved);
    EXPECT_EQ(loop.state().loopSource, QStringLiteral("app:org.example.Player"));
    EXPECT_EQ(loop.state().muteOriginal, true);

    // Unreadable source text falls back to the whole system, and a missing mute value counts as
    // off.
    saved.loopSource = QStringLiteral("bogus");
    saved.muteOriginal.reset();
    const StripModel unknown(6, StripModel::Kind::loopback, saved);
    EXPECT_EQ(unknown.loopSource(), CA::LoopSource::system());
    EXPECT_FALSE(unknown.muteOriginal());
}

TEST_F(StripBusTest, WithoutAnOwnerValuesStillChange) {
    // No mixer model stands behind this strip, so the setters have no engine to push to and
    // nothing to save or rebuild; they must still change the values.
    StripModel strip(1, StripModel::Kind::hardware, MixerModel::defaultLoopStrip());
    strip.setGainDb(3.0f);
    strip.toggleRoute(2);
    strip.toggleRoute(9); // outside the list: ignored
    strip.setDeviceUID(QStringLiteral("X"));
    EXPECT_EQ(strip.gainDb(), 3.0f);
    EXPECT_TRUE(strip.routes()[2]);
    EXPECT_EQ(strip.deviceUID(), QStringLiteral("X"));
}

} // namespace
