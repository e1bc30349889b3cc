// Starting with the desktop session: an XDG autostart entry in the user's
// configuration ($XDG_CONFIG_HOME/autostart) that runs the program hidden,
// in the tray. The entry is the only state: the settings menu and the
// remote control read it each time, so a desktop's own switch is respected.
#pragma once

#include <QString>
#include <optional>

namespace Autostart {

// [any] The entry: $XDG_CONFIG_HOME/autostart/hu.korbelin.Korbelin.desktop.
QString entryPath();
// [any] Whether the session starts Korbelin: the entry exists and neither
// hides itself (Hidden=true) nor is switched off (X-GNOME-Autostart-enabled).
bool enabled();
// [any] The entry that starts `program` hidden.
QString entryText(const QString& program);
// [any] Writes the entry for `program`, or removes it; nothing on success,
// else the Hungarian reason, with the entry as it was.
std::optional<QString> setEnabled(bool on, const QString& program);

} // namespace Autostart
