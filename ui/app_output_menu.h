// The "Alkalmazások hangja" submenu of the settings and tray menus: each
// application that has sound now, with a choice of where it plays. A
// choice is one model call; a refusal reaches the person as the message.
#pragma once

class MixerModel;
class QMenu;

namespace AppOutputMenu {

inline constexpr const char* kTitle = "Alkalmazások hangja";

// [main] Replaces the menu's items with the model's applications as they
// are now. An application the loopback strip holds is shown disabled, with
// the reason as its tooltip.
void fill(QMenu& menu, MixerModel* model);

} // namespace AppOutputMenu
