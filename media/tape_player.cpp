/*
 * Plays a file by copying it in chunks into the engine's ring. Loading opens the file and resets
 * the state; playing starts a repeating timer on the queue, whose feed tops up the ring until
 * space runs short or the file ends. Once the ring has drained after the end, the feed posts a
 * notice to the creating thread, where handleFinished returns the player to stopped. Stopping,
 * seeking and closing share one order: halt the engine's player, stop the feed, flush the ring,
 * then touch the file through the queue.
 */
#include "media/tape_player.h"

#include <QDebug>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kFeedMs = 20;
// Below this much free space the ring is full enough until the next feed.
constexpr uint32_t kMinSpace = 1024;
// Counted in frames: 4096 stereo frames take 8192 floats, exactly the size of m_stereoBuf, so
// raising this means enlarging the buffers too.
constexpr uint32_t kMaxRead = 4096;
constexpr auto kFlushTimeout = std::chrono::milliseconds(300);
constexpr auto kFlushPoll = std::chrono::milliseconds(2);

} // namespace

const char* stateName(TapePlayer::State state) {
    switch (state) {
    case TapePlayer::State::empty:
        return "empty";
    case TapePlayer::State::stopped:
        return "stopped";
    case TapePlayer::State::playing:
        return "playing";
    case TapePlayer::State::paused:
        return "paused";
    }
    return "";
}

TapePlayer::TapePlayer(kr_engine* engine)
    : m_engine(engine), m_finishNotice(std::make_unique<QTimer>()) {
    m_finishNotice->setSingleShot(true);
    m_finishNotice->setInterval(0);
    QObject::connect(m_finishNotice.get(), &QTimer::timeout, m_finishNotice.get(),
                     [this] { handleFinished(); });
}

TapePlayer::~TapePlayer() {
    close();
}

void TapePlayer::load(const QString& path, double engineRate) {
    // Closing before the reader is constructed means that a throw leaves the player empty instead
    // of holding the old file.
    close();
    install(std::make_unique<AudioFileReader>(path, engineRate), path, engineRate);
}

void TapePlayer::install(std::unique_ptr<AudioFileReader> file, const QString& path,
                         double engineRate) {
    close();
    m_fileChannels = file->channels();
    m_fileRate = file->fileRate();
    m_engineRate = engineRate;
    m_duration = static_cast<double>(file->lengthFrames()) / m_fileRate;
    m_file = std::move(file);
    m_url = path;
    m_state = State::stopped;
    m_startClientFrame = 0;
    m_eof = false;
    flushEngine();
}

void TapePlayer::play() {
    if (!m_file || m_state == State::playing) return;
    if (m_state == State::stopped) seek(0, false);
    m_state = State::playing;
    // After a pause the timer still exists, so this returns at once and the run keeps its epoch.
    startFeeding();
    kr_player_set_playing(m_engine, 1);
}

void TapePlayer::pause() {
    if (m_state != State::playing) return;
    kr_player_set_playing(m_engine, 0);
    m_state = State::paused;
}

void TapePlayer::stop() {
    if (!m_file) return;
    kr_player_set_playing(m_engine, 0);
    // The feed has to end before the flush, or it could write old frames into the ring just
    // emptied.
    stopFeeding();
    flushEngine();
    m_state = State::stopped;
    m_startClientFrame = 0;
    rewindFile(0);
}

void TapePlayer::seek(double seconds, bool resume) {
    if (!m_file) return;
    const State before = m_state;
    kr_player_set_playing(m_engine, 0);
    stopFeeding();
    flushEngine();
    // NaN and negative times go to the start.
    const double t = seconds > 0 ? std::min(seconds, m_duration) : 0.0;
    // One moment in two rates: 2.5 s is frame 110250 of a 44100 Hz file, but frame 120000 at an
    // engine rate of 48000.
    rewindFile(static_cast<int64_t>(t * m_fileRate));
    m_startClientFrame = static_cast<int64_t>(t * m_engineRate);
    if (before == State::playing && resume) {
        startFeeding();
        kr_player_set_playing(m_engine, 1);
    } else if (m_state == State::playing) {
        m_state = State::paused;
    }
}

void TapePlayer::close() {
    kr_player_set_playing(m_engine, 0);
    stopFeeding();
    flushEngine();
    if (m_file) m_queue.sync([this] { m_file.reset(); });
    m_url.clear();
    m_duration = 0;
    m_state = State::empty;
}

double TapePlayer::position() const {
    if (m_state == State::empty) return 0;
    // With a start frame of 120000 and 48000 frames consumed at 48000 Hz, the position is 3.5 s.
    const auto consumed = static_cast<int64_t>(kr_player_consumed_frames(m_engine));
    return static_cast<double>(consumed + m_startClientFrame) / m_engineRate;
}

void TapePlayer::startFeeding() {
    if (m_timer) return;
    const uint64_t epoch = ++m_feedEpoch;
    m_timer = std::make_unique<QueueTimer>(m_queue, 0, kFeedMs, [this, epoch] { feed(epoch); });
}

void TapePlayer::stopFeeding() {
    // The timer's destructor waits for a feed in progress.
    m_timer.reset();
}

// Needs a loaded file and a stopped feed timer. It waits for the queue, so the new position and
// the cleared m_eof are in place before the next feed starts.
void TapePlayer::rewindFile(int64_t fileFrame) {
    m_queue.sync([this, fileFrame] {
        m_file->seek(fileFrame);
        m_eof = false;
    });
}

void TapePlayer::feed(uint64_t epoch) {
    if (!m_file) return;
    while (!m_eof) {
        const uint32_t space = kr_player_space(m_engine);
        // Returning here skips the end check below, which is reached only once m_eof is set.
        if (space < kMinSpace) return;
        const int want = static_cast<int>(std::min(space, kMaxRead));
        const int got = m_file->read(m_readBuf.data(), want);
        if (got <= 0) {
            m_eof = true;
            break;
        }
        const float* frames = m_readBuf.data();
        if (m_fileChannels == 1) {
            for (int i = 0; i < got; ++i)
                m_stereoBuf[2 * i] = m_stereoBuf[2 * i + 1] = m_readBuf[i];
            frames = m_stereoBuf.data();
        }
        // Never more than the free space, so everything is taken.
        kr_player_write(m_engine, frames, static_cast<uint32_t>(got));
    }
    // The end of the file is not yet the end of playback: the timer goes on firing until the ring
    // has drained.
    if (kr_player_queued(m_engine) == 0 && kr_player_is_playing(m_engine)) {
        kr_player_set_playing(m_engine, 0);
        // Stored before the notice is posted, so that handleFinished compares the epoch of the run
        // that ended.
        m_noticeEpoch.store(epoch);
        QMetaObject::invokeMethod(m_finishNotice.get(), "start", Qt::QueuedConnection);
    }
}

void TapePlayer::handleFinished() {
    // A stop, seek or close that came first wins.
    if (m_state != State::playing || m_noticeEpoch.load() != m_feedEpoch) return;
    stopFeeding();
    flushEngine();
    m_state = State::stopped;
    m_startClientFrame = 0;
    rewindFile(0);
    if (onFinished) onFinished();
}

// Blocks the caller while the I/O runs, polling every 2 ms for about 300 ms at most; otherwise one
// direct flush is enough.
void TapePlayer::flushEngine() {
    const bool running = engineRunning && engineRunning();
    const uint32_t ticket = kr_player_flush(m_engine, running ? 1 : 0);
    if (!running) return;
    // The I/O thread empties the ring at its next cycle; if it does not answer
    // in time it has stalled or stopped, and a direct flush is safe.
    const auto deadline = std::chrono::steady_clock::now() + kFlushTimeout;
    while (!kr_player_flush_done(m_engine, ticket)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kr_player_flush(m_engine, 0);
            return;
        }
        std::this_thread::sleep_for(kFlushPoll);
    }
}
