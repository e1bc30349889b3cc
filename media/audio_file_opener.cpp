#include "media/audio_file_opener.h"

#include <QMetaObject>
#include <mutex>
#include <thread>

// Shared by the opener and its threads. The outcome travels under the
// standard mutex; the queued call only wakes the receiver, so the hand-over
// is one ThreadSanitizer can see.
struct AudioFileOpener::Mailbox {
    std::mutex lock;
    QObject* receiver = nullptr; // null once the opener is gone
    uint64_t newest = 0;
    std::optional<Outcome> ready; // the newest request's, until delivered
    Done done;                    // receiver's thread only

    void deliver() {
        std::optional<Outcome> outcome;
        {
            std::lock_guard hold(lock);
            outcome.swap(ready);
        }
        if (!outcome) return;
        Done call = std::move(done);
        done = nullptr;
        if (call) call(std::move(*outcome));
    }
};

AudioFileOpener::AudioFileOpener(QObject* receiver) : m_box(std::make_shared<Mailbox>()) {
    m_box->receiver = receiver;
}

AudioFileOpener::~AudioFileOpener() {
    Done pending;
    std::optional<Outcome> ready;
    std::lock_guard hold(m_box->lock);
    m_box->receiver = nullptr;
    // Released here rather than by whichever thread lets go of the box last.
    ready.swap(m_box->ready);
    pending.swap(m_box->done);
}

void AudioFileOpener::open(const QString& path, double rate, Done done) {
    uint64_t id = 0;
    Done previous;
    {
        std::lock_guard hold(m_box->lock);
        id = ++m_box->newest;
        m_box->ready.reset();
        previous = std::move(m_box->done);
        m_box->done = std::move(done);
    }
    if (previous) {
        Outcome superseded;
        superseded.superseded = true;
        previous(std::move(superseded));
    }
    std::thread([box = m_box, id, path, rate] {
        Outcome outcome;
        try {
            outcome.file = std::make_unique<AudioFileReader>(path, rate);
        } catch (const CA::AudioError& e) {
            outcome.error = e;
        }
        std::lock_guard hold(box->lock);
        if (!box->receiver || id != box->newest) return; // closed here, off the main thread
        box->ready = std::move(outcome);
        QMetaObject::invokeMethod(
            box->receiver, [box] { box->deliver(); }, Qt::QueuedConnection);
    }).detach();
}

bool AudioFileOpener::busy() const {
    return static_cast<bool>(m_box->done);
}
