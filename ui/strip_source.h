// The source area of a strip, by kind: device and channel menus for a
// hardware input, the fixed virtual device for a virtual input, the loopback
// source menu with its "mute original" switch, nothing for the player.
// All members are [main] unless marked otherwise.
#pragma once

#include <QWidget>

class ChipToggle;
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
};

// [main] Builds the area for strip's kind and keeps it current through the
// strip's and the mixer's change signals; `parent` owns the widgets.
StripSource makeStripSource(StripModel* strip, MixerModel* model, QWidget* parent);

// The loopback menu's help text.
extern const QString kLoopHelp;
