/*
 * Waits without freezing Qt: on the application's thread a nested event loop keeps handling
 * events, so other handlers can run before the call returns; elsewhere the thread sleeps.
 */
#include "audio/run_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

namespace RunLoop {

void runFor(double seconds) {
    const int ms = std::max(0, int(std::lround(seconds * 1000)));
    auto* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(double timeout, double slice, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    while (true) {
        // Tested before the deadline, so even a zero timeout checks once. The last slice is not
        // cut short: a timeout of 1.0 with slices of 0.3 can last about 1.2 seconds.
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        runFor(slice);
    }
}

} // namespace RunLoop
