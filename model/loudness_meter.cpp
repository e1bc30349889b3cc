/*
 * Carries loudness frames from the engine's ring to the analyser and publishes the results. The
 * timer, rate changes, resets and drains all run take() on the one serial queue, so they never use
 * the analyser at the same time. Readers on other threads meet that work only at m_readings, under
 * the lock.
 */
#include "model/loudness_meter.h"

namespace {

constexpr int kDrainMs = 50;

} // namespace

LoudnessMeter::LoudnessMeter(kr_engine* engine, double sampleRate)
    : m_engine(engine), m_rate(sampleRate), m_analyser(sampleRate),
      m_buffer(size_t(KR_LOUD_CHANNELS) * KR_CHUNK) {}

LoudnessMeter::~LoudnessMeter() {
    setEnabled(false);
    // Resets still queued use the analyser, which goes before the queue.
    m_queue.sync([] {});
}

void LoudnessMeter::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (!on) {
        kr_loud_set_enabled(m_engine, 0);
        m_timer.reset();
    }
    // The ring is emptied while the engine does not write it, so no frame
    // of an earlier run reaches the fresh states.
    m_queue.sync([this] {
        kr_loud_reset(m_engine);
        m_analyser.prepare(m_rate);
        std::lock_guard guard(m_lock);
        m_readings = Readings{};
    });
    if (on) {
        kr_loud_set_enabled(m_engine, 1);
        m_timer = std::make_unique<QueueTimer>(m_queue, kDrainMs, kDrainMs, [this] { take(); });
    }
}

void LoudnessMeter::setSampleRate(double hz) {
    // The negated test also turns away NaN, which hz <= 0 would let through.
    if (!(hz > 0) || hz == m_rate) return;
    m_rate = hz;
    m_queue.async([this, hz] {
        // Frames already in the ring belong to the old rate and must go to the old states; the
        // second take() publishes the fresh ones without waiting for the timer.
        take();
        m_analyser.prepare(hz);
        take();
    });
}

void LoudnessMeter::reset(int bus) {
    m_queue.async([this, bus] {
        take();
        if (bus < 0)
            m_analyser.prepare(m_analyser.rate());
        else
            m_analyser.reset(bus);
        take();
    });
}

void LoudnessMeter::drain() {
    m_queue.sync([this] { take(); });
}

LoudnessMeter::Readings LoudnessMeter::readings() const {
    std::lock_guard guard(m_lock);
    return m_readings;
}

uint64_t LoudnessMeter::droppedFrames() const {
    return kr_loud_dropped_frames(m_engine);
}

void LoudnessMeter::take() {
    for (;;) {
        const uint32_t got = kr_loud_read(m_engine, m_buffer.data(), KR_CHUNK);
        if (got == 0) break;
        m_analyser.add(m_buffer.data(), got);
    }
    Readings fresh;
    // Worked out before the lock is taken, so readers wait only for the copy.
    for (int b = 0; b < KR_BUSES; ++b) fresh[size_t(b)] = m_analyser.reading(b);
    std::lock_guard guard(m_lock);
    m_readings = fresh;
}
