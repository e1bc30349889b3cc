// Reading XML property lists (the Info.plist of an application bundle).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// [any] Parses an XML property list whose top-level value is a dictionary.
// Strings become QString, integers qint64, reals double, true/false bool,
// data QByteArray, dates QDateTime, arrays QVariantList, dictionaries
// QVariantMap. Anything malformed gives nothing.
std::optional<QVariantMap> parsePropertyList(const QByteArray& xml);

// [any] Reads and parses the file at path; nothing when it cannot be read.
std::optional<QVariantMap> readPropertyList(const QString& path);
