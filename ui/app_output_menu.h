// The "Alkalmazások hangja" submenu of the settings and tray menus: each
// application that has sound now, with a choice of where it plays. A
// choice is one model call; a refusal reaches the person as the message.
#pragma once

#include "model/mixer_model.h"

class QMenu;

namespace AppOutputMenu {

inline constexpr const char* kTitle = "Alkalmazások hangja";
inline constexpr const char* kNone = "Most egy alkalmazás sem ad hangot";

// [main] Replaces the menu's items with the model's applications as they
// are now. An application the loopback strip holds is shown disabled, with
// the reason as its tooltip.
void fill(QMenu& menu, MixerModel* model);

// [main] Adds to `menu` the places `app` may play, the one it plays on
// checked; choosing one moves it.
void addTargets(QMenu& menu, MixerModel* model, const MixerModel::AppOutput& app);

// [main] The name of the place `app` plays on, as the menus spell it.
QString targetName(const MixerModel& model, const MixerModel::AppOutput& app);

} // namespace AppOutputMenu
