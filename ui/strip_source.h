// The source area of a strip, by kind: device and channel menus for a
// hardware input, the fixed virtual device for a virtual input, the loopback
// source menu with its "mute original" switch, nothing for the player.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/parameters.h"

#include <QWidget>

class ChipToggle;
struct EngineStatus;
class FieldMenu;
class MixerModel;
class SourceField;
class StripModel;

struct StripSource {
    QWidget* area = nullptr; // null for the player strip
    FieldMenu* deviceMenu = nullptr;
    FieldMenu* channelMenu = nullptr;
    SourceField* virtualField = nullptr;
    FieldMenu* loopMenu = nullptr;
    ChipToggle* muteOriginal = nullptr;
    ChipToggle* denoise = nullptr; // hardware strips: click steps off, mild, strong
};

// [main] Builds the area for strip's kind and keeps it current through the
// strip's and the mixer's change signals; `parent` owns the widgets.
StripSource makeStripSource(StripModel* strip, MixerModel* model, QWidget* parent);

// [any] The noise suppression switch's title and help for a strength
// ("off", "mild", "strong") under the engine's status: the delay it adds, or
// that the running rate cannot be processed.
QString denoiseTitle(Param::Denoise strength);
// [any] The strength in a sentence: "ki", "enyhe", "erős".
QString denoiseWord(Param::Denoise strength);
QString denoiseHelp(const EngineStatus& status);
// [any] Whether suppression is on and the running rate lets it work.
bool denoiseWorking(Param::Denoise strength, const EngineStatus& status);

// The loopback menu's help text.
extern const QString kLoopHelp;
