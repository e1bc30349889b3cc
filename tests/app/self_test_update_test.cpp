// The updater self test against a local HTTPS release feed: an installed
// build that is current, and one for which a newer build gets staged.
#include "app/self_test.h"
#include "updater_fixture.h"

#include "update/update_paths.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

class SelfTestUpdate : public UpdaterFixture {
protected:
    int runSelfTest(bool install = false) {
        testing::internal::CaptureStdout();
        const int status = SelfTest::update(
            install, AppBundle::at(apps + QStringLiteral("/Korbelin.app")), settings);
        lines = QString::fromStdString(testing::internal::GetCapturedStdout())
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return status;
    }
    QStringList lines;
};

TEST_F(SelfTestUpdate, CurrentBuildIsUpToDate) {
    install();
    Fixture::BundleSpec same;
    same.build = QStringLiteral("57");
    publish(Fixture::makeRelease(buildBundle(same), releaseKey,
                                 server->url(QStringLiteral("/Korbelin.zip"))));
    EXPECT_EQ(runSelfTest(), 0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("== Korbelin update test =="));
    EXPECT_TRUE(lines.contains(QStringLiteral("message: A Korbelin naprakész (1.4.0 (57)).")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("phase: upToDate, available: –")));
    EXPECT_EQ(lines.last(), QStringLiteral("PASS up to date"));
}

TEST_F(SelfTestUpdate, NewerBuildIsDownloadedVerifiedAndStaged) {
    install();
    publishNewer(58);
    EXPECT_EQ(runSelfTest(), 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("phase: ready, available: 1.5.0 (58)")))
        << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList staged = lines.filter(QStringLiteral("staged: "));
    ASSERT_EQ(staged.size(), 1);
    EXPECT_TRUE(QFile::exists(staged.first().mid(8) + QStringLiteral("/Contents/Info.plist")));
    EXPECT_EQ(lines.last(), QStringLiteral("PASS update downloaded and verified"));
}

// Installed by the package manager: the test says why it has nothing to do
// and does not fail, though a newer build is on the channel.
TEST_F(SelfTestUpdate, PackageInstallationIsSkippedWithTheReason) {
    Fixture::BundleSpec spec = installedSpec();
    spec.packageManager = QStringLiteral("apt");
    install(spec);
    publishNewer(58);
    EXPECT_EQ(runSelfTest(true), 0);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("message: A Korbelint a rendszer csomagkezelője (apt) telepítette, ezért "
                       "a frissítések is a csomagkezelőn keresztül érkeznek.")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("SKIP updates come through the package manager"));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(SelfTestUpdate, FailedCheckStagesNothing) {
    install();
    publishFeed("not json");
    EXPECT_EQ(runSelfTest(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("phase: failed(\"")).size() == 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("FAIL no update staged"));
}

TEST_F(SelfTestUpdate, AnInstallerThatDoesNotStartFails) {
    install();
    publishNewer(58);
    // Once the archive is in place, a folder takes the installer script's
    // name: the script cannot be written. The self test looks at the phase
    // only between slices of its wait, after this has run.
    const QString folder = UpdatePaths::buildFolder(58);
    QTimer block;
    QObject::connect(&block, &QTimer::timeout, [&] {
        if (!QFile::exists(folder + QStringLiteral("/Korbelin.zip"))) return;
        QDir().mkpath(folder + QStringLiteral("/install-update.sh/blocker"));
        block.stop();
    });
    block.start(1);
    EXPECT_EQ(runSelfTest(true), 1);
    EXPECT_FALSE(block.isActive()) << "the archive never arrived";
    EXPECT_EQ(
        lines.filter(QStringLiteral("message: A frissítés telepítése nem indult el: ")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("FAIL installer not started"));
}

} // namespace
