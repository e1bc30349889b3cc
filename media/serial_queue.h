// A serial work queue on its own Qt thread: tasks run one at a time in the
// order given, timers fire on the queue's thread, and sync() hands a task over
// and waits for it. Used by the recorder, the tape player and the updater.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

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
    QThread m_thread;
    QObject* m_context;
};
