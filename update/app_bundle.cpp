/*
 * Describes an application bundle by its path and the values of its Info.plist. main() finds the
 * bundle of the running program or makes up a development one, and at() reads a given path. The
 * accessors fall back to defaults, so an unreadable list gives version "0", build 0 and the
 * default identifier instead of an error.
 */
#include "update/app_bundle.h"

#include "update/property_list.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr auto kDefaultIdentifier = "hu.korbelin.app";

} // namespace

AppBundle AppBundle::main() {
    // Contents/bin/korbelin inside Korbelin.app/ marks an installed bundle.
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    // Each cdUp() moves `bin`, so the order of the tests matters:
    // /opt/Korbelin.app/Contents/bin/korbelin ends at /opt/Korbelin.app. A failed test leaves
    // `exe` untouched for the fallback.
    QDir bin = exe.absoluteDir();
    if (bin.dirName() == u"bin" && bin.cdUp() && bin.dirName() == u"Contents" &&
        bin.exists(QStringLiteral("Info.plist")) && bin.cdUp())
        return at(bin.absolutePath());

    AppBundle dev;
    dev.path = exe.absolutePath();
    dev.development = true;
    dev.info.insert(QStringLiteral("CFBundleIdentifier"), QString::fromLatin1(kDefaultIdentifier));
    dev.info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(KORBELIN_VERSION));
    dev.info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral(KORBELIN_BUILD_NUMBER));
    return dev;
}

AppBundle AppBundle::at(const QString& path) {
    AppBundle bundle;
    bundle.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    bundle.info = readPropertyList(bundle.path + QStringLiteral("/Contents/Info.plist"))
                      .value_or(QVariantMap());
    return bundle;
}

// Only a real string counts; a number is not converted.
std::optional<QString> AppBundle::string(const QString& key) const {
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

QString AppBundle::shortVersion() const {
    return string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0"));
}

qint64 AppBundle::buildNumber() const {
    return decimalBuildNumber(info.value(QStringLiteral("CFBundleVersion"))).value_or(0);
}

QString AppBundle::identifier() const {
    return string(QStringLiteral("CFBundleIdentifier"))
        .value_or(QString::fromLatin1(kDefaultIdentifier));
}

// Takes a 64-bit integer or decimal text: " 42 " gives 42, while "1.2", an empty text or an
// overflow gives nothing.
std::optional<qint64> decimalBuildNumber(const QVariant& value) {
    if (value.typeId() == QMetaType::LongLong) return value.toLongLong();
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return number;
}
