/*
 * Carries the steps a self test goes through around its own checks: find the default output, build
 * a plan on it, start the engine, let time pass and print. The steps that can fail print their
 * FAIL line themselves and return nothing, so a caller only has to return 1 and must not report
 * again.
 */
#include "app/self_test_support.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "audio/run_loop.h"

#include <cstdio>

namespace SelfTest::detail {

void print(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void spin(double seconds, double slice) {
    // The condition never holds, so the wait lasts the full time while events are still handled.
    RunLoop::waitUntil(seconds, slice, [] { return false; });
}

std::optional<QString> defaultOutputUID() {
    const auto device = CA::defaultDevice(false);
    std::optional<QString> uid;
    // Device 0 stands for no device; it and an empty UID both end in the same failure.
    if (device && *device != 0) uid = CA::string(*device, kAudioDevicePropertyDeviceUID);
    if (!uid || uid->isEmpty()) {
        print(QStringLiteral("FAIL no default output"));
        return std::nullopt;
    }
    return uid;
}

RoutingPlan basicPlan(const QString& outputUID) {
    RoutingPlan plan;
    plan.strips.assign(7, std::nullopt);
    plan.buses.assign(5, std::nullopt);
    plan.buses[0] = RoutingPlan::Sink{outputUID, 0};
    plan.sampleRate = 48000;
    plan.bufferFrames = 512;
    return plan;
}

std::optional<EngineReport> startEngine(EngineController& controller, const RoutingPlan& plan,
                                        bool startIO) {
    try {
        return controller.start(plan, startIO);
    } catch (const CA::AudioError& error) {
        print(QStringLiteral("FAIL ") + error.description());
        // The start may have thrown halfway, so whatever it had set up is taken down here.
        controller.stop();
        return std::nullopt;
    }
}

QString quotedList(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items) quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace SelfTest::detail
