// Where applications play: each application's playback goes to the default
// output, one of Korbelin's inputs or a hardware output. The loopback strip
// moves the streams it mutes itself, so those are not offered while it does.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "model/plan_builder.h"

#include <algorithm>

namespace {

// The default output has an empty uid in appTargets(), so moveApp() lets it be chosen by this word
// instead.
const QString kDefault = QStringLiteral("default");

} // namespace

// The default output comes first, then Korbelin's own inputs, then the hardware outputs. The order
// matters to moveApp(), which takes the first match.
std::vector<std::pair<QString, QString>> MixerModel::appTargets() const {
    std::vector<std::pair<QString, QString>> targets{
        {QString(), QStringLiteral("Alapértelmezett kimenet")}};
    // An input whose device is not present is left out rather than offered under its bare uid.
    for (const QString& uid : {CA::VirtualDeviceUID::input, CA::VirtualDeviceUID::aux})
        if (const std::optional<CA::AudioDeviceInfo> d = device(uid))
            targets.emplace_back(uid, d->name);
    for (const CA::AudioDeviceInfo& d : outputDevices()) targets.emplace_back(d.uid, d.name);
    return targets;
}

// An application may play through several processes, so each entry is gathered from the processes
// whose bundle matches. A non-empty `held` is both the flag that the application cannot be moved
// and the reason shown.
std::vector<MixerModel::AppOutput> MixerModel::appOutputs() const {
    const std::optional<RoutingPlan::LoopTap> tap = loopTap();
    const bool muting = tap && tap->muteOriginal;
    std::vector<AppOutput> out;
    for (const CA::AudioProcessInfo& app : loopApps()) {
        AppOutput entry{app.bundleID, app.name, app.isPlaying, {}, {}};
        // A muting tap on everything holds every application, so no process needs to be looked
        // for.
        bool held = muting && tap->global;
        for (const CA::AudioProcessInfo& p : m_audioProcesses) {
            if (!matchesBundle(p.bundleID, app.bundleID)) continue;
            // The first process with an output of its own decides what is shown; the ones after it
            // are not asked.
            if (entry.output.isEmpty())
                entry.output = CA::processOutputDevice(p.id).value_or(QString());
            if (muting && std::find(tap->processes.begin(), tap->processes.end(), p.id) !=
                              tap->processes.end())
                held = true;
        }
        // A tap can name bundles as well as process ids, so an application is also held when its
        // bundle matches, even if none of its processes is listed.
        if (muting && !tap->global)
            for (const QString& id : tap->bundleIDs) held = held || matchesBundle(app.bundleID, id);
        if (held)
            entry.held = QStringLiteral("A(z) ") + app.name +
                         QStringLiteral(" hangját a Loopback sáv veszi fel, az eredetit némítva; "
                                        "amíg így van, nem küldhető máshová.");
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<QString> MixerModel::moveApp(const QString& app, const QString& target) {
    const std::optional<CA::AudioProcessInfo> found = findApp(app.trimmed());
    if (!found)
        return QStringLiteral("Nincs ilyen hangot adó alkalmazás: ") + app +
               QStringLiteral(" (a választhatókat a korbelinctl apps sorolja fel).");
    const QString wanted = target.trimmed();
    const std::vector<std::pair<QString, QString>> targets = appTargets();
    const auto chosen = std::find_if(targets.begin(), targets.end(), [&](const auto& t) {
        // The empty uid is dealt with before the general test; otherwise an empty `target` would
        // equal it and silently choose the default output.
        if (t.first.isEmpty()) return wanted.compare(kDefault, Qt::CaseInsensitive) == 0;
        // A uid must match exactly, a name in any case. When two devices share a name the first is
        // taken, and the uid picks out the other.
        return t.first == wanted || t.second.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    if (chosen == targets.end())
        return QStringLiteral("Nincs ilyen kimenet: ") + target +
               QStringLiteral(" (default, Korbelin_Input, Korbelin_AUX vagy egy hardveres "
                              "kimenet, a Devices sorolja fel).");
    // Worked out afresh instead of read from m_appOutputs, so that the tap as it is now decides.
    for (const AppOutput& a : appOutputs())
        if (a.bundleID == found->bundleID && !a.held.isEmpty()) return a.held;
    bool moved = true;
    // The call stands before `&& moved`, so a failure on one process does not keep the rest from
    // being moved. With no matching process `moved` stays true.
    for (const CA::AudioProcessInfo& p : m_audioProcesses)
        if (matchesBundle(p.bundleID, found->bundleID))
            moved = CA::setProcessOutputDevice(p.id, chosen->first) && moved;
    if (!moved)
        return QStringLiteral("A(z) ") + found->name + QStringLiteral(" nem küldhető ide: ") +
               chosen->second + QStringLiteral("; a hangrendszer nem engedte.");
    refreshAppOutputs();
    return std::nullopt;
}

// Called after many kinds of change, so it signals only when the list really differs. The new list
// is stored before the signal, so a slot that reads it gets the new one.
void MixerModel::refreshAppOutputs() {
    std::vector<AppOutput> now = appOutputs();
    if (now == m_appOutputs) return;
    m_appOutputs = std::move(now);
    Q_EMIT appOutputsChanged();
}
