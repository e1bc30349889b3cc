// Whether the updater can replace the installed bundle where it lies.
#pragma once

#include <QString>
#include <optional>

// [any] The user-facing reason why the bundle at bundlePath cannot be
// replaced in place (read-only file system, folder not writable by the
// user), or nothing when it can. A file system whose flags cannot be read is
// taken as writable.
std::optional<QString> installLocationProblem(const QString& bundlePath);
