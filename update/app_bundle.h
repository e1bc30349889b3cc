// The application bundle: the self-contained Korbelin.app folder with its
// Contents/Info.plist. A development build runs outside any bundle.
#pragma once

#include <QString>
#include <QVariantMap>

struct AppBundle {
    // Absolute path of the Korbelin.app folder; for a development build, the
    // folder holding the executable.
    QString path;
    // The Info.plist dictionary (empty when the bundle has none).
    QVariantMap info;
    // True when this is a development build without a bundle.
    bool development = false;

    // [any] The bundle of the running program, found from /proc/self/exe: a
    // development build gets the version and build number of the build system
    // and no feed settings.
    static AppBundle main();
    // [any] The bundle at path, reading its Contents/Info.plist.
    static AppBundle at(const QString& path);

    // [any] A text value of info, or nothing when absent or not a text.
    std::optional<QString> string(const QString& key) const;
    // [any] "CFBundleShortVersionString", "0" when absent.
    QString shortVersion() const;
    // [any] "CFBundleVersion" read as a decimal integer, 0 when absent or not
    // a number.
    qint64 buildNumber() const;
    // [any] "CFBundleIdentifier", "hu.korbelin.app" when absent.
    QString identifier() const;
};

// [any] A bundle build number read as a decimal integer: nothing when the
// value is missing or not a plain decimal number.
std::optional<qint64> decimalBuildNumber(const QVariant& value);
