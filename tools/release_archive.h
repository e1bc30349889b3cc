// Making a release: the zipped bundle and the feed entry describing it.
#pragma once

#include "tools/bundle_signer.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

// [any] The feed entry for the archive bytes: version and build as given,
// url, size, lower-case hex SHA-256 and the Base64 Ed25519 signature by key
// (empty when signing failed).
QJsonObject feedEntry(const QByteArray& archive, const SigningKey& key, const QString& version,
                      qint64 build, const QUrl& url);

// [any] Zips the bundle folder as "Korbelin.app/…" into zipPath and returns its
// feed entry, version and build taken from the bundle's Info.plist. On
// failure, nothing and the reason in error; no archive is left when signing
// it failed.
std::optional<QJsonObject> makeRelease(const QString& bundlePath, const QString& zipPath,
                                       const SigningKey& key, const QUrl& url, QString* error);
