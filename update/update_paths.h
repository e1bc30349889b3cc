// Where the updater keeps its files: staged builds under the XDG cache
// folder, the installer's log under the XDG state folder.
#pragma once

#include <QString>

namespace UpdatePaths {

// [any] ~/.cache (or $XDG_CACHE_HOME) + "/hu.korbelin.app".
QString cacheRoot();
// [any] cacheRoot() + "/Updates": at most one build folder lives here.
QString updates();
// [any] updates() + "/" + build.
QString buildFolder(qint64 build);
// [any] $XDG_STATE_HOME (default ~/.local/state) + "/korbelin".
QString logFolder();
// [any] logFolder() + "/update.log".
QString logFile();

} // namespace UpdatePaths
