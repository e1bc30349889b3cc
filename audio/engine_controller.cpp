#include "audio/engine_controller.h"

#include "audio/ca/catalogue.h"
#include "audio/channel_map.h"
#include "audio/hal/system.h"
#include "audio/run_loop.h"

#include <QDebug>
#include <QUuid>
#include <QVariantList>
#include <cmath>
#include <limits>

namespace {

const char* const kEngineAllocationFailed = "Nem sikerült lefoglalni a keverőmotort";
const QString kNoDevice = QStringLiteral(
    "Nincs elérhető hangeszköz – válassz ki legalább egy kimenetet (A1) vagy bemenetet.");
const QString kAggregateFailed =
    QStringLiteral("Nem sikerült létrehozni a belső aggregált eszközt");
const QString kIOProcFailed = QStringLiteral("Nem sikerült regisztrálni a hangfeldolgozót");
const QString kStartFailed = QStringLiteral("Nem sikerült elindítani a hangmotort");
const QString kTapFailed = QStringLiteral("Loopback (rendszerhang) ");
const QString kTapNotInAggregate = QStringLiteral("Loopback (nem jelent meg az aggregátumban)");

constexpr double kWaitSlice = 0.02;
constexpr double kSubDeviceWait = 2.0;
constexpr double kRateWait = 1.5;
constexpr double kTapWait = 1.0;
constexpr double kRateTolerance = 0.5;

QString newUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QVariantMap entry(const QString& uid, bool drift) {
    return {{QLatin1String(kAudioSubDeviceUIDKey), uid},
            {QLatin1String(kAudioSubDeviceDriftCompensationKey), drift ? 1 : 0}};
}

double rateOrZero(AudioObjectID device) {
    const auto r = hal::system().nominalSampleRate(device);
    return r.ok() ? r.value : 0.0;
}

} // namespace

EngineController::EngineController() : m_engine(kr_engine_create()) {
    if (!m_engine) qFatal("%s", kEngineAllocationFailed);
}

EngineController::~EngineController() {
    stop();
    kr_engine_destroy(m_engine);
}

void EngineController::stop() {
    hal::System& sys = hal::system();
    if (m_procID && m_aggregate != 0) {
        sys.deviceStop(m_aggregate, *m_procID);
        sys.destroyIOProcID(m_aggregate, *m_procID);
    }
    m_procID.reset();
    if (m_aggregate != 0) {
        sys.destroyAggregateDevice(m_aggregate);
        m_aggregate = 0;
    }
    if (m_tap != 0) {
        sys.destroyProcessTap(m_tap);
        m_tap = 0;
    }
    m_isRunning = false;
    for (uint32_t s = 0; s < KR_STRIPS; ++s) kr_strip_set_channels(m_engine, s, -1, -1);
    for (uint32_t b = 0; b < KR_BUSES; ++b) kr_bus_set_channels(m_engine, b, -1, -1);
}

QString EngineController::createTap(const RoutingPlan::LoopTap& loop, uint32_t& channels,
                                    QStringList& missing) {
    hal::System& sys = hal::system();
    hal::TapDescription d;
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
    if (!created.ok() || created.value == kAudioObjectUnknown) {
        missing.append(kTapFailed + CA::fourCC(created.status));
        channels = 0;
        return {};
    }
    m_tap = created.value;
    const auto format = sys.tapChannelCount(m_tap);
    channels = format.ok() && format.value > 0 ? format.value : 2;
    return d.uuid;
}

void EngineController::createAggregate(const std::vector<Found>& found, const QString& clockUID,
                                       const QString& tapUUID) {
    QVariantList subDevices;
    for (const Found& f : found) subDevices.append(entry(f.uid, f.uid != clockUID));
    QVariantMap d{
        {QLatin1String(kAudioAggregateDeviceNameKey), QStringLiteral("Korbelin Engine")},
        {QLatin1String(kAudioAggregateDeviceUIDKey),
         QStringLiteral("hu.korbelin.engine.") + newUUID()},
        {QLatin1String(kAudioAggregateDeviceIsPrivateKey), 1},
        {QLatin1String(kAudioAggregateDeviceIsStackedKey), 0},
        {QLatin1String(kAudioAggregateDeviceSubDeviceListKey), subDevices},
        {QLatin1String(kAudioAggregateDeviceMainSubDeviceKey), clockUID},
    };
    if (m_tap != 0) {
        d.insert(QLatin1String(kAudioAggregateDeviceTapListKey),
                 QVariantList{entry(tapUUID, true)});
        d.insert(QLatin1String(kAudioAggregateDeviceTapAutoStartKey), 1);
    }
    const auto created = hal::system().createAggregateDevice(d);
    if (!created.ok() || created.value == kAudioObjectUnknown) {
        stop();
        throw CA::AudioError(kAggregateFailed, created.status);
    }
    m_aggregate = created.value;
}

void EngineController::startIO() {
    hal::System& sys = hal::system();
    const auto proc = sys.createIOProcID(m_aggregate, kr_ioproc, m_engine);
    if (!proc.ok() || proc.value == 0) {
        stop();
        throw CA::AudioError(kIOProcFailed, proc.status);
    }
    m_procID = proc.value;
    if (const OSStatus st = sys.deviceStart(m_aggregate, *m_procID); st != kAudioHardwareNoError) {
        stop();
        throw CA::AudioError(kStartFailed, st);
    }
    m_isRunning = true;
}

EngineReport EngineController::start(const RoutingPlan& plan, bool startIO) {
    stop();
    hal::System& sys = hal::system();

    std::vector<Found> found;
    QStringList missing;
    for (const QString& uid : plan.orderedUIDs()) {
        if (const auto id = CA::deviceID(uid))
            found.push_back({uid, *id});
        else
            missing.append(uid);
    }
    if (found.empty()) throw CA::AudioError(kNoDevice, 0);

    const std::optional<QString> plannedClock = plan.clockUID();
    QString clockUID = found.front().uid;
    for (const Found& f : found)
        if (f.uid == plannedClock) clockUID = f.uid;

    uint32_t tapChannels = 0;
    const QString tapUUID = plan.loop ? createTap(*plan.loop, tapChannels, missing) : QString();
    createAggregate(found, clockUID, tapUUID);

    RunLoop::waitUntil(kSubDeviceWait, kWaitSlice, [&] {
        return CA::objectList(m_aggregate, kAudioAggregateDevicePropertyActiveSubDeviceList)
                   .size() >= found.size();
    });

    const auto rate = sys.nominalSampleRate(m_aggregate);
    if (rate.ok() && std::fabs(rate.value - plan.sampleRate) > kRateTolerance) {
        sys.setNominalSampleRate(m_aggregate, plan.sampleRate);
        RunLoop::waitUntil(kRateWait, kWaitSlice, [&] {
            return std::fabs(rateOrZero(m_aggregate) - plan.sampleRate) < kRateTolerance;
        });
    }
    const int64_t frames =
        std::clamp<int64_t>(plan.bufferFrames, 0, std::numeric_limits<uint32_t>::max());
    sys.setBufferFrameSize(m_aggregate, uint32_t(frames));

    EngineReport report;
    const auto actualRate = sys.nominalSampleRate(m_aggregate);
    const auto actualFrames = sys.bufferFrameSize(m_aggregate);
    report.sampleRate = actualRate.ok() ? actualRate.value : plan.sampleRate;
    report.bufferFrames = actualFrames.ok() ? int64_t(actualFrames.value) : plan.bufferFrames;

    ChannelRanges inputs, outputs;
    int in = 0, out = 0;
    for (AudioObjectID sub :
         CA::objectList(m_aggregate, kAudioAggregateDevicePropertyActiveSubDeviceList)) {
        const auto uid = CA::string(sub, kAudioDevicePropertyDeviceUID);
        if (!uid) continue;
        const int i = CA::channelCount(sub, true);
        const int o = CA::channelCount(sub, false);
        inputs.insert(*uid, {in, i});
        outputs.insert(*uid, {out, o});
        in += i;
        out += o;
        report.connected.append(CA::string(sub, kAudioObjectPropertyName).value_or(*uid));
    }

    // The tap's channels are the aggregate's last inputs. They count as
    // found only when the aggregate has them beyond the sub-devices' own
    // inputs; otherwise the last inputs would be some device's channels.
    const int t = int(tapChannels);
    if (m_tap != 0) {
        RunLoop::waitUntil(kTapWait, kWaitSlice,
                           [&] { return CA::channelCount(m_aggregate, true) >= in + t; });
    }
    const int aggIn = CA::channelCount(m_aggregate, true);
    const int aggOut = CA::channelCount(m_aggregate, false);
    int tapOffset = -1;
    if (m_tap != 0 && aggIn >= in + t) {
        tapOffset = aggIn - t;
        if (tapOffset != in)
            qInfo().noquote() << QStringLiteral(
                                     "Korbelin: tap offset %1 differs from sub-device inputs %2")
                                     .arg(tapOffset)
                                     .arg(in);
    } else if (m_tap != 0) {
        missing.append(kTapNotInAggregate);
    }
    if (aggIn != in + (tapOffset >= 0 ? t : 0) || aggOut != out)
        qInfo().noquote()
            << QStringLiteral("Korbelin: channel layout mismatch (aggregate in %1 out %2, computed "
                              "in %3 out %4)")
                   .arg(aggIn)
                   .arg(aggOut)
                   .arg(in)
                   .arg(out);

    for (uint32_t s = 0; s < KR_STRIPS; ++s) {
        const auto& source = s < plan.strips.size() ? plan.strips[s] : std::nullopt;
        const ChannelPair p = stripChannels(source, inputs);
        kr_strip_set_channels(m_engine, s, p.left, p.right);
    }
    if (tapOffset >= 0) {
        const ChannelPair p = loopChannels(tapOffset, t);
        kr_strip_set_channels(m_engine, KR_LOOP_STRIP, p.left, p.right);
    }
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        const auto& sink = b < plan.buses.size() ? plan.buses[b] : std::nullopt;
        const ChannelPair p = busChannels(sink, outputs);
        kr_bus_set_channels(m_engine, b, p.left, p.right);
    }
    kr_set_sample_rate(m_engine, report.sampleRate);

    report.missing = missing;
    report.inputChannels = aggIn;
    report.outputChannels = aggOut;
    report.loopActive = tapOffset >= 0;
    report.loopChannelOffset = tapOffset;
    if (startIO) this->startIO();
    return report;
}
