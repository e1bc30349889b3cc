// Device and process observers: called on the main thread, one call per
// change, silent once destroyed.
#include "audio/ca/system_observer.h"
#include "audio/run_loop.h"
#include "audio_fixture.h"

#include <QThread>
#include <thread>

namespace {

using Observers = NullAudioTest;

// The fields are plain, not atomic: the test body reads them on the main thread and relies on the
// callbacks arriving there too.
struct Calls {
    int count = 0;
    bool allOnMain = true;
    AudioObjectPropertySelector lastSelector = 0;
};

// The returned block keeps a reference to `calls`, so the Calls must outlive the observer. The
// tests declare it first, which destroys it last.
CA::SystemObserver::Block recorder(Calls& calls) {
    return [&calls](uint32_t n, const AudioObjectPropertyAddress* addresses) {
        ++calls.count;
        // Combined with the earlier value, so a single call on another thread leaves the flag
        // false for good.
        calls.allOnMain =
            calls.allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (n > 0) calls.lastSelector = addresses[0].mSelector;
    };
}

TEST_F(Observers, ChangesMadeOnAnotherThreadArriveOnTheMainThread) {
    Calls devices, processes;
    CA::SystemObserver deviceObserver(kAudioHardwarePropertyDevices, recorder(devices));
    CA::SystemObserver processObserver(kAudioHardwarePropertyProcessObjectList,
                                       recorder(processes));
    EXPECT_EQ(deviceObserver.addr.mSelector, kAudioHardwarePropertyDevices);

    std::thread worker([] {
        const AudioObjectID d = addDevice(QStringLiteral("usb.mic"), 1, 0);
        const AudioObjectID p =
            null().addProcess({4242, QStringLiteral("org.example.App"), std::nullopt, true});
        null().removeDevice(d);
        null().removeProcess(p);
    });
    worker.join();
    // Nothing is called from inside the change itself.
    EXPECT_EQ(devices.count, 0);

    // Adding and removing count separately, so one device and one process make 2 calls each. A
    // third would mean that changes of the other list arrive here too.
    RunLoop::waitUntil(5.0, 0.02, [&] { return devices.count == 2 && processes.count == 2; });
    EXPECT_EQ(devices.count, 2);
    EXPECT_EQ(processes.count, 2);
    EXPECT_TRUE(devices.allOnMain);
    EXPECT_TRUE(processes.allOnMain);
    EXPECT_EQ(devices.lastSelector, kAudioHardwarePropertyDevices);
    EXPECT_EQ(processes.lastSelector, kAudioHardwarePropertyProcessObjectList);
}

TEST_F(Observers, DestroyedObserverIsNotCalledForPendingChanges) {
    Calls kept, dropped;
    CA::SystemObserver keptObserver(kAudioHardwarePropertyDevices, recorder(kept));
    {
        // Watches the same selector as `keptObserver`, whose call later proves that the change was
        // announced. The scope ends before the loop runs, while the call is still pending.
        CA::SystemObserver droppedObserver(kAudioHardwarePropertyDevices, recorder(dropped));
        addDevice(QStringLiteral("usb.speaker"), 0, 2);
    }
    RunLoop::waitUntil(5.0, 0.02, [&] { return kept.count == 1; });
    // Keeps the loop running after the expected call, so that a late call to the destroyed
    // observer, or a second one to the kept observer, would still be counted.
    RunLoop::runFor(0.05);
    EXPECT_EQ(kept.count, 1);
    EXPECT_EQ(dropped.count, 0);
}

} // namespace
