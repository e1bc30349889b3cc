// The serial queue and its timer: order, hand-over, the queue's own thread,
// and that a cancelled timer never fires again. Runs under ThreadSanitizer.
#include "media/queue_timer.h"
#include "media/serial_queue.h"
#include "media_test_support.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The tests post work to a SerialQueue from other threads and check where, when and in what order
// it ran. Results are either plain variables, read after a join, a sync or the queue's destruction
// has ordered the accesses, or atomics, where the test polls while the queue may still write.
class SerialQueueTest : public ::testing::Test {
protected:
    mt::App app;
};

TEST_F(SerialQueueTest, TasksFromManyThreadsRunOneAtATimeInOrderOfEachSender) {
    std::vector<std::pair<int, int>> seen; // (sender, n); touched on the queue only
    {
        SerialQueue queue("test.queue");
        std::vector<std::thread> senders;
        for (int sender = 0; sender < 3; ++sender)
            senders.emplace_back([&queue, &seen, sender] {
                for (int n = 0; n < 200; ++n)
                    queue.async([&seen, sender, n] { seen.push_back({sender, n}); });
            });
        // The senders use the queue by reference, so they must be done before it goes out of
        // scope. seen is declared outside the block and outlives the last task.
        for (auto& t : senders) t.join();
    } // the destructor runs what is queued
    ASSERT_EQ(seen.size(), 600u);
    int next[3] = {0, 0, 0};
    for (const auto& [sender, n] : seen) EXPECT_EQ(n, next[sender]++) << "sender " << sender;
}

TEST_F(SerialQueueTest, SyncWaitsRunsOnTheQueueAndNestsInPlace) {
    SerialQueue queue("test.queue");
    QThread* ran = nullptr;
    int value = 0;
    // The delay keeps this task unfinished when sync is called, so a sync that did not wait its
    // turn would still see 0.
    queue.async([&] {
        QThread::msleep(20);
        value = 1;
    });
    queue.sync([&] {
        ran = QThread::currentThread();
        EXPECT_EQ(value, 1) << "earlier tasks come first";
        EXPECT_TRUE(queue.isCurrent());
        // Were this queued like other tasks, the queue's thread would wait for itself forever.
        queue.sync([&] { value = 2; }); // from the queue itself: in place
    });
    EXPECT_EQ(value, 2);
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_FALSE(queue.isCurrent());

    // Atomic because the test thread polls it while the queue writes; ran needs no such care, as
    // sync has returned before it is read.
    std::atomic<QThread*> later{nullptr};
    queue.after(10, [&] { later = QThread::currentThread(); });
    ASSERT_TRUE(mt::spinUntil([&] { return later.load() != nullptr; }));
    EXPECT_EQ(later.load(), ran);
}

TEST_F(SerialQueueTest, TimerFiresOnTheQueueUntilDestroyed) {
    SerialQueue queue("test.queue");
    for (const int first : {0, 30}) {
        SCOPED_TRACE(first);
        std::atomic<int> fired{0};
        std::atomic<bool> offQueue{false};
        auto timer = std::make_unique<QueueTimer>(queue, first, 5, [&] {
            if (!queue.isCurrent()) offQueue = true;
            ++fired;
        });
        ASSERT_TRUE(mt::spinUntil([&] { return fired >= 3; }));
        // The count is read right after this, so destruction must not return while a callback is
        // still under way, or atCancel could be one short.
        timer.reset();
        const int atCancel = fired;
        queue.sync([] { QThread::msleep(30); }); // several periods
        EXPECT_EQ(fired, atCancel) << "nothing fires after the timer is gone";
        EXPECT_FALSE(offQueue);
    }
}

} // namespace
