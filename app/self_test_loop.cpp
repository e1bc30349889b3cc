// The loopback self test: a process tap of everything but this process joins
// the engine's aggregate device (no I/O needed).
#include "app/self_test.h"
#include "app/self_test_support.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"

#include <QCoreApplication>

namespace SelfTest {

using namespace detail;

int loop() {
    print(QStringLiteral("== Korbelin loopback test =="));
    (void)CA::allDevices(); // lets the audio system settle its lists before the process lookup

    // Having no process object is no failure: the test goes on and the tap then leaves nobody out.
    const auto own = CA::processObject(int32_t(QCoreApplication::applicationPid()));
    print(QStringLiteral("own process object before any IO: ") +
          (own ? QString::number(*own) : QStringLiteral("none")));

    const auto processes = CA::audioProcesses();
    QStringList shown;
    // Only the first eight names are listed, while the number printed below counts them all.
    for (size_t i = 0; i < processes.size() && i < 8; ++i)
        shown << (processes[i].isPlaying ? QStringLiteral("▶") : QString()) + processes[i].name;
    print(QStringLiteral("audio processes: ") + QString::number(processes.size()) +
          QStringLiteral(" — ") + shown.join(QStringLiteral(", ")));

    const auto output = defaultOutputUID();
    if (!output) return 1;

    EngineController controller;
    RoutingPlan plan = basicPlan(*output);
    RoutingPlan::LoopTap tap;
    // With global set, the processes in the list are the ones left out, so the tap does not pick
    // up this process's own sound.
    tap.global = true;
    if (own) tap.processes.push_back(*own);
    plan.loop = tap;

    // Without I/O no callbacks are needed: the checks below look only at how the aggregate was put
    // together, which the report describes.
    const auto started = startEngine(controller, plan, false);
    if (!started) return 1;
    const EngineReport& report = *started;
    const bool tapped = controller.tap() != 0;
    print(QStringLiteral("tap created: ") +
          (tapped ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(", aggregate in ") + QString::number(report.inputChannels) +
          QStringLiteral(" out ") + QString::number(report.outputChannels) +
          QStringLiteral(", loop channels at ") + QString::number(report.loopChannelOffset) +
          QStringLiteral(", missing: ") + quotedList(report.missing));
    controller.stop();

    // A tap that exists is not enough, as it could still be absent from the aggregate. The report
    // must also give it a channel offset (negative means none), call the loop active and count at
    // least two input channels, a stereo pair.
    if (tapped && report.loopChannelOffset >= 0 && report.loopActive && report.inputChannels >= 2) {
        print(QStringLiteral("PASS loopback tap is part of the engine aggregate"));
        return 0;
    }
    print(QStringLiteral("FAIL loopback tap not wired"));
    return 1;
}

} // namespace SelfTest
