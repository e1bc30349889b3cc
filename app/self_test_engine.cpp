// The engine self test: list the devices, start the engine on the default
// output and count its I/O callbacks for 1.5 s.
#include "app/self_test.h"
#include "app/self_test_support.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"

#include <algorithm>

namespace SelfTest {

using namespace detail;

int run(const std::optional<QString>& a2Device) {
    print(QStringLiteral("== Korbelin self test =="));
    // Every line is put together in one step: a name or UID holding "%1"
    // must come out as it is.
    for (const CA::AudioDeviceInfo& d : CA::allDevices())
        print(QStringLiteral("  ") + d.name.leftJustified(40) + QStringLiteral(" in:") +
              QString::number(d.inputChannels).leftJustified(2) + QStringLiteral(" out:") +
              QString::number(d.outputChannels).leftJustified(2) + QStringLiteral("  ") + d.uid);

    QStringList uids = CA::VirtualDeviceUID::all();
    // Sorted so that the line does not depend on the order all() gives; a dash marks a UID with no
    // device behind it at the moment.
    std::sort(uids.begin(), uids.end());
    QStringList found;
    for (const QString& uid : uids)
        found << uid + QLatin1Char('=') +
                     (CA::deviceID(uid) ? QStringLiteral("ok") : QStringLiteral("–"));
    print(QStringLiteral("Korbelin devices: ") + found.join(QLatin1Char(' ')));

    const auto output = defaultOutputUID();
    if (!output) return 1;

    EngineController controller;
    // Set before the start, so whatever reaches the outputs during the test is turned far down
    // from the first callback on.
    for (uint32_t bus = 0; bus < KR_BUSES; ++bus) kr_bus_set_gain_db(controller.engine(), bus, -60);
    RoutingPlan plan = basicPlan(*output);
    // Bus 3 gets the feed device only when it exists; otherwise it stays without a sink and the
    // test still runs.
    if (CA::deviceID(CA::VirtualDeviceUID::b1Feed))
        plan.buses[3] = RoutingPlan::Sink{CA::VirtualDeviceUID::b1Feed, 0};
    if (a2Device) plan.buses[1] = RoutingPlan::Sink{*a2Device, 0};

    // startEngine() has already printed the FAIL line when it gives nothing.
    const auto started = startEngine(controller, plan, true);
    if (!started) return 1;
    const EngineReport& report = *started;
    print(QStringLiteral("engine started: ") + QString::number(qint64(report.sampleRate)) +
          QStringLiteral(" Hz, buffer ") + QString::number(report.bufferFrames) +
          QStringLiteral(", devices: ") + quotedList(report.connected) + QStringLiteral(", in ") +
          QString::number(report.inputChannels) + QStringLiteral(" out ") +
          QString::number(report.outputChannels));

    // The same 1.5 s goes into the expected count below; change both together.
    spin(1.5, 0.05);
    const uint64_t count = kr_callback_count(controller.engine());
    const uint32_t frames = kr_last_frame_count(controller.engine());
    controller.stop();
    print(QStringLiteral("callbacks: ") + QString::number(count) +
          QStringLiteral(", frames/callback: ") + QString::number(frames) +
          QStringLiteral(", cpu: ") +
          QString::number(double(kr_cpu_load(controller.engine())) * 100, 'f', 2) +
          QLatin1Char('%'));

    // At 48000 Hz with 512 frames, 48000 * 1.5 / 512 is 140.6, shown as 140, and more than 84.4
    // callbacks must have come. The wide margin allows for a slow start. With no callback frames
    // is 0, and the 1 in its place avoids a division by zero. Whatever the buffer size, at least
    // 11 callbacks are required.
    const double expected = report.sampleRate * 1.5 / double(frames == 0 ? 1 : frames);
    const auto shown = QString::number(qint64(expected));
    if (double(count) > 0.6 * expected && count >= 11) {
        print(QStringLiteral("PASS engine runs (expected ≈") + shown +
              QStringLiteral(" callbacks)"));
        return 0;
    }
    print(QStringLiteral("FAIL too few callbacks (expected ≈") + shown + QLatin1Char(')'));
    return 1;
}

} // namespace SelfTest
