// The command-line self tests. Each prints one line per step on standard
// output and returns the process status: 0 for PASS, 1 for FAIL. They run on
// the main thread of a Qt application object and pump its event loop while
// they wait; none needs a display.
#pragma once

#include "update/app_bundle.h"
#include "update/updater_settings.h"

#include <QString>
#include <optional>

namespace SelfTest {

// [main] The engine runs on the default output (and, when given, on
// a2Device through bus A2) and its I/O procedure fires at the expected rate.
int run(const std::optional<QString>& a2Device);

// [main] The release feed is checked; a newer build is downloaded, verified
// and staged, and with install the installer is started.
int update(bool install);
// [main] The same for a given bundle and updater settings.
int update(bool install, const AppBundle& bundle, const UpdaterSettings& settings);

// [main] A process tap becomes part of the engine's aggregate device.
int loop();

// [main] A 440 Hz tone written to workDir is played into bus A2, recorded
// from it and analysed.
int tape(const QString& workDir);

} // namespace SelfTest
