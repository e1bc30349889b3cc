/*
 * Finds the driver bundle and its install script and reads a bundle's build number. Both searches
 * look inside the application bundle first, unless it is a development one, and then fall back to
 * the build tree. The fallback script is located from the driver found, so findCarriedDriver has
 * to run first.
 */
#include "model/driver_bundle.h"

#include "update/property_list.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kFolderTries = 6;

std::optional<QString> existing(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    return QDir::cleanPath(path);
}

} // namespace

std::optional<int64_t> parseBuildNumber(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    // Empty text and a lone sign both end here.
    if (i == text.size()) return std::nullopt;
    // Checked by hand because toLongLong accepts surrounding white space: " 12" must be refused.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10); // fails on overflow
    if (!ok) return std::nullopt;
    return int64_t(value);
}

std::optional<int64_t> driverBuildNumber(const QString& bundlePath) {
    const std::optional<QVariantMap> info =
        readPropertyList(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!info) return std::nullopt;
    const QVariant version = info->value(QStringLiteral("CFBundleVersion"));
    // A version stored as a number instead of text is refused, not converted.
    if (version.typeId() != QMetaType::QString) return std::nullopt;
    return parseBuildNumber(version.toString());
}

std::optional<QString> findCarriedDriver(const AppBundle& bundle, const QString& executablePath) {
    if (!bundle.development) {
        if (auto inside =
                existing(bundle.path + QStringLiteral("/Contents/Resources/Korbelin.driver")))
            return inside;
    }
    QString folder = QFileInfo(executablePath).absolutePath();
    // For /w/out/bin/app this tries /w/out/bin, /w/out, /w and then the root, where the parent
    // equals the folder and the loop ends early.
    for (int i = 0; i < kFolderTries; ++i) {
        if (auto found = existing(folder + QStringLiteral("/build/Korbelin.driver"))) return found;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) break; // the root
        folder = parent;
    }
    return std::nullopt;
}

std::optional<QString> findInstallScript(const AppBundle& bundle,
                                         const std::optional<QString>& carriedDriver) {
    if (!bundle.development) {
        if (auto inside = existing(bundle.path + QStringLiteral("/Contents/Resources/install.sh")))
            return inside;
    }
    // From /w/build/Korbelin.driver the path becomes /w/build/../driver/install.sh, which
    // existing() tidies to /w/driver/install.sh.
    if (!carriedDriver) return std::nullopt;
    // build/Korbelin.driver sits two levels below the tree's root.
    return existing(
        QFileInfo(*carriedDriver).absoluteDir().filePath(QStringLiteral("../driver/install.sh")));
}
