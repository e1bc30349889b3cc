// One release as the feed describes it, and the system-version check that
// decides whether this machine can run it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

struct ReleaseInfo {
    QString version;
    qint64 build = 0;
    QUrl url;
    qint64 size = 0;
    QString sha256;
    QString signature;
    std::optional<QString> minimumSystemVersion;
    std::optional<qint64> driverBuild;
    std::optional<QString> notes;
    std::optional<QString> published;

    bool operator==(const ReleaseInfo&) const = default;
};

// [any] Decodes one feed answer: exactly one JSON object with the required
// keys of the right types and an absolute https "url". Unknown keys are
// ignored; anything else wrong gives nothing.
std::optional<ReleaseInfo> decodeReleaseInfo(const QByteArray& json);

// [any] "14.2.x" → {14, 2, 0}: parts split at dots, empty and non-numeric
// parts dropped, the first three taken, missing ones 0.
std::array<int, 3> parseSystemVersion(const QString& text);

// [any] True when the C library of this system is at least version; a
// prebuilt release needs the glibc it was built against.
bool systemAtLeast(const QString& version);
