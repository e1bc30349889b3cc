// Where the virtual-device driver bundle and its installer are, and which
// build a bundle carries. All functions are [any] and read only the disk.
#pragma once

#include "update/app_bundle.h"

#include <QString>
#include <cstdint>
#include <optional>

// A whole decimal number: an optional sign and one or more digits, nothing
// else, within the signed 64-bit range.
std::optional<int64_t> parseBuildNumber(const QString& text);
// "CFBundleVersion" of the bundle's Contents/Info.plist when it is a text
// holding a build number; nothing otherwise.
std::optional<int64_t> driverBuildNumber(const QString& bundlePath);

// The driver the program carries: Contents/Resources/Korbelin.driver of the
// application bundle, else build/Korbelin.driver in the executable's folder
// or one of its five nearest parents (a development tree).
std::optional<QString> findCarriedDriver(const AppBundle& bundle, const QString& executablePath);
// Contents/Resources/install.sh of the application bundle, else
// driver/install.sh of the development tree that holds the carried driver.
std::optional<QString> findInstallScript(const AppBundle& bundle,
                                         const std::optional<QString>& carriedDriver);
