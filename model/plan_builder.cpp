/*
 * Turns the models' settings and the lists of devices and processes into a routing plan, and
 * filters those lists into the choices a view can offer. makePlan fills the strips and buses by
 * index, then takes the loopback tap from loopTap and adds a fallback clock when there is one. One
 * identifier rule, matchesBundle, joins helper processes to their application both in the tap and
 * in the loopback menu. No function keeps state between calls.
 */
#include "model/plan_builder.h"

#include "engine/kr_engine.h"
#include "model/bus_model.h"
#include "model/strip_model.h"

#include <QSet>
#include <algorithm>

// The dot belongs to the compared prefix, so for "org.app" the candidate "org.app.helper" matches
// and "org.apple" does not. Letter case counts.
bool matchesBundle(const QString& candidate, const QString& bundleID) {
    return candidate == bundleID || candidate.startsWith(bundleID + QLatin1Char('.'));
}

namespace {

// Keeps the order of devices. One with both input and output channels passes for either direction,
// so it can stand in both lists.
std::vector<CA::AudioDeviceInfo> offered(const std::vector<CA::AudioDeviceInfo>& devices,
                                         bool input) {
    std::vector<CA::AudioDeviceInfo> out;
    for (const CA::AudioDeviceInfo& d : devices)
        if ((input ? d.inputChannels : d.outputChannels) > 0 && !isHiddenDevice(d.uid))
            out.push_back(d);
    return out;
}

} // namespace

// Compares only the start of the UID, so whatever follows one of these stems is hidden as well.
bool isHiddenDevice(const QString& uid) {
    return uid.startsWith(CA::VirtualDeviceUID::prefix) ||
           uid.startsWith(QLatin1String("hu.korbelin.engine")) ||
           uid.startsWith(QLatin1String("CADefaultDeviceAggregate"));
}

RoutingPlan makePlan(const PlanSources& sources, const PlanFacts& facts) {
    RoutingPlan plan;
    // Both vectors get their full size before any slot is written by index. A slot that nothing
    // below assigns keeps its default value.
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.sampleRate = facts.sampleRate;
    plan.bufferFrames = facts.bufferFrames;

    QSet<QString> available;
    for (const CA::AudioDeviceInfo& d : sources.devices) available.insert(d.uid);

    for (const StripModel* strip : sources.strips) {
        // The order matters: the UID is dereferenced only after it is known to be set. A strip
        // whose device is absent leaves its slot unassigned while the model keeps the user's
        // choice, so the plan fills in again once the device is listed.
        if (strip->kind() != StripModel::Kind::hardware || !strip->deviceUID() ||
            !available.contains(*strip->deviceUID()) || strip->index() >= KR_STRIPS)
            continue;
        plan.strips[size_t(strip->index())] =
            RoutingPlan::Source{*strip->deviceUID(), strip->channelLeft(), strip->channelRight()};
    }
    // The virtual inputs are strips 3 and 4, and B1 and B2 are buses 3 and 4. Their wiring is
    // fixed and does not come from the models.
    if (facts.driverTapsReachable) {
        using namespace CA::VirtualDeviceUID;
        plan.strips[3] = RoutingPlan::Source{inputTap, 0, 1};
        plan.strips[4] = RoutingPlan::Source{auxTap, 0, 1};
        plan.buses[3] = RoutingPlan::Sink{b1Feed, 0};
        plan.buses[4] = RoutingPlan::Sink{b2Feed, 0};
    }
    for (const BusModel* bus : sources.buses) {
        // Buses above index 2 were handled with the driver's taps; skipping them here keeps a
        // device set in their model from replacing the feed.
        if (bus->index() > 2 || !bus->deviceUID() || !available.contains(*bus->deviceUID()))
            continue;
        plan.buses[size_t(bus->index())] = RoutingPlan::Sink{*bus->deviceUID(), bus->channelLeft()};
    }

    plan.loop = loopTap(sources, facts);
    if (plan.loop) {
        // A virtual default output is not taken as the clock; the first output device that is not
        // hidden serves instead. With no such device the field stays as it was.
        if (facts.defaultOutputUID && !CA::VirtualDeviceUID::isVirtual(*facts.defaultOutputUID)) {
            plan.fallbackClockUID = facts.defaultOutputUID;
        } else {
            const auto outputs = outputDevices(sources.devices);
            if (!outputs.empty()) plan.fallbackClockUID = outputs.front().uid;
        }
    }
    return plan;
}

std::optional<RoutingPlan::LoopTap> loopTap(const PlanSources& sources, const PlanFacts& facts) {
    // Found by the strip's own index, not by its position in the list.
    const auto loop = std::find_if(sources.strips.begin(), sources.strips.end(),
                                   [](const StripModel* s) { return s->index() == KR_LOOP_STRIP; });
    if (loop == sources.strips.end()) return std::nullopt;
    const CA::LoopSource source = (*loop)->loopSource();
    RoutingPlan::LoopTap tap;
    tap.muteOriginal = (*loop)->muteOriginal();
    switch (source.kind()) {
    case CA::LoopSource::Kind::off:
        return std::nullopt;
    case CA::LoopSource::Kind::system:
        // A global tap leaves out the listed processes: never capture ourselves.
        tap.global = true;
        // In a global tap these lists name what is left out; in an application's tap the same
        // fields name what is captured.
        if (facts.ownProcess) tap.processes.push_back(*facts.ownProcess);
        if (!facts.ownBundleID.isEmpty()) tap.bundleIDs << facts.ownBundleID;
        return tap;
    case CA::LoopSource::Kind::app:
        break;
    }
    // The backend names the application in the tap and follows its streams,
    // so the tap exists even while no process of it plays.
    tap.global = false;
    // Seeded with the chosen identifier, so the list is never empty. For "org.app" with a running
    // "org.app.helper" it ends as both names, each once.
    QStringList ids{source.bundleID()};
    for (const CA::AudioProcessInfo& p : sources.processes) {
        if (!matchesBundle(p.bundleID, source.bundleID())) continue;
        tap.processes.push_back(p.id);
        if (!ids.contains(p.bundleID)) ids << p.bundleID;
    }
    // Sorted so that the same set of processes gives the same tap in whatever order they were
    // reported; otherwise a mere reordering could make two plans look different.
    std::sort(tap.processes.begin(), tap.processes.end());
    ids.sort();
    tap.bundleIDs = ids;
    return tap;
}

std::vector<CA::AudioDeviceInfo> inputDevices(const std::vector<CA::AudioDeviceInfo>& devices) {
    return offered(devices, true);
}

std::vector<CA::AudioDeviceInfo> outputDevices(const std::vector<CA::AudioDeviceInfo>& devices) {
    return offered(devices, false);
}

std::vector<RunningApp> runningApps(const std::vector<CA::AudioProcessInfo>& processes) {
    std::vector<RunningApp> apps;
    for (const CA::AudioProcessInfo& p : processes) {
        // The first process with an identifier supplies the pid and name; later ones with the same
        // identifier are ignored.
        const bool known = std::any_of(apps.begin(), apps.end(), [&](const RunningApp& a) {
            return a.bundleID == p.bundleID;
        });
        if (!known) apps.push_back({p.bundleID, p.pid, p.name});
    }
    return apps;
}

std::vector<CA::AudioProcessInfo> loopApps(const std::vector<CA::AudioProcessInfo>& processes,
                                           const std::vector<RunningApp>& apps) {
    std::vector<CA::AudioProcessInfo> out;
    for (const CA::AudioProcessInfo& p : processes) {
        // The first application that matches wins, and a process belonging to none of them is left
        // out of the menu.
        const auto app = std::find_if(apps.begin(), apps.end(), [&](const RunningApp& a) {
            return matchesBundle(p.bundleID, a.bundleID);
        });
        if (app == apps.end()) continue;
        // Looks for the application's identifier, not the process's, because entries are stored
        // under the former. A silent "org.app" and a playing "org.app.helper" thus become one
        // entry marked as playing.
        const auto merged = std::find_if(
            out.begin(), out.end(), [&](const auto& e) { return e.bundleID == app->bundleID; });
        if (merged != out.end()) {
            merged->isPlaying = merged->isPlaying || p.isPlaying;
            continue;
        }
        // The id is that of the first matching process, while pid, identifier and name come from
        // the application.
        out.push_back({p.id, app->pid, app->bundleID,
                       app->name.isEmpty() ? app->bundleID : app->name, p.isPlaying});
    }
    // Stable, so entries with equal state and name keep the order of the processes.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.isPlaying != b.isPlaying) return a.isPlaying;
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

QString loopSourceName(const CA::LoopSource& source, const std::vector<RunningApp>& apps) {
    switch (source.kind()) {
    case CA::LoopSource::Kind::off:
        return QStringLiteral("Ki");
    case CA::LoopSource::Kind::system:
        return QStringLiteral("Teljes rendszerhang");
    case CA::LoopSource::Kind::app:
        break;
    }
    const QString& id = source.bundleID();
    for (const RunningApp& a : apps)
        if (a.bundleID == id) return a.name.isEmpty() ? id : a.name;
    // Reached when no application has exactly this identifier: "org.example.player" becomes
    // "player (nem fut)". An identifier with no part between dots is shown whole.
    const QStringList parts = id.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return (parts.isEmpty() ? id : parts.last()) + QStringLiteral(" (nem fut)");
}
