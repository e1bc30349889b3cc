/*
 * Turns a feed answer into a ReleaseInfo, or into nothing if one field is unusable, so callers
 * never get a half-filled release. The helpers text() and integer() check the type of a single
 * key. Separately, version texts are cut into three numbers, which lets systemAtLeast() compare
 * the running glibc with a required one.
 */
#include "update/release_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <gnu/libc-version.h>

namespace {

// An absent key and one of another type both give nothing; an empty text is accepted.
std::optional<QString> text(const QJsonObject& obj, const char* key) {
    const QJsonValue value = obj.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// JSON numbers are doubles: an integer is one without a fractional part that
// fits the range doubles hold exactly.
std::optional<qint64> integer(const QJsonObject& obj, const char* key) {
    const QJsonValue value = obj.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    constexpr double kExact = 9007199254740992.0; // 2^53
    // 3.5 is refused for its fraction, while 1e3 passes as 1000. Above 2^53 neighbouring integers
    // share one double, so the value could differ from the one written.
    if (d != std::floor(d) || std::fabs(d) > kExact) return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace

std::optional<ReleaseInfo> decodeReleaseInfo(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject obj = doc.object();

    const auto version = text(obj, "version");
    const auto build = integer(obj, "build");
    const auto url = text(obj, "url");
    const auto size = integer(obj, "size");
    const auto sha256 = text(obj, "sha256");
    const auto signature = text(obj, "signature");
    if (!version || !build || !url || !size || !sha256 || !signature) return std::nullopt;

    // Releases come only over verified TLS.
    const QUrl parsed(*url, QUrl::StrictMode);
    // A relative address has no scheme and fails here too.
    if (!parsed.isValid() || parsed.scheme() != u"https" || parsed.host().isEmpty())
        return std::nullopt;

    ReleaseInfo info;
    info.version = *version;
    info.build = *build;
    info.url = parsed;
    info.size = *size;
    info.sha256 = *sha256;
    info.signature = *signature;
    // Optional keys may be absent or null; of the wrong type they are as
    // wrong as required ones.
    const auto optionalText = [&](const char* key, std::optional<QString>& out) {
        // Absence is success and leaves out empty; only a present value of the wrong type makes
        // the lambda return false.
        if (obj.value(QLatin1String(key)).isUndefined() || obj.value(QLatin1String(key)).isNull())
            return true;
        out = text(obj, key);
        return out.has_value();
    };
    if (!optionalText("minimumSystemVersion", info.minimumSystemVersion) ||
        !optionalText("notes", info.notes) || !optionalText("published", info.published))
        return std::nullopt;
    // The same rule as for the optional texts, applied to an integer.
    const QJsonValue driverBuild = obj.value(QLatin1String("driverBuild"));
    if (!driverBuild.isUndefined() && !driverBuild.isNull()) {
        info.driverBuild = integer(obj, "driverBuild");
        if (!info.driverBuild) return std::nullopt;
    }
    return info;
}

std::array<int, 3> parseSystemVersion(const QString& text) {
    std::array<int, 3> parts{0, 0, 0};
    size_t n = 0;
    for (const QString& part : text.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // A dropped part takes no place, so later ones move up: "14.x.2" gives {14, 2, 0}. A
        // number too large for int is dropped as well.
        if (!ok) continue;
        if (n == parts.size()) break;
        parts[n++] = value;
    }
    return parts;
}

bool systemAtLeast(const QString& version) {
    const auto have = parseSystemVersion(QString::fromLatin1(gnu_get_libc_version()));
    // Arrays compare part by part as numbers, so 2.31 is at least 2.9, which a text comparison
    // would deny. A version without any number becomes {0, 0, 0}, which each system meets.
    return have >= parseSystemVersion(version);
}
