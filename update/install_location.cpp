/*
 * Answers whether the bundle may be replaced where it lies, as a message for the user or nothing
 * when no obstacle is found; Updater's constructor turns either message into its disabled phase.
 */
#include "update/install_location.h"

#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>
#include <unistd.h>

std::optional<QString> packageManagerNotice(const AppBundle& bundle) {
    // A missing value and one of only spaces both end up empty and give no notice.
    const QString manager =
        bundle.string(QStringLiteral("KRPackageManager")).value_or(QString()).trimmed();
    if (manager.isEmpty()) return std::nullopt;
    return QStringLiteral("A Korbelint a rendszer csomagkezelője (%1) telepítette, ezért a "
                          "frissítések is a csomagkezelőn keresztül érkeznek.")
        .arg(manager);
}

std::optional<QString> installLocationProblem(const QString& bundlePath) {
    const QByteArray path = QFile::encodeName(bundlePath);
    struct statvfs volume {};
    if (statvfs(path.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return QStringLiteral("A Korbelin csak olvasható lemezről fut (pl. egy lemezképről) – "
                              "másold egy írható mappába.");
    // The swap renames the bundle within its parent folder.
    const QByteArray parent = QFile::encodeName(QFileInfo(bundlePath).absolutePath());
    // For "/opt/apps/Korbelin.app" this tests "/opt/apps". access() judges by the real user id,
    // not the effective one.
    if (access(parent.constData(), W_OK) != 0)
        return QStringLiteral("Nincs írási jogod a Korbelin mappájához, ezért az automatikus "
                              "frissítés nem működik.");
    return std::nullopt;
}
