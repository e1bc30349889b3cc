// A serial work queue on its own Qt thread: tasks run one at a time in the
// order given, timers fire on the queue's thread, and sync() hands a task over
// and waits for it. Used by the recorder, the tape player and the updater.
//
// Tasks travel through a standard mutex rather than as Qt events, so that the
// hand-over orders memory in a way ThreadSanitizer can see (Qt's own locks
// are invisible to it); a Qt event only wakes the thread.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>
#include <deque>
#include <functional>
#include <mutex>

class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    // Runs what is already queued, then stops and joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // [any] Queues fn and returns at once.
    void async(std::function<void()> fn);
    // [any] Runs fn on the queue and returns when it is done; runs it in place
    // when called from the queue itself.
    void sync(const std::function<void()>& fn);
    // [any] Runs fn on the queue after ms milliseconds, unless the queue is
    // gone by then.
    void after(int ms, std::function<void()> fn);
    // [any] True on the queue's own thread.
    bool isCurrent() const;
    // An object living on the queue's thread: parent or context for timers
    // and connections that must fire there.
    QObject* context() const { return m_context; }

private:
    class Context;
    // [queue] Runs the next task for a wake-up event; false for other events.
    bool handle(QEvent* e);

    QThread m_thread;
    QObject* m_context;
    std::mutex m_lock; // guards m_tasks
    std::deque<std::function<void()>> m_tasks;
};
