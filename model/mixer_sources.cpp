// The plan and the source lists, from the model's fields and the platform's
// few facts: the default output, this program's own process and identifier.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "model/plan_builder.h"

#include <unistd.h>

namespace {

// Empty both when there is no default output and when its UID can't be read; callers can't tell
// the two apart.
std::optional<QString> defaultOutputUID() {
    const std::optional<AudioObjectID> id = CA::defaultDevice(false);
    if (!id) return std::nullopt;
    return CA::string(*id, kAudioDevicePropertyDeviceUID);
}

} // namespace

RoutingPlan MixerModel::makePlan() const {
    // The values are matched to PlanFacts by position, so they must follow its field order. The
    // default output and the own process are looked up anew for each plan.
    const PlanFacts facts{m_driverTapsReachable,
                          m_sampleRate,
                          m_bufferFrames,
                          defaultOutputUID(),
                          CA::processObject(int32_t(::getpid())),
                          m_environment.bundle.identifier()};
    // The leading :: is required: inside the class the plain name finds this member, which takes
    // no arguments.
    return ::makePlan({m_strips, m_buses, m_devices, m_audioProcesses}, facts);
}

std::optional<RoutingPlan::LoopTap> MixerModel::loopTap() const {
    // Only the own process and identifier are filled in; the other facts keep PlanFacts' initial
    // values.
    PlanFacts facts;
    facts.ownProcess = CA::processObject(int32_t(::getpid()));
    facts.ownBundleID = m_environment.bundle.identifier();
    return ::loopTap({m_strips, m_buses, m_devices, m_audioProcesses}, facts);
}

std::vector<CA::AudioDeviceInfo> MixerModel::inputDevices() const {
    return ::inputDevices(m_devices);
}

std::vector<CA::AudioDeviceInfo> MixerModel::outputDevices() const {
    return ::outputDevices(m_devices);
}

// An unknown UID gives the same empty result as no UID, so a chosen device that is unplugged looks
// like none chosen.
std::optional<CA::AudioDeviceInfo> MixerModel::device(const std::optional<QString>& uid) const {
    if (!uid) return std::nullopt;
    for (const CA::AudioDeviceInfo& d : m_devices)
        if (d.uid == *uid) return d;
    return std::nullopt;
}

std::vector<CA::AudioProcessInfo> MixerModel::loopApps() const {
    return ::loopApps(m_audioProcesses, runningApps(m_audioProcesses));
}

QString MixerModel::loopSourceName(const CA::LoopSource& source) const {
    return ::loopSourceName(source, runningApps(m_audioProcesses));
}
