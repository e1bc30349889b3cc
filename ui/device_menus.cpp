/*
 * Turns the device and channel state of the model into menu titles, help texts and entries. The
 * fill functions read the strip or bus and the model directly while adding entries, so those must
 * exist then. The entries run later and hold weak pointers, so choosing one after its strip or bus
 * is gone does nothing. A channel menu first looks up the chosen device, since its channel count
 * determines what is offered.
 */
#include "ui/device_menus.h"

#include "model/channel_choice.h"
#include "model/mixer_model.h"

#include <QMenu>
#include <QPointer>

namespace DeviceMenus {
namespace {
const QString kEnDash = QStringLiteral("–");
} // namespace

QString marked(const QString& label, bool current) {
    return current ? label + QStringLiteral("  ✓") : label;
}

QString deviceTitle(const std::optional<QString>& uid,
                    const std::optional<CA::AudioDeviceInfo>& present, const QString& noneTitle) {
    // A present device wins; a uid without one means a saved choice that is away. Only with
    // neither is `noneTitle` used.
    if (present) return present->name;
    return uid ? QStringLiteral("Nem elérhető") : noneTitle;
}

QString missingHelp(const QString& deviceName, bool bus) {
    // The two-argument arg() replaces both places in one pass, so a device name that happens to
    // contain "%2" stays as it is.
    return QStringLiteral("%1 eszköz nem elérhető. Amíg vissza nem tér, %2 nem szól; "
                          "visszatérve a beállításaival folytatja.")
        .arg(deviceName, bus ? QStringLiteral("ez a busz") : QStringLiteral("ez a sáv"));
}

QString outputChannelLabel(int first, int channels) {
    QString label = QStringLiteral("Csat. ") + QString::number(first + 1);
    // `first` counts from zero: 2 on a 4-channel output gives "Csat. 3–4", while 2 on a 3-channel
    // one stops at "Csat. 3", because 4 <= 3 fails.
    if (first + 2 <= channels) label += kEnDash + QString::number(first + 2);
    return label;
}

void fillInputDeviceMenu(QMenu& menu, StripModel* strip, MixerModel* model) {
    QPointer<StripModel> s(strip);
    menu.addAction(QStringLiteral("Nincs"), [s] {
        if (s) s->setDeviceUID(std::nullopt);
    });
    menu.addSeparator();
    for (const CA::AudioDeviceInfo& d : model->inputDevices()) {
        // `d` is captured by value, as the loop's reference is gone by the time the entry is
        // chosen.
        menu.addAction(marked(d.name, strip->deviceUID() == d.uid), [s, d] {
            if (s) s->chooseDevice(d);
        });
    }
}

void fillInputChannelMenu(QMenu& menu, StripModel* strip, MixerModel* model) {
    const std::optional<CA::AudioDeviceInfo> device = model->device(strip->deviceUID());
    // Without the device its channel count is unknown, and the menu stays empty.
    if (!device) return;
    QPointer<StripModel> s(strip);
    for (const ChannelChoice& c : ChannelChoice::inputChoices(device->inputChannels)) {
        // Both sides must match, so a choice that shares just the left channel is not ticked.
        const bool current = c.left == strip->channelLeft() && c.right == strip->channelRight();
        menu.addAction(marked(c.label(), current), [s, c] {
            if (!s) return;
            s->setChannels(c.left, c.right);
        });
    }
}

void fillOutputDeviceMenu(QMenu& menu, BusModel* bus, MixerModel* model) {
    QPointer<BusModel> b(bus);
    menu.addAction(QStringLiteral("Nincs"), [b] {
        if (b) b->setDeviceUID(std::nullopt);
    });
    menu.addSeparator();
    for (const CA::AudioDeviceInfo& d : model->outputDevices()) {
        menu.addAction(marked(d.name, bus->deviceUID() == d.uid), [b, d] {
            if (b) b->chooseDevice(d);
        });
    }
}

void fillOutputChannelMenu(QMenu& menu, BusModel* bus, MixerModel* model) {
    const std::optional<CA::AudioDeviceInfo> device = model->device(bus->deviceUID());
    if (!device) return;
    QPointer<BusModel> b(bus);
    for (int k : OutputChannels::firsts(device->outputChannels)) {
        // Only the left channel is written, so comparing it with k is enough to find the current
        // entry.
        menu.addAction(
            marked(outputChannelLabel(k, device->outputChannels), k == bus->channelLeft()), [b, k] {
                if (b) b->setChannelLeft(k);
            });
    }
}

QString inputChannelTitle(const StripModel& strip, const MixerModel& model) {
    // The strip may still hold channels while its device is away; the dash is shown in their
    // place.
    if (!model.device(strip.deviceUID())) return kEnDash;
    return ChannelChoice{strip.channelLeft(), strip.channelRight()}.label();
}

QString outputChannelTitle(const BusModel& bus, const MixerModel& model) {
    const std::optional<CA::AudioDeviceInfo> device = model.device(bus.deviceUID());
    if (!device) return kEnDash;
    return outputChannelLabel(bus.channelLeft(), device->outputChannels);
}

} // namespace DeviceMenus
