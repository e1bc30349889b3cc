#include "media/serial_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <condition_variable>

namespace {
const auto kRunTask = static_cast<QEvent::Type>(QEvent::User + 1);
}

// Runs one queued task for every wake-up event.
class SerialQueue::Context : public QObject {
public:
    explicit Context(SerialQueue* queue) : m_queue(queue) {}
    bool event(QEvent* e) override { return m_queue->handle(e) || QObject::event(e); }

private:
    SerialQueue* m_queue;
};

SerialQueue::SerialQueue(const QString& name) : m_context(new Context(this)) {
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

SerialQueue::~SerialQueue() {
    // Queued tasks run before the quit request, which is queued last.
    async([this] { m_thread.quit(); });
    m_thread.wait();
    // Orders the thread's last task before the members go.
    std::lock_guard guard(m_lock);
    m_tasks.clear();
}

void SerialQueue::async(std::function<void()> fn) {
    auto* wake = new QEvent(kRunTask);
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(fn));
    }
    QCoreApplication::postEvent(m_context, wake);
}

bool SerialQueue::handle(QEvent* e) {
    std::function<void()> task;
    {
        // The event is read under the lock too: it was made before the task
        // was queued, and the lock is what orders the two threads.
        std::lock_guard guard(m_lock);
        if (e->type() != kRunTask) return false;
        if (m_tasks.empty()) return true;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
    return true;
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        fn();
        std::lock_guard guard(lock);
        done = true;
        cv.notify_one();
    });
    std::unique_lock wait(lock);
    cv.wait(wait, [&] { return done; });
}

void SerialQueue::after(int ms, std::function<void()> fn) {
    QObject* ctx = m_context;
    async([ctx, ms, fn = std::move(fn)] { QTimer::singleShot(ms, ctx, fn); });
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == &m_thread;
}
