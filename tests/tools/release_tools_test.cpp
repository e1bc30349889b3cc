// korbelin-sign-bundle and korbelin-make-release with keys made by the
// openssl command line, checked the way the updater checks releases.
#include "release_fixture.h"
#include "tests/child_environment.h"
#include "update/bundle_signature.h"
#include "update/crypto.h"
#include "update/release_info.h"
#include "update/verify_and_unpack.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& args, const QStringList& environment = {}) {
    QProcess process;
    QProcessEnvironment env = childEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A PEM private key from `openssl genpkey` and its raw public key as openssl
// itself reports it (the last 32 bytes of the DER public key).
struct OpensslKey {
    QString pem;
    QByteArray raw;
};

OpensslKey opensslKey(const QString& dir, const QStringList& algorithm = {"ed25519"}) {
    const QString pem = dir + "/" + algorithm[0] + ".pem";
    EXPECT_EQ(run("openssl", QStringList{"genpkey", "-out", pem, "-algorithm"} + algorithm).status,
              0);
    const QByteArray der = run("openssl", {"pkey", "-in", pem, "-pubout", "-outform", "DER"}).out;
    return {pem, der.right(32)};
}

} // namespace

TEST(SignBundleTool, SignsWithAnOpensslKeyUnderTheKeysTeam) {
    QTemporaryDir dir;
    const OpensslKey key = opensslKey(dir.path());
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    const Result result = run(SIGN_BUNDLE_TOOL, {app, key.pem});
    ASSERT_EQ(result.status, 0);
    const QString team = sha256Hex(key.raw).left(10).toUpper();
    EXPECT_EQ(result.out.trimmed(), team.toLatin1());
    EXPECT_EQ(BundleSignature::teamIdentifier(app), team);
}

TEST(SignBundleTool, RefusesWhatItCannotSignSoundly) {
    QTemporaryDir dir;
    const OpensslKey ed = opensslKey(dir.path());
    const OpensslKey ec = opensslKey(dir.path(), {"EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    const QString escaping = Fixture::writeBundle(dir.filePath("bad"), {}, nullptr);
    QFile::link("../../../..", escaping + "/Contents/Resources/up");
    QFile notKey(dir.filePath("notkey.pem"));
    ASSERT_TRUE(notKey.open(QIODevice::WriteOnly));
    notKey.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    notKey.close();

    const struct {
        const char* what;
        QStringList args;
        int status;
    } cases[] = {
        {"missing key file", {app, dir.filePath("missing.pem")}, 1},
        {"not a key", {app, notKey.fileName()}, 1},
        {"not an Ed25519 key", {app, ec.pem}, 1},
        {"symlink leaving the bundle", {escaping, ed.pem}, 1},
        {"missing bundle", {dir.filePath("none.app"), ed.pem}, 1},
        {"no key given", {app}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(SIGN_BUNDLE_TOOL, c.args).status, c.status) << c.what;
    }
    EXPECT_FALSE(BundleSignature::teamIdentifier(escaping));
}

TEST(MakeReleaseTool, PrintsAFeedEntryTheUpdaterAccepts) {
    QTemporaryDir dir;
    const OpensslKey key = opensslKey(dir.path());
    Fixture::BundleSpec spec;
    spec.version = "1.5.0";
    spec.build = "58";
    const QString app = Fixture::writeBundle(dir.filePath("build"), spec, nullptr);
    ASSERT_EQ(run(SIGN_BUNDLE_TOOL, {app, key.pem}).status, 0);

    const QString zip = dir.filePath("Korbelin-58.zip");
    const Result result = run(MAKE_RELEASE_TOOL, {"--url", "https://updates.example.org/K-58.zip",
                                                  "--notes", "Javítások", app, key.pem, zip});
    ASSERT_EQ(result.status, 0);
    const auto release = decodeReleaseInfo(result.out);
    ASSERT_TRUE(release) << result.out.toStdString();
    EXPECT_EQ(release->version, "1.5.0");
    EXPECT_EQ(release->build, 58);
    EXPECT_EQ(release->notes, "Javítások");
    EXPECT_EQ(release->size, QFileInfo(zip).size());

    const auto staged =
        verifyAndUnpack(zip, *release, key.raw, "hu.korbelin.app",
                        sha256Hex(key.raw).left(10).toUpper(), dir.filePath("stage"));
    EXPECT_TRUE(QFileInfo(staged + "/Contents/bin/korbelin").isExecutable());
    EXPECT_TRUE(QFileInfo(staged + "/Contents/Resources/run").isSymLink());
}

TEST(MakeReleaseTool, RefusesUnsignedBundlesAndPlainHttp) {
    QTemporaryDir dir;
    const OpensslKey key = opensslKey(dir.path());
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    const QString zip = dir.filePath("K.zip");
    EXPECT_EQ(
        run(MAKE_RELEASE_TOOL, {"--url", "https://x.example/K.zip", app, key.pem, zip}).status, 1);
    ASSERT_EQ(run(SIGN_BUNDLE_TOOL, {app, key.pem}).status, 0);
    EXPECT_EQ(run(MAKE_RELEASE_TOOL, {"--url", "http://x.example/K.zip", app, key.pem, zip}).status,
              2);
    EXPECT_FALSE(QFile::exists(zip));
}

// When the key cannot sign, neither tool may hand out an unsigned result as
// if it were signed.
TEST(ReleaseTools, ASigningFailureIsAnErrorWithNothingToPublish) {
    QTemporaryDir dir;
    const OpensslKey key = opensslKey(dir.path());
    const QString app = Fixture::writeBundle(dir.filePath("build"), {}, nullptr);
    const QStringList failing{QStringLiteral("LD_PRELOAD=") + FAIL_SIGNING_LIBRARY};

    const Result sign = run(SIGN_BUNDLE_TOOL, {app, key.pem}, failing);
    EXPECT_EQ(sign.status, 1);
    EXPECT_TRUE(sign.err.contains("signing failed")) << sign.err.toStdString();
    EXPECT_FALSE(BundleSignature::teamIdentifier(app));

    ASSERT_EQ(run(SIGN_BUNDLE_TOOL, {app, key.pem}).status, 0);
    const QString zip = dir.filePath("K.zip");
    const Result release =
        run(MAKE_RELEASE_TOOL, {"--url", "https://x.example/K.zip", app, key.pem, zip}, failing);
    EXPECT_EQ(release.status, 1);
    EXPECT_TRUE(release.err.contains("signing failed")) << release.err.toStdString();
    EXPECT_TRUE(release.out.isEmpty()) << release.out.toStdString();
    EXPECT_FALSE(QFile::exists(zip));
}
