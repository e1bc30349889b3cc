// A mixer state in which every field of every strip and bus holds a value of
// its own, so that a round trip which writes a field from its neighbour (the
// next field, the next strip, the next bus) cannot come back equal. Two salts
// differ in every field, so loading one over the other shows a field that was
// left behind. Also: what the engine must hold for a state.
#pragma once

#include "engine/kr_state.h"
#include "model/mixer_state.h"

#include <gtest/gtest.h>

namespace distinct {

// Exact in float and double: multiples of 1/16.
inline float step(int i, int salt) {
    return float(i + 1) / 8.0f + float(salt) / 16.0f;
}

inline StripState strip(int i, int salt) {
    StripState s;
    s.name = QStringLiteral("Sáv-%1-%2").arg(i).arg(salt);
    s.deviceUID = QStringLiteral("dev.strip%1.%2").arg(i).arg(salt);
    s.deviceHardware.busPath = QStringLiteral("usb-0:%1.%2").arg(i).arg(salt);
    if ((i + salt) % 2 == 0) s.deviceHardware.serial = QStringLiteral("Mic_%1_%2").arg(i).arg(salt);
    s.channelLeft = 1 + i + 2 * salt;
    if (i % 3 != 0)
        s.channelRight = 9 + i + salt;
    else if (salt % 2 == 1)
        s.channelRight = 30 + i;
    s.gainDb = -(1 + step(i, salt));
    s.pan = (i % 2 ? 1 : -1) * step(i, salt);
    s.eqLow = -(3 + step(i, salt));
    s.eqMid = 4 + step(i, salt);
    s.eqHigh = -(5 + step(i, salt));
    s.comp = 6 + step(i, salt);
    s.gate = 7 + step(i, salt);
    s.duckDb = -(9 + step(i, salt));
    s.duckThresholdDb = -(20 + step(i, salt));
    // A chain of keys one way or the other: no loop, and no strip keeps its key.
    const int by = salt % 2 ? i - 1 : i + 1;
    if (by >= 0 && by < KR_STRIPS) s.duckBy = by;
    // Each pair of switches differs on some strip; salts are opposite.
    const int bits = (i + 1) ^ (salt % 2 ? 7 : 0);
    s.mute = bits & 1;
    s.solo = bits & 2;
    s.mono = bits & 4;
    const int routes = (i * 11 + 5 + salt * 31) % 32; // differs per strip and per salt
    for (int b = 0; b < KR_BUSES; ++b) s.routes << bool((routes >> b) & 1);
    if (i < 3) {
        const char* const strengths[] = {"mild", "strong", nullptr};
        if (const char* d = strengths[(i + salt) % 3]) s.denoise = QString::fromLatin1(d);
    }
    if (i == KR_LOOP_STRIP) {
        s.loopSource = salt % 2 ? QStringLiteral("off") : QStringLiteral("app:org.ex.Distinct");
        s.muteOriginal = salt % 2 == 0;
    }
    return s;
}

inline BusState bus(int b, int salt) {
    BusState s;
    s.deviceUID = QStringLiteral("dev.bus%1.%2").arg(b).arg(salt);
    s.deviceHardware.serial = QStringLiteral("Out_%1_%2").arg(b).arg(salt);
    if ((b + salt) % 2 == 1)
        s.deviceHardware.busPath = QStringLiteral("pci-%1.%2").arg(b).arg(salt);
    s.channelLeft = 16 + 2 * b + 2 * salt;
    s.gainDb = -(8 + step(b, salt));
    const int bits = (b + 1) ^ (salt % 2 ? 3 : 0);
    s.mute = bits & 1;
    s.mono = bits & 2;
    s.limiter = (b + salt) % 2 == 0;
    s.ceilingDb = -(1.0f + 0.25f * float(b) + 2.5f * float(salt % 4));
    return s;
}

inline MixerState state(int salt = 0) {
    MixerState m;
    for (int i = 0; i < KR_STRIPS; ++i) m.strips.push_back(strip(i, salt));
    for (int b = 0; b < KR_BUSES; ++b) m.buses.push_back(bus(b, salt));
    m.sampleRate = salt % 2 ? 44100 : 88200;
    m.bufferFrames = salt % 2 ? 256 : 128;
    m.recordSource = salt % 2 ? 2 : 3;
    m.recordFormat = salt % 2 ? RecordFormat::wav16 : RecordFormat::aiff24;
    m.recordFolder = QStringLiteral("/tmp/korbelin-distinct-%1").arg(salt);
    return m;
}

// Every sound value of every strip and bus as the engine holds it.
inline void expectEngineHolds(const kr_engine* e, const MixerState& m) {
    ASSERT_EQ(m.strips.size(), size_t(KR_STRIPS));
    ASSERT_EQ(m.buses.size(), size_t(KR_BUSES));
    for (int i = 0; i < KR_STRIPS; ++i) {
        SCOPED_TRACE("engine strip " + std::to_string(i));
        const kr::Strip& got = e->strips[i];
        const StripState& want = m.strips[size_t(i)];
        EXPECT_EQ(got.gain_db.load(), want.gainDb);
        EXPECT_EQ(got.pan.load(), want.pan);
        EXPECT_EQ(got.eq_low_db.load(), want.eqLow);
        EXPECT_EQ(got.eq_mid_db.load(), want.eqMid);
        EXPECT_EQ(got.eq_high_db.load(), want.eqHigh);
        EXPECT_EQ(got.comp.load(), want.comp);
        EXPECT_EQ(got.gate.load(), want.gate);
        EXPECT_EQ(got.mute.load(), int(want.mute));
        EXPECT_EQ(got.solo.load(), int(want.solo));
        EXPECT_EQ(got.mono.load(), int(want.mono));
        EXPECT_EQ(got.duck_by.load(), want.duckBy.value_or(-1));
        EXPECT_EQ(got.duck_db.load(), want.duckDb);
        EXPECT_EQ(got.duck_threshold_db.load(), want.duckThresholdDb);
        for (int b = 0; b < KR_BUSES; ++b)
            EXPECT_EQ(got.route[b].load(), int(want.routes.value(b))) << "route " << b;
    }
    for (int b = 0; b < KR_BUSES; ++b) {
        SCOPED_TRACE("engine bus " + std::to_string(b));
        const kr::Bus& got = e->buses[b];
        const BusState& want = m.buses[size_t(b)];
        EXPECT_EQ(got.gain_db.load(), want.gainDb);
        EXPECT_EQ(got.mute.load(), int(want.mute));
        EXPECT_EQ(got.mono.load(), int(want.mono));
        EXPECT_EQ(got.limiter.on.load(), int(want.limiter));
        EXPECT_EQ(got.limiter.ceiling_db.load(), want.ceilingDb);
    }
}

} // namespace distinct
