/*
 * Zips a bundle and describes the archive for the update feed. makeRelease reads the version from
 * the bundle, collects its entries, writes the zip, then reads the finished file back and passes
 * those bytes to feedEntry. Size, hash and signature therefore all describe one array taken from
 * the disk.
 */
#include "tools/release_archive.h"

#include "tools/zip_writer.h"
#include "update/app_bundle.h"
#include "update/crypto.h"

#include <QFile>

QJsonObject feedEntry(const QByteArray& archive, const SigningKey& key, const QString& version,
                      qint64 build, const QUrl& url) {
    QJsonObject entry;
    entry.insert(QStringLiteral("version"), version);
    entry.insert(QStringLiteral("build"), build);
    entry.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    entry.insert(QStringLiteral("size"), archive.size());
    entry.insert(QStringLiteral("sha256"), sha256Hex(archive));
    // A failed signature is empty and so is its Base64 text, which is what makeRelease tests for.
    // A good one is 64 bytes, or 88 characters.
    entry.insert(QStringLiteral("signature"), QString::fromLatin1(key.sign(archive).toBase64()));
    return entry;
}

// error must not be null; it is written only on failure.
std::optional<QJsonObject> makeRelease(const QString& bundlePath, const QString& zipPath,
                                       const SigningKey& key, const QUrl& url, QString* error) {
    const AppBundle bundle = AppBundle::at(bundlePath);
    if (bundle.info.isEmpty()) {
        *error = bundlePath + QStringLiteral(": no readable Contents/Info.plist");
        return std::nullopt;
    }
    // The top folder gets this fixed name whatever the bundle is called on disk:
    // /tmp/Test.app/Contents/Info.plist is stored as Korbelin.app/Contents/Info.plist.
    const auto entries = folderEntries(bundlePath, QStringLiteral("Korbelin.app"));
    if (!entries) {
        *error = bundlePath + QStringLiteral(": cannot read the bundle");
        return std::nullopt;
    }
    if (const auto failure = writeZip(zipPath, *entries)) {
        *error = zipPath + QStringLiteral(": ") + *failure;
        return std::nullopt;
    }
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly)) {
        *error = zipPath + QStringLiteral(": ") + zip.errorString();
        return std::nullopt;
    }
    QJsonObject entry =
        feedEntry(zip.readAll(), key, bundle.shortVersion(), bundle.buildNumber(), url);
    // An archive without a signature is no release: no updater would take it.
    if (entry.value(QStringLiteral("signature")).toString().isEmpty()) {
        // Closed first, since some platforms refuse to remove an open file.
        zip.close();
        QFile::remove(zipPath);
        *error = zipPath + QStringLiteral(": signing failed");
        return std::nullopt;
    }
    return entry;
}
