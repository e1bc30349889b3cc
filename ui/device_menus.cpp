#include "ui/device_menus.h"

#include "model/channel_choice.h"
#include "model/mixer_model.h"

#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace DeviceMenus {
namespace {
const QString kEnDash = QStringLiteral("–");
} // namespace

QString marked(const QString& label, bool current) {
    return current ? label + QStringLiteral("  ✓") : label;
}

QString deviceTitle(const std::optional<QString>& uid,
                    const std::optional<CA::AudioDeviceInfo>& present, const QString& noneTitle) {
    if (present) return present->name;
    return uid ? QStringLiteral("Nem elérhető") : noneTitle;
}

QString missingHelp(const QString& deviceName, bool bus) {
    return QStringLiteral("%1 eszköz nem elérhető. Amíg vissza nem tér, %2 nem szól; "
                          "visszatérve a beállításaival folytatja.")
        .arg(deviceName, bus ? QStringLiteral("ez a busz") : QStringLiteral("ez a sáv"));
}

void chooseInputDevice(StripModel& strip, const CA::AudioDeviceInfo& device) {
    const int n = device.inputChannels;
    strip.setDeviceUID(device.uid);
    if (strip.channelLeft() >= n) strip.setChannelLeft(0);
    if (n > 1) {
        const std::optional<int> right = strip.channelRight();
        if (right && *right >= n) {
            // Moving the right channel onto a left channel that is already 1
            // would make a "pair" of one channel; take the first pair then.
            if (strip.channelLeft() == 1) strip.setChannelLeft(0);
            strip.setChannelRight(1);
        }
    } else {
        strip.setChannelRight(std::nullopt);
    }
}

void chooseOutputDevice(BusModel& bus, const CA::AudioDeviceInfo& device) {
    bus.setDeviceUID(device.uid);
    // The bus plays on its first channel and the next: keep only a pair the
    // device has, so no side ends up on a channel that does not exist.
    const std::vector<int> firsts = outputFirstChannels(device.outputChannels);
    if (std::find(firsts.begin(), firsts.end(), bus.channelLeft()) == firsts.end())
        bus.setChannelLeft(0);
}

std::vector<int> outputFirstChannels(int channels) {
    if (channels <= 0) return {};
    if (channels == 1) return {0};
    std::vector<int> firsts;
    for (int k = 0; k < channels - 1; k += 2) firsts.push_back(k);
    return firsts;
}

QString outputChannelLabel(int first, int channels) {
    QString label = QStringLiteral("Csat. ") + QString::number(first + 1);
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
        menu.addAction(marked(d.name, strip->deviceUID() == d.uid), [s, d] {
            if (s) chooseInputDevice(*s, d);
        });
    }
}

void fillInputChannelMenu(QMenu& menu, StripModel* strip, MixerModel* model) {
    const std::optional<CA::AudioDeviceInfo> device = model->device(strip->deviceUID());
    if (!device) return;
    QPointer<StripModel> s(strip);
    for (const ChannelChoice& c : ChannelChoice::inputChoices(device->inputChannels)) {
        const bool current = c.left == strip->channelLeft() && c.right == strip->channelRight();
        menu.addAction(marked(c.label(), current), [s, c] {
            if (!s) return;
            s->setChannelLeft(c.left);
            s->setChannelRight(c.right);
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
            if (b) chooseOutputDevice(*b, d);
        });
    }
}

void fillOutputChannelMenu(QMenu& menu, BusModel* bus, MixerModel* model) {
    const std::optional<CA::AudioDeviceInfo> device = model->device(bus->deviceUID());
    if (!device) return;
    QPointer<BusModel> b(bus);
    for (int k : outputFirstChannels(device->outputChannels)) {
        menu.addAction(
            marked(outputChannelLabel(k, device->outputChannels), k == bus->channelLeft()), [b, k] {
                if (b) b->setChannelLeft(k);
            });
    }
}

QString inputChannelTitle(const StripModel& strip, const MixerModel& model) {
    if (!model.device(strip.deviceUID())) return kEnDash;
    return ChannelChoice{strip.channelLeft(), strip.channelRight()}.label();
}

QString outputChannelTitle(const BusModel& bus, const MixerModel& model) {
    const std::optional<CA::AudioDeviceInfo> device = model.device(bus.deviceUID());
    if (!device) return kEnDash;
    return outputChannelLabel(bus.channelLeft(), device->outputChannels);
}

} // namespace DeviceMenus
