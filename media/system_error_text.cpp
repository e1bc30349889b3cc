/*
 * Turns an errno value into a short Hungarian reason through a single switch, with the system's
 * own wording as the fallback.
 */
#include "media/system_error_text.h"

#include <cerrno>
#include <cstring>

QString systemErrorText(int code) {
    switch (code) {
    case EROFS:
        return QStringLiteral("csak olvasható fájlrendszer");
    case EACCES:
    case EPERM:
        return QStringLiteral("nincs hozzá jogosultság");
    case ENOSPC:
        return QStringLiteral("megtelt a lemez");
    case EDQUOT:
        return QStringLiteral("elfogyott a lemezkvóta");
    case ENOENT:
        return QStringLiteral("nincs ilyen fájl vagy mappa");
    case ENOTDIR:
        return QStringLiteral("az útvonal egyik tagja nem mappa");
    case EEXIST:
        return QStringLiteral("ilyen nevű fájl már létezik");
    }
    // strerror returns bytes in the locale's encoding, so they are decoded as local 8-bit text.
    return QString::fromLocal8Bit(std::strerror(code));
}
