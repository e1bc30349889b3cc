// A repeating timer whose handler runs on a SerialQueue. Destroying it
// cancels it: once the destructor returns, no handler runs any more.
#pragma once

#include "media/serial_queue.h"

#include <functional>

class QTimer;

class QueueTimer {
public:
    // [any but the queue] Fires fn on queue after firstMs milliseconds (at
    // once for 0), then every intervalMs.
    QueueTimer(SerialQueue& queue, int firstMs, int intervalMs, std::function<void()> fn);
    // [any but the queue] Waits for a handler in progress.
    ~QueueTimer();
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

private:
    SerialQueue& m_queue;
    QTimer* m_timer = nullptr; // lives on the queue's thread
};
