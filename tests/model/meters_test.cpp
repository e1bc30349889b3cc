// The meter pass: what it publishes, the thresholds that keep the CPU figure
// and the player clock quiet, and the process list read every 60th pass.
#include "engine/kr_state.h"
#include "tests/model/model_fixture.h"

#include <QSignalSpy>
#include <cmath>

namespace {

class MetersTest : public ModelTest {};

TEST_F(MetersTest, OnlyChangedListsArePublished) {
    // Without audio there is no timer: every pass here is the test's own.
    MixerModel& m = makeModel(false);
    MeterModel* meters = m.meters();
    QSignalSpy strips(meters, &MeterModel::stripsChanged);
    QSignalSpy buses(meters, &MeterModel::busesChanged);
    QSignalSpy reduction(meters, &MeterModel::reductionChanged);

    // Every strip, bus and side reads differently, so a reading published
    // for the wrong one, or the wrong side, shows.
    kr_engine* e = m.engine();
    QList<StereoLevel> stripLevels, busLevels;
    QList<float> reductions;
    for (int i = 0; i < KR_STRIPS; ++i) {
        stripLevels << StereoLevel{0.01f * float(i + 1), 0.5f + 0.01f * float(i + 1)};
        reductions << -1.5f * float(i + 1);
        e->strips[i].meter_left.store(stripLevels.last().left);
        e->strips[i].meter_right.store(stripLevels.last().right);
        e->strips[i].reduction_db.store(reductions.last());
    }
    m.pollMeters();
    EXPECT_EQ(strips.count(), 1);
    EXPECT_EQ(buses.count(), 0);
    EXPECT_EQ(reduction.count(), 1);
    EXPECT_EQ(meters->strips(), stripLevels);
    EXPECT_EQ(meters->reduction(), reductions);

    // The engine holds still: nothing more is published.
    m.pollMeters();
    m.pollMeters();
    EXPECT_EQ(strips.count(), 1);
    EXPECT_EQ(reduction.count(), 1);

    for (int b = 0; b < KR_BUSES; ++b) {
        busLevels << StereoLevel{0.2f + 0.01f * float(b + 1), 0.8f + 0.01f * float(b + 1)};
        e->buses[b].meter_left.store(busLevels.last().left);
        e->buses[b].meter_right.store(busLevels.last().right);
    }
    m.pollMeters();
    EXPECT_EQ(buses.count(), 1);
    EXPECT_EQ(meters->buses(), busLevels);
    EXPECT_EQ(strips.count(), 1);
    EXPECT_EQ(meters->strips(), stripLevels);
    // A NaN reading is always news.
    e->buses[4].meter_left.store(NAN);
    m.pollMeters();
    m.pollMeters();
    EXPECT_EQ(buses.count(), 3);
}

TEST_F(MetersTest, AStoppedEngineShowsSilence) {
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    MeterModel* meters = m.meters();
    const QList<StereoLevel> loud(KR_STRIPS, StereoLevel{0.7f, 0.6f});
    const QList<StereoLevel> loudBuses(KR_BUSES, StereoLevel{0.5f, 0.4f});
    // What the last passes published while it ran.
    meters->setStrips(loud);
    meters->setBuses(loudBuses);
    meters->setReduction(QList<float>(KR_STRIPS, -6.0f));
    meters->setCpuLoad(0.2f);

    m.stopEngine();
    ASSERT_EQ(m.status(), EngineStatus::stopped());
    const auto silent = [&] {
        return meters->strips() == QList<StereoLevel>(KR_STRIPS) &&
               meters->buses() == QList<StereoLevel>(KR_BUSES) &&
               meters->reduction() == QList<float>(KR_STRIPS, 0.0f) && meters->cpuLoad() == 0;
    };
    EXPECT_TRUE(silent()) << "at once, before any pass";

    // The stopped engine still holds its last readings; passes do not bring them back.
    kr_engine* e = m.engine();
    for (int i = 0; i < KR_STRIPS; ++i) {
        e->strips[i].meter_left.store(0.7f);
        e->strips[i].meter_right.store(0.6f);
        e->strips[i].reduction_db.store(-6.0f);
    }
    for (int b = 0; b < KR_BUSES; ++b) e->buses[b].meter_left.store(0.5f);
    e->cpu_load.store(0.2f);
    m.pollMeters();
    EXPECT_TRUE(silent());
}

TEST_F(MetersTest, AStoppedEngineShowsNoPresentLoudnessButKeepsWhatWasMeasured) {
    // A 100 Hz tone on the default microphone, which strip 0 takes.
    std::vector<float> tone(2 * 480);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(2 * M_PI * double(i / 2) / 480.0));
    null().setInputSignal(QStringLiteral("null.input"), tone);
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    m.setLoudnessOn(true);
    int heard = -1;
    ASSERT_TRUE(waitFor([&] {
        m.refreshLoudness();
        const QList<LoudnessReading>& now = m.meters()->loudness();
        for (int b = 0; b < KR_BUSES; ++b)
            if (std::isfinite(now[b].momentary) && std::isfinite(now[b].integrated)) heard = b;
        return heard >= 0;
    }));
    const LoudnessReading before = m.meters()->loudness()[heard];

    m.stopEngine();
    ASSERT_EQ(m.status(), EngineStatus::stopped());
    for (const bool asked : {false, true}) {
        if (asked) m.refreshLoudness(); // as the remote control reads it
        const LoudnessReading now = m.meters()->loudness()[heard];
        EXPECT_EQ(now.momentary, LoudnessReading::kNone) << asked;
        EXPECT_EQ(now.shortTerm, LoudnessReading::kNone) << asked;
        EXPECT_TRUE(std::isfinite(now.integrated)) << asked;
        EXPECT_GE(now.integrated, before.integrated - 1.0) << asked;
        EXPECT_TRUE(std::isfinite(now.truePeak)) << asked;
    }
}

TEST_F(MetersTest, CpuLoadMovesInStepsAboveHalfAPercent) {
    MixerModel& m = makeModel(false);
    QSignalSpy cpu(m.meters(), &MeterModel::cpuLoadChanged);
    const std::pair<float, float> steps[] = {
        {0.120f, 0.120f}, // published
        {0.124f, 0.120f}, // 0.004: too small
        {0.126f, 0.126f}, // 0.006 from the shown value
        {0.1225f, 0.126f}, {0.0f, 0.0f},
    };
    for (const auto& [engine, shown] : steps) {
        m.engine()->cpu_load.store(engine);
        m.pollMeters();
        EXPECT_EQ(m.meters()->cpuLoad(), shown) << engine;
    }
    EXPECT_EQ(cpu.count(), 3);
}

TEST_F(MetersTest, PlayerClockPublishesOnlyRealMoves) {
    MixerModel& m = makeModel(false);
    QSignalSpy clock(m.meters(), &MeterModel::playerSecondsChanged);
    m.pollMeters();
    EXPECT_EQ(m.meters()->playerSeconds(), 0.0); // empty player
    EXPECT_EQ(clock.count(), 0);

    const QString file = homePath() + QStringLiteral("/long.wav");
    writeToneFile(file, 48000, 13.0);
    ASSERT_EQ(loadPlayer(m, file), std::nullopt);
    m.seekPlayer(12.34);
    m.pollMeters();
    EXPECT_NEAR(m.meters()->playerSeconds(), 12.34, 0.001);
    m.pollMeters();
    m.pollMeters();
    EXPECT_EQ(clock.count(), 1);

    m.seekPlayer(12.355); // 0.015 s: not shown
    m.pollMeters();
    EXPECT_NEAR(m.meters()->playerSeconds(), 12.34, 0.001);
    m.seekPlayer(12.37);
    m.pollMeters();
    EXPECT_NEAR(m.meters()->playerSeconds(), 12.37, 0.001);

    // Stopping shows 0 at once, before any pass.
    m.stopPlayer();
    EXPECT_EQ(m.meters()->playerSeconds(), 0.0);
}

TEST_F(MetersTest, EverySixtiethPassReadsTheProcessList) {
    MixerModel& m = makeModel(false);
    ASSERT_TRUE(m.audioProcesses().empty());
    null().addProcess({1234, QStringLiteral("org.ex.Radio"), QStringLiteral("Rádió"), true});
    for (int tick = 1; tick < 60; ++tick) m.pollMeters();
    EXPECT_TRUE(m.audioProcesses().empty()) << "read before tick 60";
    m.pollMeters();
    ASSERT_EQ(m.audioProcesses().size(), 1u);
    EXPECT_EQ(m.meterTicks(), 60);

    null().addProcess({1235, QStringLiteral("org.ex.Other"), std::nullopt, false});
    for (int tick = 61; tick <= 90; ++tick) m.pollMeters();
    EXPECT_EQ(m.audioProcesses().size(), 1u) << "read at tick 90";
    for (int tick = 91; tick <= 120; ++tick) m.pollMeters();
    EXPECT_EQ(m.audioProcesses().size(), 2u);
    // Only a list refresh: it asks for no rebuild.
    EXPECT_FALSE(m.rebuildPending());
}

} // namespace
