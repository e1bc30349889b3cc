// Whether the updater can replace the installed bundle where it lies.
#pragma once

#include "update/app_bundle.h"

#include <QString>
#include <optional>

// [any] Why the updater leaves a bundle alone that the system's package
// manager installed (its Info.plist names the manager under
// KRPackageManager): that manager owns the files and brings the updates.
// Nothing for any other bundle.
std::optional<QString> packageManagerNotice(const AppBundle& bundle);

// [any] The user-facing reason why the bundle at bundlePath cannot be
// replaced in place (read-only file system, folder not writable by the
// user), or nothing when it can. A file system whose flags cannot be read is
// taken as writable.
std::optional<QString> installLocationProblem(const QString& bundlePath);
