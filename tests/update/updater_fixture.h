// A fresh installation for each updater test: build 57 of Korbelin.app signed
// by the team key, a local HTTPS feed announcing what the test publishes, and
// the messages the updater shows to the user.
#pragma once

#include "https_test_server.h"
#include "release_fixture.h"
#include "test_home.h"
#include "update/updater.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const Updater::Phase& phase, std::ostream* os) {
    *os << phase.describe().toStdString();
}

class UpdaterFixture : public ::testing::Test {
public:
    void SetUp() override;

    // The installed bundle; its Info.plist points at feedUrl and the release key.
    QString install(const Fixture::BundleSpec& spec);
    QString install() { return install(installedSpec()); }
    Fixture::BundleSpec installedSpec() const;

    // A newer bundle signed by signer (the team key when null), ready to zip.
    QString buildBundle(const Fixture::BundleSpec& spec, const SigningKey* signer = nullptr);
    // Serves the release's archive and its feed entry.
    void publish(const Fixture::Release& release);
    void publishFeed(const QByteArray& body, int status = 200);
    // Builds, zips and publishes build 58 (version 1.5.0).
    Fixture::Release publishNewer(qint64 build = 58);

    // An updater for the installed bundle that records its messages.
    std::unique_ptr<Updater> makeUpdater();
    // Spins until the updater stops at upToDate, failed or ready.
    bool settle(const Updater& updater);

    QString home;
    QString apps;
    QString updates;
    SigningKey releaseKey = SigningKey::generate();
    SigningKey teamKey = SigningKey::generate();
    std::unique_ptr<HttpsTestServer> server;
    QUrl feedUrl;
    UpdaterSettings settings;
    QStringList messages;
};
