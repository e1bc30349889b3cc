#include "media/queue_timer.h"

#include <QTimer>

QueueTimer::QueueTimer(SerialQueue& queue, int firstMs, int intervalMs, std::function<void()> fn)
    : m_queue(queue) {
    m_queue.sync([&] {
        // Precise: the periods are short and the feed and drain rely on them.
        m_timer = new QTimer(m_queue.context());
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(intervalMs);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, fn);
        if (firstMs == intervalMs) {
            m_timer->start();
            return;
        }
        // A different first period: one shot, then the steady interval. Both
        // belong to m_timer, so deleting it cancels either.
        QTimer::singleShot(firstMs, Qt::PreciseTimer, m_timer, [timer = m_timer, fn] {
            timer->start();
            fn();
        });
    });
}

QueueTimer::~QueueTimer() {
    m_queue.sync([this] { delete m_timer; });
}
