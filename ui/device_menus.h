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
