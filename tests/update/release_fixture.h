// Builders for test bundles and release archives: an installed Korbelin.app,
// a newer one to publish, and the feed entry describing its archive.
#pragma once

#include "tools/bundle_signer.h"
#include "tools/zip_writer.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace Fixture {

struct BundleSpec {
    QString identifier = QStringLiteral("hu.korbelin.app");
    QString version = QStringLiteral("1.4.0");
    QString build = QStringLiteral("57");
    std::optional<QString> feedURL;
    std::optional<QString> publicKey;
    std::optional<QString> packageManager; // KRPackageManager
};

// [any] An XML property list of string values.
QByteArray plist(const QMap<QString, QString>& strings);

// [any] Writes parent/Korbelin.app: Info.plist from spec, an executable
// Contents/bin/korbelin that appends "started" to relaunched.txt beside the
// bundle, a resource file and a symlink to the executable. Signed with
// signer when given. Returns the bundle's path.
QString writeBundle(const QString& parent, const BundleSpec& spec, const SigningKey* signer);

struct Release {
    QByteArray zip;
    QJsonObject feed;
};

// [any] The bundle zipped as "Korbelin.app/…" followed by extra entries, and
// its feed entry signed by releaseKey (version and build from the bundle).
Release makeRelease(const QString& bundlePath, const SigningKey& releaseKey, const QUrl& url,
                    const std::vector<ZipEntry>& extra = {});

// [any] obj as compact JSON bytes.
QByteArray json(const QJsonObject& obj);

// [any] Every path under root except those under the skipped folders, with
// file sizes, symlink targets and a "/" after folders: a fingerprint to
// prove nothing was written elsewhere, the same on every file system.
QStringList listing(const QString& root, const QStringList& skipped);

// [any] Base64 of the raw public key.
QString publicKeyBase64(const SigningKey& key);

} // namespace Fixture
