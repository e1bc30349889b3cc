#include "media/serial_queue.h"

#include <QMetaObject>
#include <QTimer>

SerialQueue::SerialQueue(const QString& name) : m_context(new QObject) {
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

SerialQueue::~SerialQueue() {
    // Queued tasks run before the quit request, which is queued last.
    QMetaObject::invokeMethod(
        m_context, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void SerialQueue::async(std::function<void()> fn) {
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
}

void SerialQueue::after(int ms, std::function<void()> fn) {
    QObject* ctx = m_context;
    async([ctx, ms, fn = std::move(fn)] { QTimer::singleShot(ms, ctx, fn); });
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == &m_thread;
}
