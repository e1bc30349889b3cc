/*
 * Works out from a plan's bus and strip lists which device clocks the aggregate and in what order
 * the devices are listed; orderedUIDs() starts from clockUID()'s answer, so the two agree.
 */
#include "audio/routing_plan.h"

#include "audio/ca/types.h"

namespace {

template <class T>
std::optional<QString> firstUID(const std::vector<std::optional<T>>& entries, bool realOnly) {
    for (const auto& e : entries)
        if (e && !(realOnly && CA::VirtualDeviceUID::isVirtual(e->uid))) return e->uid;
    return std::nullopt;
}

} // namespace

std::optional<QString> RoutingPlan::clockUID() const {
    if (!buses.empty() && buses.front()) return buses.front()->uid;
    // The real-only pass covers both lists before virtual devices are considered: with bus 0
    // empty, bus 1 virtual and strip 0 real, strip 0's device is the clock.
    for (bool realOnly : {true, false}) {
        if (auto uid = firstUID(buses, realOnly)) return uid;
        if (auto uid = firstUID(strips, realOnly)) return uid;
    }
    if (loop) return fallbackClockUID;
    return std::nullopt;
}

QStringList RoutingPlan::orderedUIDs() const {
    QStringList uids;
    const auto add = [&](const QString& uid) {
        if (!uids.contains(uid)) uids.append(uid);
    };
    if (auto clock = clockUID()) add(*clock);
    for (const auto& sink : buses)
        if (sink) add(sink->uid);
    for (const auto& source : strips)
        if (source) add(source->uid);
    return uids;
}
