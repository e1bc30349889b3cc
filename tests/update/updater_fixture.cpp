/*
 * Prepares an installation and an HTTPS server for an updater test, then lets the test run the
 * updater to a stopping point. SetUp must come first, because installedSpec writes the server's
 * feed address into the bundle and the publish methods add routes to that server. A test then
 * installs a bundle, publishes a release, calls makeUpdater, starts a check and waits in settle.
 */
#include "updater_fixture.h"

#include "test_home.h"
#include "update/update_paths.h"

#include <QDir>

void UpdaterFixture::SetUp() {
    // Tests may call SetUp again for each case of a loop, so messages and settings from the
    // previous case must go; the two keys are kept.
    messages.clear();
    settings = UpdaterSettings{};
    home = TestHome::root();
    TestHome::reset();
    apps = home + QStringLiteral("/Applications");
    QDir(apps).removeRecursively();
    QDir(home + QStringLiteral("/publish")).removeRecursively();
    QDir().mkpath(apps);
    updates = UpdatePaths::updates();
    server = std::make_unique<HttpsTestServer>();
    feedUrl = server->url(QStringLiteral("/feed.json?channel=stable"));
    settings.extraCaCertificates = {TestCertificates::get().authority};
    settings.installerWaitRounds = 0;
}

Fixture::BundleSpec UpdaterFixture::installedSpec() const {
    Fixture::BundleSpec spec;
    spec.feedURL = feedUrl.toString();
    spec.publicKey = Fixture::publicKeyBase64(releaseKey);
    return spec;
}

QString UpdaterFixture::install(const Fixture::BundleSpec& spec) {
    return Fixture::writeBundle(apps, spec, &teamKey);
}

QString UpdaterFixture::buildBundle(const Fixture::BundleSpec& spec, const SigningKey* signer) {
    static int n = 0;
    // The counter outlives a single test, so bundles go to publish/1, publish/2 and so on without
    // overwriting one another.
    const QString folder = home + QStringLiteral("/publish/") + QString::number(++n);
    return Fixture::writeBundle(folder, spec, signer ? signer : &teamKey);
}

void UpdaterFixture::publish(const Fixture::Release& release) {
    server->route(QStringLiteral("/Korbelin.zip"), {200, release.zip});
    publishFeed(Fixture::json(release.feed));
}

void UpdaterFixture::publishFeed(const QByteArray& body, int status) {
    server->route(QStringLiteral("/feed.json"), {status, body});
}

Fixture::Release UpdaterFixture::publishNewer(qint64 build) {
    Fixture::BundleSpec spec;
    spec.version = QStringLiteral("1.5.0");
    spec.build = QString::number(build);
    const auto release = Fixture::makeRelease(buildBundle(spec), releaseKey,
                                              server->url(QStringLiteral("/Korbelin.zip")));
    publish(release);
    return release;
}

std::unique_ptr<Updater> UpdaterFixture::makeUpdater() {
    auto updater =
        std::make_unique<Updater>(AppBundle::at(apps + QStringLiteral("/Korbelin.app")), settings);
    // The handler points at this fixture, so the updater must not outlive it.
    updater->setOnUserMessage([this](const QString& text) { messages.append(text); });
    return updater;
}

bool UpdaterFixture::settle(const Updater& updater) {
    using K = Updater::Phase::Kind;
    return TestHome::spinUntil([&] {
        const K kind = updater.phase().kind;
        return kind == K::upToDate || kind == K::failed || kind == K::ready;
    });
}
