/*
 * Builds an aggregate device from a plan, works out where each device's channels landed in it, and
 * starts the I/O procedure that feeds the engine. start() first offers the plan to retuneInPlace()
 * and reshapeInPlace(), which change the running aggregate; when both decline, it tears down and
 * rebuilds. The planned route goes from found devices to a Layout of channel ranges, then to Maps,
 * and from there to the engine and the denoise stage. Since waits can let another start or stop
 * run in the middle, each call carries a number from m_calls and checks superseded() after such
 * steps. m_outcome holds the latest result, which overtaken calls repeat and the in-place paths
 * compare against.
 */
#include "audio/engine_controller.h"

#include "audio/ca/catalogue.h"
#include "audio/hal/system.h"
#include "audio/run_loop.h"

#include <QDebug>
#include <QUuid>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const char* const kEngineAllocationFailed = "Nem sikerült lefoglalni a keverőmotort";
const QString kNoDevice = QStringLiteral(
    "Nincs elérhető hangeszköz – válassz ki legalább egy kimenetet (A1) vagy bemenetet.");
const QString kAggregateFailed =
    QStringLiteral("Nem sikerült létrehozni a belső aggregált eszközt");
const QString kIOProcFailed = QStringLiteral("Nem sikerült regisztrálni a hangfeldolgozót");
const QString kStartFailed = QStringLiteral("Nem sikerült elindítani a hangmotort");
// Ends in a space because createTap() appends the status code to it.
const QString kTapFailed = QStringLiteral("Loopback (rendszerhang) ");
const QString kTapNotInAggregate = QStringLiteral("Loopback (nem jelent meg az aggregátumban)");
const QString kStoppedDuringStart =
    QStringLiteral("A hangmotor indítása közben leállítás érkezett");

// Times are in seconds. A rebuild can use up the sub-device, rate and tap waits one after another,
// 2.0 + 1.5 + 1.0 = 4.5, so raising one also lengthens the longest start.
constexpr double kWaitSlice = 0.02;
constexpr double kSubDeviceWait = 2.0;
constexpr double kRateWait = 1.5;
constexpr double kTapWait = 1.0;
// In hertz, as rates are doubles that may read back slightly off: 47999.6 counts as 48000, while
// 44100 does not.
constexpr double kRateTolerance = 0.5;

QString newUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QVariantMap entry(const QString& uid, bool drift) {
    return {{QLatin1String(kAudioSubDeviceUIDKey), uid},
            {QLatin1String(kAudioSubDeviceDriftCompensationKey), drift ? 1 : 0}};
}

// A failed read gives 0, which is far from a real rate, so the loops that wait for a rate take it
// as not reached yet and keep polling.
double rateOrZero(AudioObjectID device) {
    const auto r = hal::system().nominalSampleRate(device);
    return r.ok() ? r.value : 0.0;
}

} // namespace

EngineController::Superseded::Superseded() : CA::AudioError(kStoppedDuringStart, 0) {}

// The stage gets the engine's raw pointer as client data for kr_ioproc, so the engine has to exist
// first and must stay alive for as long as cycles run.
EngineController::EngineController() : m_engine(kr_engine_create()) {
    if (!m_engine) qFatal("%s", kEngineAllocationFailed);
    m_denoise = std::make_unique<denoise::DenoiseStage>(kr_ioproc, m_engine);
}

// stop() has to come first: until the procedure is gone, the I/O thread may still be inside the
// engine.
EngineController::~EngineController() {
    stop();
    kr_engine_destroy(m_engine);
}

// Raising m_calls is what overtakes a start that is still waiting further up the stack. The empty
// outcome then makes that start end with Superseded. It is not written if a newer call ran during
// the teardown, because that call has already stored its own result.
void EngineController::stop() {
    const uint64_t call = ++m_calls;
    teardown(call);
    if (!superseded(call)) m_outcome = std::monostate{};
}

// The controller's parts are taken out before anything is destroyed, so a
// call arriving during a destroy finds a stopped controller.
//
// A rebuild keeps the stopped aggregate until the next one runs: what
// only it joined to the graph's driver (an application playing into a
// virtual input) then never changes driver. PipeWire 0.3.65 can leave such
// a player silent after it moves to another driver and back.
void EngineController::teardown(uint64_t call, Keep keep) {
    hal::System& sys = hal::system();
    Built built{std::exchange(m_aggregate, 0), std::exchange(m_tap, 0)};
    const std::optional<AudioDeviceIOProcID> proc = std::exchange(m_procID, std::nullopt);
    m_isRunning = false;
    m_runningPlan.reset();
    // The procedure is stopped and unregistered before the maps are reset below, since the I/O
    // thread reads them while it runs.
    if (proc && built.aggregate != 0) {
        sys.deviceStop(built.aggregate, *proc);
        sys.destroyIOProcID(built.aggregate, *proc);
    }
    if (!superseded(call)) resetMaps();
    // The exchange swaps the two roles: with 50 running and 40 retiring, 50 becomes the retiring
    // one and 40 is left in `built` to be destroyed. With no running aggregate, m_retiring stays
    // as it is. The tap is not kept in either case; it goes with `built`.
    if (keep == Keep::aggregate && built.aggregate != 0)
        built.aggregate = std::exchange(m_retiring, built.aggregate); // an older one goes now
    destroy(built);
    if (keep == Keep::nothing) destroyRetiring();
}

// The member is cleared before the destroy call, so a call that arrives during it cannot destroy
// the same aggregate again.
void EngineController::destroyRetiring() {
    destroy({std::exchange(m_retiring, 0), 0});
}

// An id of 0 means there is nothing to destroy, so a default Built is a no-op. The aggregate goes
// before the tap, because its description may list that tap.
void EngineController::destroy(const Built& built) {
    hal::System& sys = hal::system();
    if (built.aggregate != 0) sys.destroyAggregateDevice(built.aggregate);
    if (built.tap != 0) sys.destroyProcessTap(built.tap);
}

void EngineController::resetMaps() {
    for (uint32_t s = 0; s < KR_STRIPS; ++s) kr_strip_set_channels(m_engine, s, -1, -1);
    for (uint32_t b = 0; b < KR_BUSES; ++b) kr_bus_set_channels(m_engine, b, -1, -1);
}

// Destroys what was not handed over, then tears down what was, the retiring aggregate included.
// Either step may let a newer call in, hence the check after each; the error is recorded and
// thrown only if this call is still the newest. Otherwise `built` is already gone, so endAsNewer()
// gets an empty one. It returns a report only so that callers can write `return fail(...)`.
EngineReport EngineController::fail(uint64_t call, const Built& built,
                                    const CA::AudioError& error) {
    destroy(built);
    if (!superseded(call)) teardown(call);
    if (superseded(call)) return endAsNewer({});
    m_outcome = error;
    throw error;
}

// The newer call ran nested inside one of this call's waits, so it has finished and m_outcome
// holds its result. The outcome is read after the destroy, which may itself let yet another call
// finish.
EngineReport EngineController::endAsNewer(const Built& built) {
    destroy(built);
    if (const auto* report = std::get_if<EngineReport>(&m_outcome)) return *report;
    if (const auto* error = std::get_if<CA::AudioError>(&m_outcome)) throw *error;
    throw Superseded();
}

// Call this only while the call is still the newest. The stored report is also the baseline that
// later in-place changes check the aggregate against.
EngineReport EngineController::succeed(const EngineReport& report) {
    m_outcome = report;
    return report;
}

QString EngineController::createTap(const RoutingPlan::LoopTap& loop, Built& built,
                                    uint32_t& channels, QStringList& missing) {
    hal::System& sys = hal::system();
    hal::TapDescription d;
    // In Core Audio's tap description, an exclusive tap captures everything except the listed
    // processes, so the same list means "leave out" for a global loop and "capture" otherwise.
    d.exclusive = loop.global;
    d.processes = loop.processes;
    if (sys.supportsTapBundleIDs() && !loop.bundleIDs.isEmpty()) {
        d.bundleIDs = loop.bundleIDs;
        d.processRestoreEnabled = true;
    }
    d.uuid = newUUID();
    d.name = QStringLiteral("Korbelin Loopback");
    d.isPrivate = true;
    d.muteBehavior = loop.muteOriginal ? 1 : 0;
    const auto created = sys.createProcessTap(d);
    // A tap that cannot be made does not fail the start: the reason goes to `missing`, and the
    // zero channels and empty UUID make the caller build without one. The non-empty list also
    // keeps the next start off the in-place paths, so the tap is tried again.
    if (!created.ok() || created.value == kAudioObjectUnknown) {
        missing.append(kTapFailed + CA::fourCC(created.status));
        channels = 0;
        return {};
    }
    built.tap = created.value;
    const auto format = sys.tapChannelCount(built.tap);
    // An unreadable or zero count is taken as stereo, so the later search for the tap's inputs
    // still has a width to look for.
    channels = format.ok() && format.value > 0 ? format.value : 2;
    return d.uuid;
}

QVariantMap EngineController::describeAggregate(const std::vector<Found>& found,
                                                const QString& clockUID, const QString& uid,
                                                const QString& tapUUID) {
    QVariantList subDevices;
    // Every device but the clock gets drift compensation, since the others run on clocks of their
    // own and have to follow it. The list keeps the order of `found`.
    for (const Found& f : found) subDevices.append(entry(f.uid, f.uid != clockUID));
    QVariantMap d{
        {QLatin1String(kAudioAggregateDeviceNameKey), QStringLiteral("Korbelin Engine")},
        {QLatin1String(kAudioAggregateDeviceUIDKey), uid},
        {QLatin1String(kAudioAggregateDeviceIsPrivateKey), 1},
        {QLatin1String(kAudioAggregateDeviceIsStackedKey), 0},
        {QLatin1String(kAudioAggregateDeviceSubDeviceListKey), subDevices},
        {QLatin1String(kAudioAggregateDeviceMainSubDeviceKey), clockUID},
    };
    if (!tapUUID.isEmpty()) {
        d.insert(QLatin1String(kAudioAggregateDeviceTapListKey),
                 QVariantList{entry(tapUUID, true)});
        d.insert(QLatin1String(kAudioAggregateDeviceTapAutoStartKey), 1);
    }
    return d;
}

OSStatus EngineController::createAggregate(const std::vector<Found>& found, const QString& clockUID,
                                           const QString& tapUUID, Built& built) {
    // Each aggregate gets a fresh UID, because during a rebuild the retiring one still exists
    // beside it.
    const QVariantMap d =
        describeAggregate(found, clockUID, QStringLiteral("hu.korbelin.engine.") + newUUID(),
                          built.tap != 0 ? tapUUID : QString());
    const auto created = hal::system().createAggregateDevice(d);
    // Success is judged by built.aggregate, not by the status: an OK status with an unknown id
    // leaves it 0, and start() treats that as a failure. The returned status serves the error
    // message.
    if (created.ok() && created.value != kAudioObjectUnknown) built.aggregate = created.value;
    return created.status;
}

EngineController::Layout EngineController::readLayout(const RoutingPlan& plan,
                                                      AudioObjectID aggregate) {
    return deviceLayout(
        plan, aggregate,
        CA::objectList(aggregate, kAudioAggregateDevicePropertyActiveSubDeviceList));
}

// Computes each device's first channel as a running sum, so subDevices must be in the aggregate's
// order. Devices with 2 in/2 out, 1 in/0 out and 0 in/2 out get input offsets 0, 2, 3 and output
// offsets 0, 2, 2, with totals of 3 and 4. The list may also be a planned one, which lets
// reshapeInPlace() work out a layout before the aggregate has it.
EngineController::Layout
EngineController::deviceLayout(const RoutingPlan& plan, AudioObjectID aggregate,
                               const std::vector<AudioObjectID>& subDevices) {
    hal::System& sys = hal::system();
    Layout layout;
    EngineReport& report = layout.report;
    const auto rate = sys.nominalSampleRate(aggregate);
    const auto frames = sys.bufferFrameSize(aggregate);
    // If the aggregate cannot be read, the report falls back to the planned rate and size.
    report.sampleRate = rate.ok() ? rate.value : plan.sampleRate;
    report.bufferFrames = frames.ok() ? int64_t(frames.value) : plan.bufferFrames;
    report.realtime = sys.realtimeIOThread();

    int& in = layout.subDeviceInputs;
    int& out = layout.subDeviceOutputs;
    for (AudioObjectID sub : subDevices) {
        const auto uid = CA::string(sub, kAudioDevicePropertyDeviceUID);
        if (!uid) continue;
        const int i = CA::channelCount(sub, true);
        const int o = CA::channelCount(sub, false);
        layout.inputs.insert(*uid, {in, i});
        layout.outputs.insert(*uid, {out, o});
        in += i;
        out += o;
        report.connected.append(CA::string(sub, kAudioObjectPropertyName).value_or(*uid));
    }
    return layout;
}

// The tap's channels are the aggregate's last inputs. They count as found
// only when the aggregate has them beyond the sub-devices' own inputs;
// otherwise the last inputs would be some device's channels.
void EngineController::placeTap(Layout& layout, AudioObjectID aggregate, bool hasTap, int t) {
    EngineReport& report = layout.report;
    const int in = layout.subDeviceInputs;
    const int out = layout.subDeviceOutputs;
    const int aggIn = CA::channelCount(aggregate, true);
    const int aggOut = CA::channelCount(aggregate, false);
    int tapOffset = -1;
    // With 2 device inputs and a 2-channel tap, 4 aggregate inputs put the tap at 2. With 3 inputs
    // it counts as missing. With 5 it is placed at 3, counted from the end, and the difference is
    // logged.
    if (hasTap && aggIn >= in + t) {
        tapOffset = aggIn - t;
        if (tapOffset != in)
            qInfo().noquote() << QStringLiteral(
                                     "Korbelin: tap offset %1 differs from sub-device inputs %2")
                                     .arg(tapOffset)
                                     .arg(in);
    } else if (hasTap) {
        report.missing.append(kTapNotInAggregate);
    }
    // A mismatch is logged and nothing more; the maps are still written from the computed offsets.
    if (aggIn != in + (tapOffset >= 0 ? t : 0) || aggOut != out)
        qInfo().noquote()
            << QStringLiteral("Korbelin: channel layout mismatch (aggregate in %1 out %2, computed "
                              "in %3 out %4)")
                   .arg(aggIn)
                   .arg(aggOut)
                   .arg(in)
                   .arg(out);
    layout.tapChannels = t;
    report.inputChannels = aggIn;
    report.outputChannels = aggOut;
    report.loopActive = tapOffset >= 0;
    report.loopChannelOffset = tapOffset;
}

EngineController::Maps EngineController::maps(const RoutingPlan& plan, const Layout& layout) {
    Maps m;
    for (uint32_t s = 0; s < KR_STRIPS; ++s) {
        // Strips beyond the end of the plan count as unassigned. The buses below are treated the
        // same way.
        const auto& source = s < plan.strips.size() ? plan.strips[s] : std::nullopt;
        ChannelPair p = stripChannels(source, layout.inputs);
        // An active tap replaces whatever source the plan gave this strip.
        if (s == KR_LOOP_STRIP && layout.report.loopActive)
            p = loopChannels(layout.report.loopChannelOffset, layout.tapChannels);
        m.engine.strips[s][0] = p.left;
        m.engine.strips[s][1] = p.right;
        if (s < m.hardware.size()) m.hardware[s] = {p.left, p.right};
    }
    // Clamped before the cast, as a negative sum would turn into a huge unsigned count.
    m.denoiseInputs = uint32_t(std::max(0, layout.subDeviceInputs + layout.tapChannels));
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        const auto& sink = b < plan.buses.size() ? plan.buses[b] : std::nullopt;
        const ChannelPair p = busChannels(sink, layout.outputs);
        m.engine.buses[b][0] = p.left;
        m.engine.buses[b][1] = p.right;
    }
    return m;
}

// Call this only while no I/O procedure is registered, because the maps are written one strip and
// one bus at a time and a running cycle could see half of them.
void EngineController::writeMaps(const RoutingPlan& plan, Layout& layout) {
    const Maps m = maps(plan, layout);
    for (uint32_t s = 0; s < KR_STRIPS; ++s)
        kr_strip_set_channels(m_engine, s, m.engine.strips[s][0], m.engine.strips[s][1]);
    m_denoise->prepare(layout.report.sampleRate, m.denoiseInputs, m.hardware);
    // Read after prepare(), which sets the block length for this rate: 10 ms is 480 frames at
    // 48000 Hz. All strips are prepared at the same rate, so strip 0 stands for them.
    layout.report.denoiseLatencyFrames = m_denoise->latencyFrames(0);
    for (uint32_t b = 0; b < KR_BUSES; ++b)
        kr_bus_set_channels(m_engine, b, m.engine.buses[b][0], m.engine.buses[b][1]);
    kr_set_sample_rate(m_engine, layout.report.sampleRate);
}

// Every step that may run the event loop is followed by a check for a newer
// call; before the hand-over, what this call built lives only in `built`.
// Only when nothing else a rebuild would look at can differ: the same plan
// but for the size and the rate, every planned device present and every
// sub-device still in the aggregate with the channels the maps were
// written for. A graph that refuses the rate goes on at its own, as it does
// for a rebuild; one that grants it switches under the running procedure,
// which then pauses only while the noise suppressors get ready for it.
std::optional<EngineReport> EngineController::retuneInPlace(uint64_t call,
                                                            const RoutingPlan& plan) {
    hal::System& sys = hal::system();
    const auto* last = std::get_if<EngineReport>(&m_outcome);
    // A last report with missing entries forces a rebuild, which looks for those devices and the
    // tap again.
    if (!m_isRunning || !m_runningPlan || !m_procID || !last || !last->missing.isEmpty())
        return std::nullopt;
    const bool resize = plan.bufferFrames != m_runningPlan->bufferFrames;
    const bool retime = plan.sampleRate != m_runningPlan->sampleRate;
    // If neither value changed there is nothing to retune. reshapeInPlace() declines an identical
    // plan too, so starting the same plan twice does a full rebuild.
    if ((!resize && !retime) || (resize && !sys.resizesRunningBuffers()) ||
        (retime && !sys.retimesRunningAggregates()))
        return std::nullopt;
    // Copies the running plan, puts in the two values that may change and compares the whole, so
    // another difference that the plan's comparison sees leads to a rebuild.
    RoutingPlan tuned = *m_runningPlan;
    tuned.bufferFrames = plan.bufferFrames;
    tuned.sampleRate = plan.sampleRate;
    if (!(tuned == plan)) return std::nullopt;
    for (const QString& uid : plan.orderedUIDs())
        if (!CA::deviceID(uid)) return std::nullopt;
    const Layout now = readLayout(plan, m_aggregate);
    if (now.report.connected != last->connected ||
        CA::channelCount(m_aggregate, true) != last->inputChannels ||
        CA::channelCount(m_aggregate, false) != last->outputChannels)
        return std::nullopt;

    EngineReport report = *last; // the waits below may replace the outcome
    if (retime) {
        sys.setNominalSampleRate(m_aggregate, plan.sampleRate);
        if (superseded(call)) return endAsNewer({});
        // Running out of time is not an error here; the rate actually reached is read back below.
        RunLoop::waitUntil(kRateWait, kWaitSlice, [&] {
            return std::fabs(rateOrZero(m_aggregate) - plan.sampleRate) < kRateTolerance;
        });
        if (superseded(call)) return endAsNewer({});
        const double rate = readLayout(plan, m_aggregate).report.sampleRate;
        // Compared with the rate last reported, not the one asked for. If 44100 is refused and the
        // graph stays at 48000, the difference is 0 and the procedure runs on without a pause.
        if (std::fabs(rate - report.sampleRate) > kRateTolerance) {
            const AudioDeviceIOProcID proc = *m_procID;
            // retime() may run only while no procedure does, so the device is stopped around it.
            // The procedure stays registered and the maps stay valid, as the channels have not
            // moved.
            sys.deviceStop(m_aggregate, proc);
            m_denoise->retime(rate);
            kr_set_sample_rate(m_engine, rate);
            const OSStatus started = sys.deviceStart(m_aggregate, proc);
            if (superseded(call)) return endAsNewer({});
            if (started != kAudioHardwareNoError)
                return fail(call, {}, CA::AudioError(kStartFailed, started));
            report.sampleRate = rate;
            report.denoiseLatencyFrames = m_denoise->latencyFrames(0);
        }
    }
    // Also after a new rate alone: the size is frames at the rate the graph runs at.
    const int64_t frames =
        std::clamp<int64_t>(plan.bufferFrames, 0, std::numeric_limits<uint32_t>::max());
    sys.setBufferFrameSize(m_aggregate, uint32_t(frames));
    if (superseded(call)) return endAsNewer({});
    // Read back because the system may grant another size than the one asked for.
    report.bufferFrames = readLayout(plan, m_aggregate).report.bufferFrames;
    // Keeps the plan as asked, not the granted values, because the next plan is compared with this
    // one.
    m_runningPlan = plan;
    return succeed(report);
}

// What the reshape's report says is read back from the reshaped aggregate
// as a rebuild reads it; a reshape that does not give the layout the maps
// were staged for falls back to a rebuild.
std::optional<EngineReport> EngineController::reshapeInPlace(uint64_t call,
                                                             const RoutingPlan& plan) {
    hal::System& sys = hal::system();
    const auto* last = std::get_if<EngineReport>(&m_outcome);
    const bool tapped = m_tap != 0;
    // The clock, rate and size must be unchanged, and the tap must exist exactly when the running
    // plan has a loop and must have been found in the aggregate. Anything else goes to a rebuild.
    if (!sys.reshapesRunningAggregates() || !m_isRunning || !m_runningPlan || !last ||
        !last->missing.isEmpty() || tapped != m_runningPlan->loop.has_value() ||
        (tapped && !last->loopActive) || plan == *m_runningPlan ||
        plan.sampleRate != m_runningPlan->sampleRate ||
        plan.bufferFrames != m_runningPlan->bufferFrames ||
        plan.clockUID() != m_runningPlan->clockUID())
        return std::nullopt;
    std::vector<Found> found;
    std::vector<AudioObjectID> ids;
    for (const QString& uid : plan.orderedUIDs()) {
        const auto id = CA::deviceID(uid);
        if (!id) return std::nullopt;
        found.push_back({uid, *id});
        ids.push_back(*id);
    }
    // A map published earlier but not yet taken by the I/O thread must not be followed by another,
    // so the change is left to a rebuild.
    if (found.empty() || !kr_engine_channels_taken(m_engine)) return std::nullopt;

    // The same tap carries over; another one is made first and the running
    // one goes once the switch is made. Either has its place after the
    // devices' inputs.
    const bool sameTap = plan.loop == m_runningPlan->loop;
    Built made;
    // Returning no report sends start() on to the rebuild. Only a newly made tap can be in `made`,
    // so the running aggregate is not touched here.
    const auto giveUp = [&] {
        destroy(made);
        return std::nullopt;
    };
    QString tapUUID = sameTap ? m_tapUUID : QString();
    // The tap holds the last inputs, so its width is what follows its offset: 6 inputs with the
    // tap at 4 give 2 channels.
    uint32_t tapChannels =
        sameTap && tapped ? uint32_t(last->inputChannels - last->loopChannelOffset) : 0;
    if (!sameTap && plan.loop) {
        QStringList missing;
        tapUUID = createTap(*plan.loop, made, tapChannels, missing);
        if (superseded(call)) return endAsNewer(made);
        if (!missing.isEmpty()) return giveUp(); // the rebuild says so
    }
    // This layout is a forecast from the planned devices, since the maps must be ready before the
    // aggregate changes. It is checked against the real one after the reshape.
    Layout staged = deviceLayout(plan, m_aggregate, ids);
    if (plan.loop) {
        staged.tapChannels = int(tapChannels);
        staged.report.loopActive = true;
        staged.report.loopChannelOffset = staged.subDeviceInputs;
    }
    staged.report.inputChannels = staged.subDeviceInputs + staged.tapChannels;
    staged.report.outputChannels = staged.subDeviceOutputs;
    const Maps next = maps(plan, staged);
    // Fills the spare layout, which the I/O thread does not see until publishStaged(). It comes
    // before the reshape so that a refusal leaves the running aggregate as it was.
    if (!m_denoise->stage(next.denoiseInputs, next.hardware)) return giveUp();

    const QVariantMap d = describeAggregate(
        found, plan.clockUID().value_or(found.front().uid),
        CA::string(m_aggregate, kAudioDevicePropertyDeviceUID).value_or(QString()),
        plan.loop ? tapUUID : QString());
    // The backend's waits may let a newer call take over; then it owns the
    // maps, and this switch publishes nothing.
    bool switched = false;
    // The callback publishes the engine's and the stage's maps together, at the moment the backend
    // chooses for the switch. `switched` is kept apart from the status, because the status alone
    // does not tell whether the maps went out.
    const OSStatus reshaped = sys.reshapeAggregate(m_aggregate, d, [&] {
        if (superseded(call)) return false;
        switched = true;
        kr_engine_publish_channels(m_engine, &next.engine);
        m_denoise->publishStaged();
        return true;
    });
    // Once switched, the aggregate reads the new tap: it is the running one.
    if (switched && !sameTap) {
        const Built replaced{0, std::exchange(m_tap, std::exchange(made.tap, 0))};
        m_tapUUID = m_tap ? tapUUID : QString();
        destroy(replaced);
    }
    if (superseded(call)) return endAsNewer(made);
    if (reshaped != kAudioHardwareNoError) return giveUp();

    Layout now = readLayout(plan, m_aggregate);
    placeTap(now, m_aggregate, plan.loop.has_value(), staged.tapChannels);
    // The published maps rest on the forecast, so a difference in devices, channel counts or tap
    // position means they may point at the wrong channels, and start() rebuilds.
    if (now.report.connected != staged.report.connected ||
        now.subDeviceInputs != staged.subDeviceInputs ||
        now.subDeviceOutputs != staged.subDeviceOutputs ||
        now.report.inputChannels != staged.report.inputChannels ||
        now.report.outputChannels != staged.report.outputChannels ||
        now.report.loopActive != staged.report.loopActive ||
        now.report.loopChannelOffset != staged.report.loopChannelOffset)
        return std::nullopt;
    now.report.denoiseLatencyFrames = m_denoise->latencyFrames(0);
    m_runningPlan = plan;
    return succeed(now.report);
}

EngineReport EngineController::start(const RoutingPlan& plan, bool startIO) {
    const uint64_t call = ++m_calls;
    // The in-place paths need a running engine and leave it running, so a start without I/O goes
    // straight to the rebuild.
    if (startIO) {
        if (const auto tuned = retuneInPlace(call, plan)) return *tuned;
        if (const auto reshaped = reshapeInPlace(call, plan)) return *reshaped;
    }
    teardown(call, Keep::aggregate);
    if (superseded(call)) return endAsNewer({});
    hal::System& sys = hal::system();

    std::vector<Found> found;
    QStringList missing;
    // An absent device is only reported; the start goes on as long as one planned device is
    // present.
    for (const QString& uid : plan.orderedUIDs()) {
        if (const auto id = CA::deviceID(uid))
            found.push_back({uid, *id});
        else
            missing.append(uid);
    }
    if (found.empty()) return fail(call, {}, CA::AudioError(kNoDevice, 0));

    const std::optional<QString> plannedClock = plan.clockUID();
    // The first device found is the clock unless the planned one is also present. An unset planned
    // clock equals no UID, so the first one stays.
    QString clockUID = found.front().uid;
    for (const Found& f : found)
        if (f.uid == plannedClock) clockUID = f.uid;

    Built built;
    uint32_t tapChannels = 0;
    const QString tapUUID =
        plan.loop ? createTap(*plan.loop, built, tapChannels, missing) : QString();
    if (superseded(call)) return endAsNewer(built);
    const OSStatus created = createAggregate(found, clockUID, tapUUID, built);
    // Checked before the result, so an overtaken call ends as the newer one did and not with an
    // error of its own.
    if (superseded(call)) return endAsNewer(built);
    if (built.aggregate == 0) return fail(call, built, CA::AudioError(kAggregateFailed, created));
    const AudioObjectID aggregate = built.aggregate;

    // If the devices do not all appear in time, the start goes on, and the layout is read from
    // those that did.
    RunLoop::waitUntil(kSubDeviceWait, kWaitSlice, [&] {
        return CA::objectList(aggregate, kAudioAggregateDevicePropertyActiveSubDeviceList).size() >=
               found.size();
    });
    if (superseded(call)) return endAsNewer(built);

    // The graph changes rate and quantum while the old aggregate still
    // holds it together, and to what both ask for.
    if (m_retiring != 0) {
        sys.setNominalSampleRate(m_retiring, plan.sampleRate);
        if (superseded(call)) return endAsNewer(built);
    }
    const auto rate = sys.nominalSampleRate(aggregate);
    if (rate.ok() && std::fabs(rate.value - plan.sampleRate) > kRateTolerance) {
        sys.setNominalSampleRate(aggregate, plan.sampleRate);
        if (superseded(call)) return endAsNewer(built);
        RunLoop::waitUntil(kRateWait, kWaitSlice, [&] {
            return std::fabs(rateOrZero(aggregate) - plan.sampleRate) < kRateTolerance;
        });
        if (superseded(call)) return endAsNewer(built);
    }
    // The plan's size is 64-bit and the call takes 32 bits. Clamping turns -5 into 0 and
    // 5000000000 into 4294967295, where a bare cast would wrap to 705032704.
    const int64_t frames =
        std::clamp<int64_t>(plan.bufferFrames, 0, std::numeric_limits<uint32_t>::max());
    if (m_retiring != 0) {
        sys.setBufferFrameSize(m_retiring, uint32_t(frames));
        if (superseded(call)) return endAsNewer(built);
    }
    sys.setBufferFrameSize(aggregate, uint32_t(frames));
    if (superseded(call)) return endAsNewer(built);

    Layout layout = readLayout(plan, aggregate);
    const int t = int(tapChannels);
    if (built.tap != 0) {
        // The tap's inputs can show up later than the devices'. If they do not come in time,
        // placeTap() reports the tap as missing.
        RunLoop::waitUntil(kTapWait, kWaitSlice, [&] {
            return CA::channelCount(aggregate, true) >= layout.subDeviceInputs + t;
        });
        if (superseded(call)) return endAsNewer(built);
    }
    // Has to come before placeTap(), which may append an entry of its own that this assignment
    // would wipe out.
    layout.report.missing = missing;
    placeTap(layout, aggregate, built.tap != 0, t);

    // Nothing since the last check ran the event loop, so no procedure of
    // any call is registered while the maps are written.
    writeMaps(plan, layout);
    // From here the controller owns the aggregate and the tap, so the calls below pass an empty
    // Built and leave their removal to a teardown.
    m_aggregate = built.aggregate;
    m_tap = built.tap;
    m_tapUUID = built.tap ? tapUUID : QString();
    if (!startIO) {
        destroyRetiring();
        return superseded(call) ? endAsNewer({}) : succeed(layout.report);
    }

    const auto proc = sys.createIOProcID(aggregate, denoise::DenoiseStage::ioproc, m_denoise.get());
    // The procedure is not yet in m_procID, so the newer call's teardown could not know of it;
    // this call has to unregister it.
    if (superseded(call)) {
        if (proc.ok() && proc.value != 0) sys.destroyIOProcID(aggregate, proc.value);
        return endAsNewer({});
    }
    if (!proc.ok() || proc.value == 0)
        return fail(call, {}, CA::AudioError(kIOProcFailed, proc.status));
    // Stored before the device starts, so that a stop arriving during deviceStart() finds the
    // procedure and can remove it.
    m_procID = proc.value;
    const OSStatus started = sys.deviceStart(aggregate, *m_procID);
    if (superseded(call)) return endAsNewer({});
    if (started != kAudioHardwareNoError)
        return fail(call, {}, CA::AudioError(kStartFailed, started));
    // Set only after a successful start, together with the plan, since the in-place paths depend
    // on both.
    m_isRunning = true;
    m_runningPlan = plan;
    destroyRetiring();
    if (superseded(call)) return endAsNewer({});
    return succeed(layout.report);
}
