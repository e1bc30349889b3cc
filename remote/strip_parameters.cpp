/*
 * Reads and writes strips and buses by parameter word, driven by the rows of the Param table. The
 * describe functions walk the rows and put the current values into a map under the row's key. The
 * setters find the row for a word, make sure the strip or bus has it, and let the row's kind
 * choose both the reader for the value and the model call. Values are read and checked before the
 * model setter runs, so a refusal, thrown as Remote::Error, leaves the strip or bus as it was. The
 * toggle functions flip a switch and answer with the value the model then holds.
 */
#include "remote/strip_parameters.h"

#include "model/bus_model.h"
#include "model/channel_choice.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "remote/remote_args.h"

#include <QRegularExpression>

namespace Remote {

namespace {

// The limits come from the parameter's row and are checked as double, before the value is narrowed
// to the float the model takes.
float level(const QVariant& value, const QString& parameter, ValueRange range) {
    return float(number(value, parameter, range.lo, range.hi));
}

[[noreturn]] void unknownParameter(const QString& parameter) {
    invalid(QStringLiteral("Ismeretlen paraméter: ") + parameter);
}

// For a parameter that exists but not on this strip or bus; unknownParameter is for words the
// table does not have.
[[noreturn]] void notHere(const QString& parameter, const QString& where) {
    invalid(QStringLiteral("A(z) ") + parameter + QStringLiteral(" csak ") + where +
            QStringLiteral(" állítható."));
}

// Empty text counts as none, so the empty device value that describe reports can be sent back as
// it is.
bool isNone(const QString& uid) {
    const QString word = uid.trimmed().toLower();
    return word.isEmpty() || word == QLatin1String("none") || word == QLatin1String("nincs");
}

// A device from the list the window offers, by UID or by its name.
CA::AudioDeviceInfo pick(const std::vector<CA::AudioDeviceInfo>& offered, const QString& key) {
    // The whole list is searched by UID before any name is compared, so a device whose name equals
    // another device's UID cannot be taken for it. The UID must match exactly; names ignore case,
    // and the first of several equal names wins.
    for (const auto& device : offered)
        if (device.uid == key) return device;
    for (const auto& device : offered)
        if (device.name.compare(key, Qt::CaseInsensitive) == 0) return device;
    invalid(QStringLiteral("Ismeretlen vagy nem választható eszköz: ") + key);
}

// The reverse of channels(): left 0 with right 1 becomes "1+2", and left 2 alone becomes "3".
QString channelsText(int left, const std::optional<int>& right) {
    return right ? QStringLiteral("%1+%2").arg(left + 1).arg(*right + 1)
                 : QString::number(left + 1);
}

void setStripDevice(MixerModel& model, StripModel& strip, const QString& key) {
    if (isNone(key)) {
        strip.setDeviceUID(std::nullopt);
        return;
    }
    // Only input devices are searched, so naming an output-only device is refused as unknown. pick
    // throws before chooseDevice is reached.
    strip.chooseDevice(pick(model.inputDevices(), key.trimmed()));
}

void setBusDevice(MixerModel& model, BusModel& bus, const QString& key) {
    if (isNone(key)) {
        bus.setDeviceUID(std::nullopt);
        return;
    }
    // As for strips, but from the output devices.
    bus.chooseDevice(pick(model.outputDevices(), key.trimmed()));
}

// The checks go from form to fact: the text must be a channel choice, the strip's device must be
// present, and that device must offer the choice. Without the device its channel count is unknown,
// so nothing can be checked and the call is refused.
void setStripChannels(MixerModel& model, StripModel& strip, const QVariant& value) {
    const Channels wanted = channels(value, QStringLiteral("channels"));
    const std::optional<CA::AudioDeviceInfo> device = model.device(strip.deviceUID());
    if (!device) invalid(QStringLiteral("A sáv eszköze nincs jelen, a csatorna nem választható."));
    const ChannelChoice choice{wanted.left, wanted.right};
    const auto offered = ChannelChoice::inputChoices(device->inputChannels);
    // A well-formed pair is not enough: it must equal one of the choices listed for this many
    // input channels. For example, "7+8" reads as left 6 and right 7, whatever the device has.
    if (std::find(offered.begin(), offered.end(), choice) == offered.end())
        invalid(QStringLiteral("A(z) ") + device->name + QStringLiteral(" eszköznek nincs ") +
                channelsText(wanted.left, wanted.right) + QStringLiteral(" csatornája."));
    strip.setChannels(wanted.left, wanted.right);
}

void setLoopSource(MixerModel& model, StripModel& strip, const QVariant& value) {
    const QString written = text(value, QStringLiteral("loopSource")).trimmed();
    // The text is checked before parse sees it, so a malformed source is refused with the
    // permitted forms rather than interpreted.
    if (!MixerLimits::validLoopSourceText(written))
        invalid(QStringLiteral("A loopback forrás off, system vagy app:<név> lehet (a név "
                               "legfeljebb %1 karakter, vezérlőkarakter nélkül).")
                    .arg(MixerLimits::loopAppLength));
    CA::LoopSource source = CA::LoopSource::parse(written);
    // Off and system name no application and go straight to the strip.
    if (source.kind() == CA::LoopSource::Kind::app) {
        // A name that matches nothing would tap nothing, without a word.
        const std::optional<CA::AudioProcessInfo> app = model.findApp(source.bundleID());
        if (!app)
            invalid(QStringLiteral("Nincs ilyen hangot adó alkalmazás: ") + source.bundleID() +
                    QStringLiteral(" (a választhatókat a korbelinctl loop-apps sorolja fel)."));
        // What the person typed after "app:" was only the search key; from here on the strip holds
        // the bundle ID of the application that was found.
        source = CA::LoopSource::app(app->bundleID);
        // A silent application is still accepted. The message only tells the person why nothing is
        // heard yet.
        if (!app->isPlaying)
            model.setMessage(QStringLiteral("A(z) ") + app->name +
                             QStringLiteral(" most nem ad hangot; a Loopback sáv akkor hallja, "
                                            "amikor megszólal."));
    }
    strip.setLoopSource(source);
}

// The rules of scene names, except that a strip may have no name (the
// window lets a person clear it).
// "off", "none" or "nincs" for none, else a strip by index or name; refused
// where the strip may not be lowered by it.
void setDuckBy(const MixerModel& model, StripModel& strip, const QVariant& value) {
    std::optional<int> by;
    if (value.typeId() != QMetaType::QString) {
        // A number is a strip index, with -1 for none, which is also how describe reports an unset
        // value, so that value can be written back. A boolean is refused by number().
        const int index = int(number(value, QStringLiteral("duckBy"), -1, KR_STRIPS - 1));
        if (index >= 0) by = index;
    } else {
        const QString key = value.toString();
        const QString word = key.trimmed().toLower();
        // The words for none are tested before the strip names, so a strip named "off" can be
        // chosen only by its index.
        if (!isNone(word) && word != QLatin1String("off") && word != QLatin1String("ki"))
            by = findStrip(model, key).index();
    }
    // The strip decides whether it may be lowered by that one, and its answer is the refusal text,
    // empty when there is no objection. It has to be asked before setDuckBy, so that a refused
    // choice is never stored.
    const QString fault = strip.duckByFault(by);
    if (!fault.isEmpty()) invalid(fault);
    strip.setDuckBy(by);
}

// The name is trimmed before it is checked, so one made only of spaces becomes the empty name,
// which is accepted and clears the strip's name.
QString stripName(const QVariant& value) {
    const QString name = text(value, QStringLiteral("name")).trimmed();
    switch (MixerLimits::nameFault(name)) {
    case MixerLimits::NameFault::tooLong:
        invalid(QStringLiteral("A sáv neve legfeljebb %1 karakter lehet.")
                    .arg(MixerLimits::nameLength));
    case MixerLimits::NameFault::control:
        invalid(QStringLiteral("A sáv neve nem tartalmazhat vezérlőkaraktert."));
    // Empty shares the branch of a faultless name on purpose: unlike the two cases above, it is no
    // reason to refuse.
    case MixerLimits::NameFault::empty:
    case MixerLimits::NameFault::none:
        break;
    }
    return name;
}

void setBusChannels(MixerModel& model, BusModel& bus, const QVariant& value) {
    // "3-4" or just the first channel, 1-based, as the window lists them.
    const QString written = text(value, QStringLiteral("channels")).trimmed();
    // Only the part before the hyphen is read here: "3-4" gives "3", which is index 2. Text
    // without a hyphen is taken whole.
    const std::optional<int> left = channelIndex(written.section(QLatin1Char('-'), 0, 0));
    // Pairs start on odd channels, so the 0-based index must be even. "3-4" gives index 2, and the
    // text rebuilt from it is "3-4" again, so it passes. "2-3" gives index 1 and is refused; "3-5"
    // gives index 2 but does not match the rebuilt "3-4". The comparison is exact, so "3 - 4" with
    // spaces is refused as well.
    if (!left || *left % 2 != 0 ||
        (written.contains(QLatin1Char('-')) &&
         written != QStringLiteral("%1-%2").arg(*left + 1).arg(*left + 2)))
        invalid(QStringLiteral("A kimeneti csatornapár \"1-2\", \"3-4\", … lehet, nem: ") +
                written);
    const std::optional<CA::AudioDeviceInfo> device = model.device(bus.deviceUID());
    if (!device) invalid(QStringLiteral("A busz eszköze nincs jelen, a csatorna nem választható."));
    // The form is right by now; this asks whether the device has the pair, given its output
    // channel count.
    const std::optional<int> first = OutputChannels::parse(written, device->outputChannels);
    if (!first) {
        // The refusal lists the pairs the device does have, so the person can choose without
        // looking them up.
        QStringList offered;
        for (int k : OutputChannels::firsts(device->outputChannels))
            offered << OutputChannels::text(k, device->outputChannels);
        invalid(QStringLiteral("A(z) ") + device->name + QStringLiteral(" eszköznek nincs ") +
                written + QStringLiteral(" csatornapárja (választható: ") +
                offered.join(QStringLiteral(", ")) + QStringLiteral(")."));
    }
    bus.setChannelLeft(*first);
}

// "off, mild vagy strong"
QString choiceList(const Param::Row& row) {
    QStringList words;
    for (const char* word : row.choices) words << QString::fromLatin1(word);
    // takeLast needs a non-empty list, so this may be called only for a row that has choices.
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" vagy ") + last;
}

// Routes as the bus labels they send to: ["A1", "B1"], or a text "A1,B1";
// "none" or nothing for no route.
QList<bool> routesFrom(const QVariant& value) {
    QStringList labels = value.toStringList();
    if (labels.size() == 1 || value.typeId() == QMetaType::QString)
        labels = text(value, QStringLiteral("routes"))
                     .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    // All routes start off, so the labels replace the strip's routes and do not add to them. A
    // text "A1, B1" has become two labels by now, and an empty text none at all, which leaves
    // every route off.
    QList<bool> routes(KR_BUSES, false);
    for (const QString& label : labels) {
        // A word for none counts only when it stands alone; within a longer list it is looked up
        // like any other label.
        if (isNone(label) && labels.size() == 1) break;
        const int bus = Param::busIndex(label.toStdString());
        // One unknown label refuses the whole call. The routes are still a local list at this
        // point, so none of them has reached the strip.
        if (bus < 0) invalid(QStringLiteral("Ismeretlen busz: ") + label);
        routes[bus] = true;
    }
    return routes;
}

QString kindText(StripModel::Kind kind) {
    switch (kind) {
    case StripModel::Kind::hardware:
        return QStringLiteral("hardware");
    case StripModel::Kind::virtualInput:
        return QStringLiteral("virtualInput");
    case StripModel::Kind::player:
        return QStringLiteral("player");
    case StripModel::Kind::loopback:
        return QStringLiteral("loopback");
    }
    // Reached only by a value the switch does not name. There is no default branch, so a compiler
    // can warn when a new kind is missing above.
    return {};
}

// The row a person named, on a strip or bus that has it.
const Param::Row& rowFor(Param::Owner owner, const QString& parameter, bool has) {
    const Param::Row* row = Param::find(owner, parameter.toStdString());
    // This test must come before the one on has: callers pass false for has when they found no
    // row, and an unknown word must not be reported as one that belongs elsewhere.
    if (!row) unknownParameter(parameter);
    if (!has) {
        // The row tells where the parameter can be set: a loopback row on the loopback strip,
        // another bus row on the A buses, and another strip row on a hardware strip.
        const QString where = row->on == Param::On::loopback ? QStringLiteral("a loopback sávon")
                              : owner == Param::Owner::bus   ? QStringLiteral("az A buszokon")
                                                             : QStringLiteral("hardveres sávon");
        notHere(QString::fromUtf8(row->spoken), where);
    }
    return *row;
}

} // namespace

QVariantMap describe(const StripModel& strip) {
    QVariantMap result = {{QStringLiteral("index"), strip.index()},
                          {QStringLiteral("kind"), kindText(strip.kind())}};
    for (const Param::Row& row : Param::rows()) {
        // Parameters this kind of strip does not have are left out of the map, so a client can
        // tell from the keys what applies to it.
        if (row.owner != Param::Owner::strip || !strip.has(row.id)) continue;
        const QString key = QLatin1String(row.key);
        switch (row.kind) {
        case Param::Kind::level:
            // Widened because D-Bus has a double type but no float.
            result.insert(key, double(strip.level(row.id)));
            break;
        case Param::Kind::toggle:
            result.insert(key, strip.toggle(row.id));
            break;
        case Param::Kind::routes: {
            QStringList routes;
            for (int bus = 0; bus < strip.routes().size(); ++bus)
                if (strip.routes()[bus]) routes << BusModel::label(bus);
            result.insert(key, routes);
            break;
        }
        case Param::Kind::choice:
            // The denoise value is used as an index into the row's words, so their order must
            // match the values of Param::Denoise. setStripParameter relies on the same order in
            // reverse.
            result.insert(key, QString::fromLatin1(row.choices[size_t(strip.denoise())]));
            break;
        case Param::Kind::text:
            result.insert(key, strip.name());
            break;
        case Param::Kind::device:
            // No device is reported as empty text, which setStripDevice reads back as none.
            result.insert(key, strip.deviceUID().value_or(QString()));
            break;
        case Param::Kind::channels:
            result.insert(key, channelsText(strip.channelLeft(), strip.channelRight()));
            break;
        case Param::Kind::source:
            result.insert(key, strip.loopSource().text());
            break;
        case Param::Kind::strip:
            // -1 stands for no strip, as an index is never negative; setDuckBy accepts it as a
            // number.
            result.insert(key, strip.duckBy() ? QVariant(*strip.duckBy()) : QVariant(-1));
            break;
        }
    }
    return result;
}

QVariantMap describe(const MixerModel& model, const BusModel& bus) {
    QVariantMap result = {{QStringLiteral("index"), bus.index()},
                          {QStringLiteral("label"), BusModel::label(bus.index())}};
    // Every bus row, also on the virtual buses, whose device and channels
    // are the virtual device's.
    for (const Param::Row& row : Param::rows()) {
        if (row.owner != Param::Owner::bus) continue;
        const QString key = QLatin1String(row.key);
        switch (row.kind) {
        case Param::Kind::level:
            result.insert(key, double(bus.level(row.id)));
            break;
        case Param::Kind::toggle:
            result.insert(key, bus.toggle(row.id));
            break;
        case Param::Kind::device:
            result.insert(key, bus.deviceUID().value_or(QString()));
            break;
        case Param::Kind::channels: {
            const std::optional<CA::AudioDeviceInfo> device = model.device(bus.deviceUID());
            // When the device is absent the channel count is taken as 2, so the stored pair can
            // still be written out as text.
            result.insert(
                key, OutputChannels::text(bus.channelLeft(), device ? device->outputChannels : 2));
            break;
        }
        // Bus rows of other kinds are skipped here, and setBusParameter refuses them.
        default:
            break;
        }
    }
    // As the strips' noise suppression reports its delay.
    result.insert(QStringLiteral("latencyFrames"), qlonglong(bus.latencyFrames()));
    return result;
}

void setStripParameter(MixerModel& model, StripModel& strip, const QString& parameter,
                       const QVariant& value) {
    // The strip can be asked only about a row that was found, so found is tested first; rowFor
    // then picks the fitting refusal or returns the row.
    const Param::Row* found = Param::find(Param::Owner::strip, parameter.toStdString());
    const Param::Row& row = rowFor(Param::Owner::strip, parameter, found && strip.has(found->id));
    // The readers' refusals use the row's own key, not the word the client typed.
    const QString key = QLatin1String(row.key);
    switch (row.kind) {
    case Param::Kind::level:
        strip.setLevel(row.id, level(value, key, row.range));
        break;
    case Param::Kind::toggle:
        strip.setToggle(row.id, boolean(value, key));
        break;
    case Param::Kind::routes:
        // Replaces all the routes at once; SetRoute and ToggleRoute are the calls for a single
        // one.
        strip.setRoutes(routesFrom(value));
        break;
    case Param::Kind::choice: {
        const QString wanted = text(value, key).trimmed().toLower();
        // The word is trimmed and lowered first, so " Mild " finds "mild". Its position among the
        // row's words becomes the Denoise value.
        const std::optional<int> choice = Param::choiceIndex(row, wanted.toStdString());
        if (!choice)
            invalid(QStringLiteral("A ") + QString::fromUtf8(row.spoken) + QLatin1Char(' ') +
                    choiceList(row) + QStringLiteral(" lehet, nem: ") + wanted);
        strip.setDenoise(Param::Denoise(*choice));
        break;
    }
    case Param::Kind::text:
        strip.setName(stripName(value));
        break;
    case Param::Kind::device:
        setStripDevice(model, strip, text(value, key));
        break;
    case Param::Kind::channels:
        setStripChannels(model, strip, value);
        break;
    case Param::Kind::source:
        setLoopSource(model, strip, value);
        break;
    case Param::Kind::strip:
        setDuckBy(model, strip, value);
        break;
    }
}

bool toggleStripSwitch(StripModel& strip, const QString& parameter) {
    const Param::Row* row = Param::find(Param::Owner::strip, parameter.toStdString());
    // A parameter of another kind, or a switch this strip lacks, gets the same refusal as an
    // unknown word, together with the list of strip switches.
    if (!row || row->kind != Param::Kind::toggle || !strip.has(row->id))
        invalid(QStringLiteral("Nem kapcsoló: ") + parameter + QStringLiteral(" (") +
                QString::fromStdString(Param::keys(Param::Owner::strip, Param::Kind::toggle)) +
                QStringLiteral(")."));
    strip.setToggle(row->id, !strip.toggle(row->id));
    // Read back from the strip rather than computed, so the caller learns the value that really
    // holds after the setter.
    return strip.toggle(row->id);
}

void setBusParameter(MixerModel& model, BusModel& bus, const QString& parameter,
                     const QVariant& value) {
    const Param::Row* found = Param::find(Param::Owner::bus, parameter.toStdString());
    // describe reports every handled bus row, even on a virtual bus, but a row the bus does not
    // have is refused here. A key in the map is therefore no promise that it can be set.
    const Param::Row& row = rowFor(Param::Owner::bus, parameter, found && bus.has(found->id));
    const QString key = QLatin1String(row.key);
    switch (row.kind) {
    case Param::Kind::level:
        bus.setLevel(row.id, level(value, key, row.range));
        break;
    case Param::Kind::toggle:
        bus.setToggle(row.id, boolean(value, key));
        break;
    case Param::Kind::device:
        setBusDevice(model, bus, text(value, key));
        break;
    case Param::Kind::channels:
        setBusChannels(model, bus, value);
        break;
    // A bus row whose kind has no branch here is answered as unknown, so a new kind in the table
    // needs its own case before clients can set it.
    default:
        unknownParameter(parameter);
    }
}

bool toggleBusSwitch(BusModel& bus, const QString& parameter) {
    const Param::Row* row = Param::find(Param::Owner::bus, parameter.toStdString());
    // Only rows of the toggle kind pass, because the flip below needs a current on or off value to
    // negate.
    if (!row || row->kind != Param::Kind::toggle)
        invalid(QStringLiteral("Nem kapcsoló: ") + parameter + QStringLiteral(" (") +
                QString::fromStdString(Param::keys(Param::Owner::bus, Param::Kind::toggle)) +
                QStringLiteral(")."));
    bus.setToggle(row->id, !bus.toggle(row->id));
    return bus.toggle(row->id);
}

QString statusText(const EngineStatus& status) {
    return status.text();
}

} // namespace Remote
