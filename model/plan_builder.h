// The pure core of the mixer: from the strips and buses the user set, the
// devices and audio processes present and a few facts about the platform,
// the routing plan to hand to the engine controller, and the lists the views
// offer as choices. All functions are [main] (they read models).
#pragma once

#include "audio/ca/types.h"
#include "audio/routing_plan.h"

#include <QList>
#include <optional>
#include <vector>

class StripModel;
class BusModel;

// What a plan needs besides the models and lists.
struct PlanFacts {
    bool driverTapsReachable = false;
    double sampleRate = 48000;
    int64_t bufferFrames = 512;
    std::optional<QString> defaultOutputUID; // the system's default output device
    std::optional<AudioObjectID> ownProcess; // this program's audio process object
    QString ownBundleID;                     // empty when it has none
};

// A running application as the desktop names it. On PipeWire these are the
// clients that play audio: their identifier is application.id, else the
// process binary, and every one of them counts as a regular application.
struct RunningApp {
    QString bundleID;
    int32_t pid = 0;
    QString name;
};

struct PlanSources {
    const QList<StripModel*>& strips;
    const QList<BusModel*>& buses;
    const std::vector<CA::AudioDeviceInfo>& devices;
    const std::vector<CA::AudioProcessInfo>& processes;
};

// True for the product's virtual devices, the engine's own aggregates and
// the aggregates the system makes: never offered to the user.
bool isHiddenDevice(const QString& uid);

RoutingPlan makePlan(const PlanSources& sources, const PlanFacts& facts);
// The loopback strip's tap; nothing when it is off (or there is no strip 6).
std::optional<RoutingPlan::LoopTap> loopTap(const PlanSources& sources, const PlanFacts& facts);

std::vector<CA::AudioDeviceInfo> inputDevices(const std::vector<CA::AudioDeviceInfo>& devices);
std::vector<CA::AudioDeviceInfo> outputDevices(const std::vector<CA::AudioDeviceInfo>& devices);

// B matches itself and its helpers "B.something", never "Bsomething".
bool matchesBundle(const QString& candidate, const QString& bundleID);

// One entry per distinct identifier, in the order the processes list them.
std::vector<RunningApp> runningApps(const std::vector<CA::AudioProcessInfo>& processes);
// The loopback menu: one entry per application, playing ones first, then by
// name ignoring case.
std::vector<CA::AudioProcessInfo> loopApps(const std::vector<CA::AudioProcessInfo>& processes,
                                           const std::vector<RunningApp>& apps);
// "Ki", "Teljes rendszerhang", the application's name, or the last part of
// its identifier followed by " (nem fut)".
QString loopSourceName(const CA::LoopSource& source, const std::vector<RunningApp>& apps);
