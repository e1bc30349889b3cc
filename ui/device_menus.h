// What the device and channel menus of strips and buses say and offer, and
// what choosing an entry writes into the model.
#pragma once

#include "audio/ca/types.h"

#include <QString>
#include <optional>
#include <vector>

class BusModel;
class MixerModel;
class QMenu;
class StripModel;

namespace DeviceMenus {

// [any] `label` followed by "  ✓" when `current`.
QString marked(const QString& label, bool current);

// [any] A device menu's title: the present device's name, "Nem elérhető"
// for a saved device that is not connected, `noneTitle` without a device.
QString deviceTitle(const std::optional<QString>& uid,
                    const std::optional<CA::AudioDeviceInfo>& present, const QString& noneTitle);

// [any] What a device menu says of a chosen device that is not connected:
// its name, and that the strip (or bus) is silent until it returns.
QString missingHelp(const QString& deviceName, bool bus);

// [main] Chooses an input device for a hardware strip and fixes its
// channels so they exist on the device: a left channel beyond the device
// goes to 0; a right channel beyond it goes to 1 on a multi-channel device
// (and the left to 0 should both then name channel 1); a device with one
// channel or none makes the strip mono.
void chooseInputDevice(StripModel& strip, const CA::AudioDeviceInfo& device);
// [main] Chooses an output device for bus; a first channel that is not one
// of the pairs the device offers goes to 0.
void chooseOutputDevice(BusModel& bus, const CA::AudioDeviceInfo& device);

// [any] First channels of the stereo pairs an n-channel output offers:
// none for n <= 0, only 0 for n = 1, else 0, 2, 4, … below n − 1.
std::vector<int> outputFirstChannels(int channels);
// [any] "Csat. 1–2" for the pair at k on an n-channel output, "Csat. 1" when
// k + 2 > n.
QString outputChannelLabel(int first, int channels);

// [main] The menus' items, built when a menu opens.
void fillInputDeviceMenu(QMenu& menu, StripModel* strip, MixerModel* model);
void fillInputChannelMenu(QMenu& menu, StripModel* strip, MixerModel* model);
void fillOutputDeviceMenu(QMenu& menu, BusModel* bus, MixerModel* model);
void fillOutputChannelMenu(QMenu& menu, BusModel* bus, MixerModel* model);

// [main] Titles of the channel menus: the current choice when its device is
// present, else "–".
QString inputChannelTitle(const StripModel& strip, const MixerModel& model);
QString outputChannelTitle(const BusModel& bus, const MixerModel& model);

} // namespace DeviceMenus
