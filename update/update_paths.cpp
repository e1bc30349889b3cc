/*
 * Builds each updater path by appending fixed names to a cache base or a state base; the functions
 * only compose strings, so callers create the folders.
 */
#include "update/update_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace UpdatePaths {

QString cacheRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/hu.korbelin.app");
}

QString updates() {
    return cacheRoot() + QStringLiteral("/Updates");
}

QString buildFolder(qint64 build) {
    return updates() + u'/' + QString::number(build);
}

QString logFolder() {
    // Qt 6.4 has no state location; the XDG rule is short.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset, as the XDG rule asks.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/korbelin");
}

QString logFile() {
    return logFolder() + QStringLiteral("/update.log");
}

} // namespace UpdatePaths
