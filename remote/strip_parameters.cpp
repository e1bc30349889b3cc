#include "remote/strip_parameters.h"

#include "model/bus_model.h"
#include "model/channel_choice.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "remote/remote_args.h"

#include <QHash>

namespace Remote {

namespace {

// Short names a person types, to the model's names.
QString canonical(const QString& parameter) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("gain"), QStringLiteral("gainDb")},
        {QStringLiteral("gaindb"), QStringLiteral("gainDb")},
        {QStringLiteral("pan"), QStringLiteral("pan")},
        {QStringLiteral("low"), QStringLiteral("eqLow")},
        {QStringLiteral("eqlow"), QStringLiteral("eqLow")},
        {QStringLiteral("mid"), QStringLiteral("eqMid")},
        {QStringLiteral("eqmid"), QStringLiteral("eqMid")},
        {QStringLiteral("high"), QStringLiteral("eqHigh")},
        {QStringLiteral("eqhigh"), QStringLiteral("eqHigh")},
        {QStringLiteral("comp"), QStringLiteral("comp")},
        {QStringLiteral("gate"), QStringLiteral("gate")},
        {QStringLiteral("mute"), QStringLiteral("mute")},
        {QStringLiteral("solo"), QStringLiteral("solo")},
        {QStringLiteral("mono"), QStringLiteral("mono")},
        {QStringLiteral("name"), QStringLiteral("name")},
        {QStringLiteral("device"), QStringLiteral("deviceUID")},
        {QStringLiteral("deviceuid"), QStringLiteral("deviceUID")},
        {QStringLiteral("channels"), QStringLiteral("channels")},
        {QStringLiteral("channel"), QStringLiteral("channels")},
        {QStringLiteral("loop"), QStringLiteral("loopSource")},
        {QStringLiteral("loopsource"), QStringLiteral("loopSource")},
        {QStringLiteral("muteoriginal"), QStringLiteral("muteOriginal")},
        {QStringLiteral("denoise"), QStringLiteral("denoise")},
        {QStringLiteral("zajszures"), QStringLiteral("denoise")},
    };
    return names.value(parameter.trimmed().toLower());
}

float level(const QVariant& value, const QString& parameter, ValueRange range) {
    return float(number(value, parameter, range.lo, range.hi));
}

[[noreturn]] void unknownParameter(const QString& parameter) {
    invalid(QStringLiteral("Ismeretlen paraméter: ") + parameter);
}

[[noreturn]] void notHere(const QString& parameter, const QString& where) {
    invalid(QStringLiteral("A(z) ") + parameter + QStringLiteral(" csak ") + where +
            QStringLiteral(" állítható."));
}

bool isNone(const QString& uid) {
    const QString word = uid.trimmed().toLower();
    return word.isEmpty() || word == QLatin1String("none") || word == QLatin1String("nincs");
}

// A device from the list the window offers, by UID or by its name.
CA::AudioDeviceInfo pick(const std::vector<CA::AudioDeviceInfo>& offered, const QString& key) {
    for (const auto& device : offered)
        if (device.uid == key) return device;
    for (const auto& device : offered)
        if (device.name.compare(key, Qt::CaseInsensitive) == 0) return device;
    invalid(QStringLiteral("Ismeretlen vagy nem választható eszköz: ") + key);
}

QString channelsText(int left, const std::optional<int>& right) {
    return right ? QStringLiteral("%1+%2").arg(left + 1).arg(*right + 1)
                 : QString::number(left + 1);
}

void setStripDevice(MixerModel& model, StripModel& strip, const QString& key) {
    if (strip.kind() != StripModel::Kind::hardware)
        notHere(QStringLiteral("bemeneti eszköz"), QStringLiteral("hardveres sávon"));
    if (isNone(key)) {
        strip.setDeviceUID(std::nullopt);
        return;
    }
    const CA::AudioDeviceInfo device = pick(model.inputDevices(), key.trimmed());
    // The same rules as choosing the device in the window: channels the new
    // device lacks fall back to its first ones.
    strip.setDeviceUID(device.uid);
    if (strip.channelLeft() >= device.inputChannels) strip.setChannelLeft(0);
    if (device.inputChannels > 1) {
        if (strip.channelRight() && *strip.channelRight() >= device.inputChannels)
            strip.setChannelRight(1);
    } else {
        strip.setChannelRight(std::nullopt);
    }
}

void setStripChannels(MixerModel& model, StripModel& strip, const QVariant& value) {
    if (strip.kind() != StripModel::Kind::hardware)
        notHere(QStringLiteral("csatorna"), QStringLiteral("hardveres sávon"));
    const Channels wanted = channels(value, QStringLiteral("channels"));
    const std::optional<CA::AudioDeviceInfo> device = model.device(strip.deviceUID());
    if (!device) invalid(QStringLiteral("A sáv eszköze nincs jelen, a csatorna nem választható."));
    const ChannelChoice choice{wanted.left, wanted.right};
    const auto offered = ChannelChoice::inputChoices(device->inputChannels);
    if (std::find(offered.begin(), offered.end(), choice) == offered.end())
        invalid(QStringLiteral("A(z) ") + device->name + QStringLiteral(" eszköznek nincs ") +
                channelsText(wanted.left, wanted.right) + QStringLiteral(" csatornája."));
    strip.setChannelLeft(wanted.left);
    strip.setChannelRight(wanted.right);
}

// An application by its identifier, else by the name people see ("Firefox",
// "pw-play"), letter case aside; only applications that have sound now.
std::optional<CA::AudioProcessInfo> findLoopApp(const MixerModel& model, const QString& wanted) {
    const std::vector<CA::AudioProcessInfo> apps = model.loopApps();
    for (const CA::AudioProcessInfo& app : apps)
        if (app.bundleID == wanted) return app;
    for (const CA::AudioProcessInfo& app : apps)
        if (app.name.compare(wanted, Qt::CaseInsensitive) == 0) return app;
    return std::nullopt;
}

void setLoopSource(MixerModel& model, StripModel& strip, const QVariant& value) {
    if (strip.kind() != StripModel::Kind::loopback)
        notHere(QStringLiteral("loopback forrás"), QStringLiteral("a loopback sávon"));
    const QString written = text(value, QStringLiteral("loopSource")).trimmed();
    if (!MixerLimits::validLoopSourceText(written))
        invalid(QStringLiteral("A loopback forrás off, system vagy app:<név> lehet (a név "
                               "legfeljebb %1 karakter, vezérlőkarakter nélkül).")
                    .arg(MixerLimits::loopAppLength));
    CA::LoopSource source = CA::LoopSource::parse(written);
    if (source.kind() == CA::LoopSource::Kind::app) {
        // A name that matches nothing would tap nothing, without a word.
        const std::optional<CA::AudioProcessInfo> app = findLoopApp(model, source.bundleID());
        if (!app)
            invalid(QStringLiteral("Nincs ilyen hangot adó alkalmazás: ") + source.bundleID() +
                    QStringLiteral(" (a választhatókat a korbelinctl loop-apps sorolja fel)."));
        source = CA::LoopSource::app(app->bundleID);
        if (!app->isPlaying)
            model.setMessage(QStringLiteral("A(z) ") + app->name +
                             QStringLiteral(" most nem ad hangot; a Loopback sáv akkor hallja, "
                                            "amikor megszólal."));
    }
    strip.setLoopSource(source);
}

// The rules of scene names, except that a strip may have no name (the
// window lets a person clear it).
QString stripName(const QVariant& value) {
    const QString name = text(value, QStringLiteral("name")).trimmed();
    switch (MixerLimits::nameFault(name)) {
    case MixerLimits::NameFault::tooLong:
        invalid(QStringLiteral("A sáv neve legfeljebb %1 karakter lehet.")
                    .arg(MixerLimits::nameLength));
    case MixerLimits::NameFault::control:
        invalid(QStringLiteral("A sáv neve nem tartalmazhat vezérlőkaraktert."));
    case MixerLimits::NameFault::empty:
    case MixerLimits::NameFault::none:
        break;
    }
    return name;
}

} // namespace

QVariantMap describe(const StripModel& strip) {
    QStringList routes;
    for (int bus = 0; bus < strip.routes().size(); ++bus)
        if (strip.routes()[bus]) routes << BusModel::label(bus);
    QVariantMap result = {
        {QStringLiteral("index"), strip.index()},
        {QStringLiteral("name"), strip.name()},
        {QStringLiteral("gainDb"), double(strip.gainDb())},
        {QStringLiteral("pan"), double(strip.pan())},
        {QStringLiteral("eqLow"), double(strip.eqLow())},
        {QStringLiteral("eqMid"), double(strip.eqMid())},
        {QStringLiteral("eqHigh"), double(strip.eqHigh())},
        {QStringLiteral("comp"), double(strip.comp())},
        {QStringLiteral("gate"), double(strip.gate())},
        {QStringLiteral("mute"), strip.mute()},
        {QStringLiteral("solo"), strip.solo()},
        {QStringLiteral("mono"), strip.mono()},
        {QStringLiteral("routes"), routes},
    };
    switch (strip.kind()) {
    case StripModel::Kind::hardware:
        result.insert(QStringLiteral("kind"), QStringLiteral("hardware"));
        result.insert(QStringLiteral("deviceUID"), strip.deviceUID().value_or(QString()));
        result.insert(QStringLiteral("channels"),
                      channelsText(strip.channelLeft(), strip.channelRight()));
        result.insert(QStringLiteral("denoise"), strip.denoise());
        break;
    case StripModel::Kind::virtualInput:
        result.insert(QStringLiteral("kind"), QStringLiteral("virtualInput"));
        break;
    case StripModel::Kind::player:
        result.insert(QStringLiteral("kind"), QStringLiteral("player"));
        break;
    case StripModel::Kind::loopback:
        result.insert(QStringLiteral("kind"), QStringLiteral("loopback"));
        result.insert(QStringLiteral("loopSource"), strip.loopSource().text());
        result.insert(QStringLiteral("muteOriginal"), strip.muteOriginal());
        break;
    }
    return result;
}

QVariantMap describe(const BusModel& bus) {
    return {{QStringLiteral("index"), bus.index()},
            {QStringLiteral("label"), BusModel::label(bus.index())},
            {QStringLiteral("gainDb"), double(bus.gainDb())},
            {QStringLiteral("mute"), bus.mute()},
            {QStringLiteral("mono"), bus.mono()},
            {QStringLiteral("deviceUID"), bus.deviceUID().value_or(QString())},
            {QStringLiteral("channels"),
             QStringLiteral("%1-%2").arg(bus.channelLeft() + 1).arg(bus.channelLeft() + 2)}};
}

void setStripParameter(MixerModel& model, StripModel& strip, const QString& parameter,
                       const QVariant& value) {
    const QString name = canonical(parameter);
    if (name == QLatin1String("gainDb"))
        strip.setGainDb(level(value, name, MixerLimits::gainDb));
    else if (name == QLatin1String("pan"))
        strip.setPan(level(value, name, MixerLimits::pan));
    else if (name == QLatin1String("eqLow"))
        strip.setEqLow(level(value, name, MixerLimits::eqDb));
    else if (name == QLatin1String("eqMid"))
        strip.setEqMid(level(value, name, MixerLimits::eqDb));
    else if (name == QLatin1String("eqHigh"))
        strip.setEqHigh(level(value, name, MixerLimits::eqDb));
    else if (name == QLatin1String("comp"))
        strip.setComp(level(value, name, MixerLimits::dynamics));
    else if (name == QLatin1String("gate"))
        strip.setGate(level(value, name, MixerLimits::dynamics));
    else if (name == QLatin1String("mute"))
        strip.setMute(boolean(value, name));
    else if (name == QLatin1String("solo"))
        strip.setSolo(boolean(value, name));
    else if (name == QLatin1String("mono"))
        strip.setMono(boolean(value, name));
    else if (name == QLatin1String("name"))
        strip.setName(stripName(value));
    else if (name == QLatin1String("deviceUID"))
        setStripDevice(model, strip, text(value, name));
    else if (name == QLatin1String("channels"))
        setStripChannels(model, strip, value);
    else if (name == QLatin1String("loopSource"))
        setLoopSource(model, strip, value);
    else if (name == QLatin1String("denoise")) {
        if (strip.kind() != StripModel::Kind::hardware)
            notHere(QStringLiteral("zajszűrés"), QStringLiteral("hardveres sávon"));
        const QString wanted = text(value, name).trimmed().toLower();
        if (!MixerLimits::validDenoiseText(wanted))
            invalid(QStringLiteral("A zajszűrés off, mild vagy strong lehet, nem: ") + wanted);
        strip.setDenoise(wanted);
    } else if (name == QLatin1String("muteOriginal")) {
        if (strip.kind() != StripModel::Kind::loopback)
            notHere(name, QStringLiteral("a loopback sávon"));
        strip.setMuteOriginal(boolean(value, name));
    } else
        unknownParameter(parameter);
}

bool toggleStripSwitch(StripModel& strip, const QString& parameter) {
    const QString name = canonical(parameter);
    if (name == QLatin1String("mute"))
        strip.setMute(!strip.mute());
    else if (name == QLatin1String("solo"))
        strip.setSolo(!strip.solo());
    else if (name == QLatin1String("mono"))
        strip.setMono(!strip.mono());
    else if (name == QLatin1String("muteOriginal") && strip.kind() == StripModel::Kind::loopback)
        strip.setMuteOriginal(!strip.muteOriginal());
    else
        invalid(QStringLiteral("Nem kapcsoló: ") + parameter +
                QStringLiteral(" (mute, solo, mono, a loopback sávon muteOriginal)."));
    return describe(strip).value(name).toBool();
}

void setBusParameter(MixerModel& model, BusModel& bus, const QString& parameter,
                     const QVariant& value) {
    const QString name = canonical(parameter);
    if (name == QLatin1String("gainDb")) {
        bus.setGainDb(level(value, name, MixerLimits::gainDb));
    } else if (name == QLatin1String("mute")) {
        bus.setMute(boolean(value, name));
    } else if (name == QLatin1String("mono")) {
        bus.setMono(boolean(value, name));
    } else if (name == QLatin1String("deviceUID")) {
        if (bus.index() > 2)
            notHere(QStringLiteral("kimeneti eszköz"), QStringLiteral("az A buszokon"));
        const QString key = text(value, name);
        if (isNone(key)) {
            bus.setDeviceUID(std::nullopt);
            return;
        }
        const CA::AudioDeviceInfo device = pick(model.outputDevices(), key.trimmed());
        bus.setDeviceUID(device.uid);
        if (bus.channelLeft() + 1 >= device.outputChannels) bus.setChannelLeft(0);
    } else if (name == QLatin1String("channels")) {
        if (bus.index() > 2)
            notHere(QStringLiteral("kimeneti csatorna"), QStringLiteral("az A buszokon"));
        // "3-4" or just the first channel, 1-based, as the window lists them.
        const QString written = text(value, name).trimmed();
        const std::optional<int> first = channelIndex(written.section(QLatin1Char('-'), 0, 0));
        const int left = first.value_or(0);
        const std::optional<CA::AudioDeviceInfo> device = model.device(bus.deviceUID());
        if (!first || left % 2 != 0 || left + 1 >= MixerLimits::channelCount ||
            (written.contains(QLatin1Char('-')) &&
             written != QStringLiteral("%1-%2").arg(left + 1).arg(left + 2)))
            invalid(QStringLiteral("A kimeneti csatornapár \"1-2\", \"3-4\", … lehet, nem: ") +
                    written);
        if (!device)
            invalid(QStringLiteral("A busz eszköze nincs jelen, a csatorna nem választható."));
        if (left + 1 >= device->outputChannels)
            invalid(QStringLiteral("A(z) ") + device->name + QStringLiteral(" eszköznek nincs ") +
                    QStringLiteral("%1-%2").arg(left + 1).arg(left + 2) +
                    QStringLiteral(" csatornapárja."));
        bus.setChannelLeft(left);
    } else {
        unknownParameter(parameter);
    }
}

bool toggleBusSwitch(BusModel& bus, const QString& parameter) {
    const QString name = canonical(parameter);
    if (name == QLatin1String("mute")) {
        bus.setMute(!bus.mute());
        return bus.mute();
    }
    if (name == QLatin1String("mono")) {
        bus.setMono(!bus.mono());
        return bus.mono();
    }
    invalid(QStringLiteral("Nem kapcsoló: ") + parameter + QStringLiteral(" (mute, mono)."));
}

QString statusText(const EngineStatus& status) {
    return status.text();
}

} // namespace Remote
