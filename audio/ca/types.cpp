/*
 * Converts the loopback source to and from its text form and recognises the virtual devices' UIDs.
 */
#include "audio/ca/types.h"

namespace CA {

LoopSource LoopSource::parse(const std::optional<QString>& text) {
    if (!text) return system();
    if (*text == QLatin1String("off")) return off();
    // "app:org.demo.Radio" keeps "org.demo.Radio"; "app:" alone gives an app source with an empty
    // identifier.
    if (text->startsWith(QLatin1String("app:"))) return app(text->mid(4));
    return system();
}

QString LoopSource::text() const {
    switch (m_kind) {
    case Kind::off:
        return QStringLiteral("off");
    case Kind::app:
        return QStringLiteral("app:") + m_bundleID;
    case Kind::system:
        break;
    }
    return QStringLiteral("system");
}

namespace VirtualDeviceUID {

QStringList all() {
    return {input, aux, b1, b2, inputTap, auxTap, b1Feed, b2Feed};
}

bool isVirtual(const QString& uid) {
    // Tests the prefix, not membership in all().
    return uid.startsWith(prefix);
}

} // namespace VirtualDeviceUID

} // namespace CA
