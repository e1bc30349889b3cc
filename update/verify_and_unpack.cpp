/*
 * Takes a downloaded archive through checks ordered so that each guards the next: size, hash and
 * signature over the raw bytes, then unpacking, then identity, build and code signature of the
 * unpacked bundle. ArchiveBytes opens the file once and holds its contents through all steps. A
 * failed step throws, and Updater::verify() then removes the whole build folder.
 */
#include "update/verify_and_unpack.h"

#include "update/app_bundle.h"
#include "update/bundle_signature.h"
#include "update/crypto.h"
#include "update/property_list.h"
#include "update/secure_unzip.h"

#include <QDir>
#include <QFile>

namespace {

// The archive's bytes, mapped when possible; the one buffer feeds the hash,
// the signature check and the unpacking, so what is unpacked is exactly
// what was verified.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const QString& path) : m_file(path) {
        if (!m_file.open(QIODevice::ReadOnly))
            throw ArchiveReadError(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
        const qint64 size = m_file.size();
        // An empty file cannot be mapped, so it takes the readAll() path, as does a failed map().
        if (size > 0) {
            if (const uchar* map = m_file.map(0, size)) {
                m_view = QByteArrayView(reinterpret_cast<const char*>(map), size);
                return;
            }
        }
        m_copy = m_file.readAll();
        if (m_file.error() != QFileDevice::NoError)
            throw ArchiveReadError(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
        m_view = m_copy;
    }
    QByteArrayView view() const { return m_view; }

private:
    QFile m_file;
    QByteArray m_copy;
    // Points into the mapping or into m_copy, so it must not outlive this object.
    QByteArrayView m_view;
};

} // namespace

QString verifyAndUnpack(const QString& zipPath, const ReleaseInfo& release,
                        const QByteArray& publicKey, const QString& bundleID,
                        const std::optional<QString>& team, const QString& dir) {
    const ArchiveBytes archive(zipPath);
    const QByteArrayView bytes = archive.view();

    // The cheapest test comes first: a file of the wrong length is refused without hashing it.
    if (bytes.size() != release.size) throw VerifyError(QStringLiteral("hibás méret"));
    // Only the feed's digest is lowered, so the match relies on sha256Hex() returning lower-case
    // digits.
    if (sha256Hex(bytes) != release.sha256.toLower())
        throw VerifyError(QStringLiteral("hibás ellenőrzőösszeg"));
    const auto signature = decodeBase64(release.signature);
    if (!signature || !ed25519Verify(publicKey, bytes, *signature))
        throw VerifyError(QStringLiteral("érvénytelen digitális aláírás"));

    // Only now are the archive's contents trusted enough to unpack.
    const QString unpacked = dir + QStringLiteral("/unpacked");
    // Leftovers of an earlier run would otherwise mix with the new files.
    QDir(unpacked).removeRecursively();
    if (!extractZip(bytes, unpacked)) throw VerifyError(QStringLiteral("kicsomagolási hiba"));

    const QString app = unpacked + QStringLiteral("/Korbelin.app");
    const auto info = readPropertyList(app + QStringLiteral("/Contents/Info.plist"));
    if (!info) throw VerifyError(QStringLiteral("hiányzó Info.plist"));

    const QVariant identifier = info->value(QStringLiteral("CFBundleIdentifier"));
    const auto build = decimalBuildNumber(info->value(QStringLiteral("CFBundleVersion")));
    // The archive signature does not tie the contents to this feed entry; a signed archive of
    // build 119 announced as 121 stops here.
    if (identifier.typeId() != QMetaType::QString || identifier.toString() != bundleID ||
        build != release.build)
        throw VerifyError(QStringLiteral("nem egyező alkalmazás vagy verzió"));

    // A bundle has a team exactly when its signature is valid.
    const auto appTeam = BundleSignature::teamIdentifier(app);
    if (!appTeam) throw VerifyError(QStringLiteral("sérült kódaláírás"));
    // Without a team from the running bundle there is nothing to compare, and having a team at all
    // is enough.
    if (team && *appTeam != *team) throw VerifyError(QStringLiteral("más fejlesztő írta alá"));
    return app;
}
