// The bundle signature: what makes a signed bundle valid, and what breaks it.
#include "release_fixture.h"
#include "update/bundle_signature.h"
#include "update/crypto.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Append mode creates a missing file, so this serves both to alter a file and to add one; the
// directory must exist. A failed ASSERT leaves only this helper, not the calling test.
void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

} // namespace

TEST(BundleSignature, SignedBundleIsValidWithTheTeamOfItsKey) {
    QTemporaryDir dir;
    const SigningKey key = SigningKey::generate();
    // A key pointer makes writeBundle() sign the bundle; the tests below pass nullptr to get an
    // unsigned one.
    const QString app = Fixture::writeBundle(dir.path(), {}, &key);
    EXPECT_EQ(BundleSignature::problem(app), std::nullopt);
    // The team is the first ten hex digits of the public key's SHA-256, in capitals. It is worked
    // out here by hand so that the check does not lean on the code under test.
    const QString expected = sha256Hex(key.rawPublicKey()).left(10).toUpper();
    EXPECT_EQ(BundleSignature::teamIdentifier(app), expected);
    const SigningKey otherKey = SigningKey::generate();
    const QString other = Fixture::writeBundle(dir.filePath("other"), {}, &otherKey);
    EXPECT_NE(BundleSignature::teamIdentifier(other), expected);
}

TEST(BundleSignature, EveryChangeAfterSigningInvalidatesIt) {
    // The list covers altered, removed and added files, replaced and outward links, and a manifest
    // or signature that was changed or deleted.
    const std::function<void(const QString&)> changes[] = {
        [](const QString& app) { append(app + "/Contents/bin/korbelin", "#"); },
        [](const QString& app) { QFile::remove(app + "/Contents/Resources/notes.txt"); },
        [](const QString& app) { append(app + "/Contents/Resources/added.txt", "new"); },
        [](const QString& app) {
            // append() makes no directories, so the path comes first. The case shows that a new
            // directory deep in the bundle is noticed as well.
            QDir().mkpath(app + "/Contents/Hidden/deep");
            append(app + "/Contents/Hidden/deep/x", "x");
        },
        [](const QString& app) {
            // QFile::link() does not replace an existing file, so the old entry is removed first.
            // The new target stays inside the bundle, so the entry's change itself must be caught,
            // not an escape.
            QFile::remove(app + "/Contents/Resources/run");
            QFile::link("../Info.plist", app + "/Contents/Resources/run");
        },
        [](const QString& app) { QFile::link("/etc/passwd", app + "/Contents/Resources/abs"); },
        [](const QString& app) { QFile::link("../../..", app + "/Contents/Resources/up"); },
        [](const QString& app) { append(app + "/Contents/_CodeSignature/CodeResources", " "); },
        [](const QString& app) {
            QFile sig(app + "/Contents/_CodeSignature/CodeResources.sig");
            ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
            // This is well-formed base64, so the refusal cannot be put down to the encoding.
            sig.write(QByteArray(64, 'A').toBase64());
        },
        [](const QString& app) {
            QFile::remove(app + "/Contents/_CodeSignature/CodeResources.sig");
        },
    };
    int n = 0;
    // Each change gets a newly signed bundle and key in its own directory, so no failure can be
    // caused by an earlier change.
    for (const auto& change : changes) {
        QTemporaryDir dir;
        const SigningKey key = SigningKey::generate();
        const QString app = Fixture::writeBundle(dir.path(), {}, &key);
        change(app);
        EXPECT_TRUE(BundleSignature::problem(app)) << "change " << n;
        EXPECT_FALSE(BundleSignature::teamIdentifier(app)) << "change " << n;
        ++n;
    }
}

TEST(BundleSignature, ManifestMustNameTheTeamOfItsOwnKey) {
    // A correctly signed manifest claiming somebody else's team.
    QTemporaryDir dir;
    const SigningKey key = SigningKey::generate();
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    const auto contents = BundleSignature::scan(app);
    ASSERT_TRUE(contents);
    QByteArray manifest = BundleSignature::manifest(*contents, key.rawPublicKey());
    const QString team = BundleSignature::teamIdentifierForKey(key.rawPublicKey());
    // Replaced before signing, so the signature does match the altered text and only the
    // comparison of team and key can refuse it.
    manifest.replace(team.toLatin1(), "ABCDEF0123");
    QDir().mkpath(app + "/Contents/_CodeSignature");
    QFile m(app + "/Contents/_CodeSignature/CodeResources");
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(manifest);
    // Closing writes the buffered bytes to disk, where problem() reads them.
    m.close();
    QFile s(app + "/Contents/_CodeSignature/CodeResources.sig");
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(key.sign(manifest).toBase64());
    s.close();
    // The exact text matters: a signature error here would mean that the team check was never
    // reached.
    EXPECT_EQ(BundleSignature::problem(app), "team identifier does not match the key");
}

TEST(BundleSignature, UnsignedBundleHasNoTeam) {
    QTemporaryDir dir;
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    EXPECT_EQ(BundleSignature::problem(app), "no signature");
    EXPECT_FALSE(BundleSignature::teamIdentifier(app));
    // A path that does not exist gives no team either, rather than an error of its own.
    EXPECT_FALSE(BundleSignature::teamIdentifier(dir.filePath("missing.app")));
}

TEST(BundleSignature, SigningRefusesABundleWithAnEscapingSymlink) {
    QTemporaryDir dir;
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    // Seen from Contents/Resources, three steps up lead to the directory that holds the bundle, so
    // the target lies just outside it.
    QFile::link("../../../outside", app + "/Contents/Resources/out");
    // A true result is the problem that signBundle() reports.
    EXPECT_TRUE(signBundle(app, SigningKey::generate()));
}
