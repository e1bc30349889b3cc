// The feed check against a real local HTTPS server: each kind of answer, the
// one-at-a-time rule, the schedule, disabled installations and the setting.
#include "test_home.h"
#include "update/install_location.h"
#include "update/update_paths.h"
#include "updater_fixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

namespace {

using K = Updater::Phase::Kind;

// Edits a copy, so the release stays as made. Nothing is signed again afterwards: every field that
// change leaves alone keeps its original value.
QJsonObject feedWith(const Fixture::Release& release,
                     const std::function<void(QJsonObject&)>& change) {
    QJsonObject feed = release.feed;
    change(feed);
    return feed;
}

} // namespace

class UpdaterFeed : public UpdaterFixture {};

// Every row runs twice, once as asked by the user and once as an automatic check. Both must end in
// the same phase; only the asked one may send a message.
TEST_F(UpdaterFeed, EachAnswerEndsInItsPhaseWithItsMessage) {
    const QString unavailable = QStringLiteral("A frissítések nem érhetők el most (");
    struct Case {
        const char* what;
        std::function<void(UpdaterFeed&)> setUp;
        K phase;
        QString message;
        bool prefixOnly = false; // the rest is the TLS library's wording
    } cases[] = {
        {"unreachable",
         [](UpdaterFeed& t) {
             t.feedUrl = unreachableUrl();
             t.install();
         },
         K::failed, unavailable + "Connection refused)."},
        {"untrusted certificate",
         [](UpdaterFeed& t) {
             // The new server has its own port and no routes, so the address is taken again and
             // publishing comes after the replacement.
             t.server = std::make_unique<HttpsTestServer>(false);
             t.feedUrl = t.server->url("/feed.json");
             t.install();
             t.publishNewer();
         },
         K::failed, unavailable + "SSL handshake failed", true},
        {"time-out",
         [](UpdaterFeed& t) {
             t.settings.feedTimeoutMs = 200;
             t.install();
             // The third member is hang: the request is accepted but never answered, so only the
             // 200 ms limit can end the check.
             t.server->route("/feed.json", {200, {}, true});
         },
         K::failed, unavailable + "időtúllépés)."},
        {"HTTP 404",
         [](UpdaterFeed& t) {
             t.install();
             t.publishFeed("gone", 404);
         },
         K::failed, unavailable + "HTTP 404)."},
        {"invalid JSON",
         [](UpdaterFeed& t) {
             t.install();
             t.publishFeed("{\"version\": ");
         },
         K::failed, "A frissítési adatok hibásak."},
        {"missing key",
         [](UpdaterFeed& t) {
             t.install();
             const auto release = t.publishNewer();
             t.publishFeed(
                 Fixture::json(feedWith(release, [](QJsonObject& f) { f.remove("sha256"); })));
         },
         K::failed, "A frissítési adatok hibásak."},
        {"same build",
         [](UpdaterFeed& t) {
             t.install();
             // The installed build is 57, so this row offers an equal build and the next one, 56,
             // a lower one. Both messages name the installed version, not the offered one.
             t.publishNewer(57);
         },
         K::upToDate, "A Korbelin naprakész (1.4.0 (57))."},
        {"older build",
         [](UpdaterFeed& t) {
             t.install();
             t.publishNewer(56);
         },
         K::upToDate, "A Korbelin naprakész (1.4.0 (57))."},
        {"needs a newer system",
         [](UpdaterFeed& t) {
             t.install();
             const auto release = t.publishNewer();
             // A newer build that this system cannot run counts as upToDate, not as failed. It is
             // neither offered nor downloaded, but the message says what it needs.
             t.publishFeed(Fixture::json(feedWith(
                 release, [](QJsonObject& f) { f.insert("minimumSystemVersion", "99"); })));
         },
         K::upToDate, "A Korbelin 1.5.0 legalább glibc 99-t igényel."},
        {"newer build",
         [](UpdaterFeed& t) {
             t.install();
             t.publishNewer();
         },
         K::ready, "A Korbelin 1.5.0 letöltve. Kilépéskor települ, vagy indítsd újra most."},
    };
    for (const Case& c : cases) {
        for (const bool userInitiated : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (userInitiated ? " (asked)" : " (automatic)"));
            // Google Test calls SetUp() once per test, so it is repeated for each run. The request
            // and message counts below hold only if every run starts from zero.
            SetUp();
            c.setUp(*this);
            auto updater = makeUpdater();
            ASSERT_EQ(updater->phase().kind, K::idle);
            updater->check(userInitiated);
            ASSERT_TRUE(settle(*updater));
            EXPECT_EQ(updater->phase().kind, c.phase) << qPrintable(updater->phase().describe());
            // A failed check counts as a check too, so the time is set in every row.
            EXPECT_TRUE(updater->lastCheck());
            EXPECT_EQ(updater->available().has_value(), c.phase == K::ready);
            // The archive is fetched exactly once when the check ends in ready, and not at all
            // otherwise.
            EXPECT_EQ(server->count("/Korbelin.zip"), c.phase == K::ready ? 1 : 0);
            const QString& text = updater->phase().text;
            // Only failures have their phase text compared here. The wording for upToDate and
            // ready is checked through messages, in the asked run.
            if (c.phase == K::failed && c.prefixOnly) {
                EXPECT_TRUE(text.startsWith(c.message) && text.endsWith(").")) << qPrintable(text);
            } else if (c.phase == K::failed) {
                EXPECT_EQ(text, c.message);
            }
            if (!userInitiated) {
                EXPECT_EQ(messages, QStringList());
            } else {
                ASSERT_EQ(messages.size(), 1);
                // A failure is compared with the phase's actual text, because the certificate
                // row's expected message is only a prefix.
                EXPECT_EQ(messages[0], c.phase == K::failed ? text : c.message);
            }
        }
    }
}

// The spies are connected before the first check and are never cleared, so the counts add up over
// both checks: 2 phases for the first and 3 more for the second make 5.
TEST_F(UpdaterFeed, ObservablesNotifyOnlyWhenTheirValueChanges) {
    install();
    publishNewer(57);
    auto updater = makeUpdater();
    QSignalSpy phase(updater.get(), &Updater::phaseChanged);
    QSignalSpy available(updater.get(), &Updater::availableChanged);
    QSignalSpy lastCheck(updater.get(), &Updater::lastCheckChanged);
    updater->check(false);
    ASSERT_TRUE(settle(*updater));
    EXPECT_EQ(phase.count(), 2); // checking, upToDate
    // An equal build is never offered, so the value stays empty and no signal is due. Build 58
    // below gives the first change.
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(lastCheck.count(), 1);

    publishNewer(58);
    updater->check(false);
    ASSERT_TRUE(settle(*updater));
    EXPECT_EQ(phase.count(), 5); // + checking, downloading, ready
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(updater->available()->build, 58);
}

TEST_F(UpdaterFeed, OnlyOneOperationAtATimeAndNothingAfterReady) {
    install();
    const auto release = publishNewer();
    // The archive is answered only when the test says so: the download is
    // certainly under way in between, however fast the machine.
    server->route("/Korbelin.zip", {200, release.zip, false, true});
    auto updater = makeUpdater();
    updater->check(true);
    EXPECT_EQ(updater->phase().kind, K::checking);
    // The event loop has not run since the first call, so this one surely meets the checking
    // phase.
    updater->check(true);
    // The request count shows that the server has the archive request. As the answer is held back,
    // the phase cannot have moved past downloading.
    ASSERT_TRUE(TestHome::spinUntil([&] { return server->count("/Korbelin.zip") == 1; }));
    ASSERT_EQ(updater->phase().kind, K::downloading);
    updater->check(true);
    server->release("/Korbelin.zip");
    ASSERT_TRUE(settle(*updater));
    ASSERT_EQ(updater->phase().kind, K::ready);
    // Three calls to check() led to a single feed request: those made during checking and
    // downloading were dropped, not queued.
    EXPECT_EQ(server->count("/feed.json"), 1);
    EXPECT_EQ(server->count("/Korbelin.zip"), 1);

    // Drops the message of the finished check, so that the list below holds only what the two
    // calls after ready produce. The asked one repeats the notice, the automatic one stays silent.
    messages.clear();
    updater->check(true);
    updater->check(false);
    EXPECT_EQ(updater->phase().kind, K::ready);
    EXPECT_EQ(messages, QStringList{"A Korbelin 1.5.0 már le van töltve – kilépéskor vagy az "
                                    "„Újraindítás most” gombbal települ."});
    // The condition never holds, so this simply runs the event loop for 100 ms. A request started
    // by mistake would have time to reach the server and raise the count.
    TestHome::spinUntil([] { return false; }, 100);
    EXPECT_EQ(server->count("/feed.json"), 1);
}

// Answers far larger than a release of ours are cut off early, not read to
// the end; the server counts what it had to send. That count includes what
// the kernel's loopback buffers took, which autotuning grows to several MiB
// on a busy machine, so "early" is a wide margin below the whole answer.
TEST_F(UpdaterFeed, OversizedAnswersStopEarly) {
    constexpr qint64 MiB = 1 << 20;
    const QString invalid = "A frissítési adatok hibásak.";
    struct Case {
        const char* what;
        std::function<void(UpdaterFeed&)> publish;
        QString message;
        const char* path;
        qint64 maxSent;
    } cases[] = {
        {"a feed of 64 MiB",
         [](UpdaterFeed& t) {
             // The last member is streamBytes, which replaces the empty body with 64 MiB of
             // filler.
             t.server->route("/feed.json", {200, {}, false, false, 64 * MiB});
         },
         invalid, "/feed.json", 24 * MiB},
        {"an archive announced at 2 GiB",
         [](UpdaterFeed& t) {
             const auto release = t.publishNewer();
             t.publishFeed(Fixture::json(
                 feedWith(release, [](QJsonObject& f) { f.insert("size", double(2048 * MiB)); })));
         },
         invalid, "/Korbelin.zip", 0},
        {"an archive that runs 128 MiB past its size",
         [](UpdaterFeed& t) {
             t.publishNewer();
             // Replaces the archive route that publishNewer() set up, while the feed keeps
             // announcing the real, small size. The download therefore has to notice the excess by
             // itself.
             t.server->route("/Korbelin.zip", {200, {}, false, false, 128 * MiB});
         },
         "A letöltött frissítés ellenőrzése nem sikerült: hibás méret", "/Korbelin.zip", 48 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        install();
        c.publish(*this);
        auto updater = makeUpdater();
        updater->check(true);
        ASSERT_TRUE(settle(*updater));
        // Compares kind and text together, so a failure for some other reason does not pass.
        EXPECT_EQ(updater->phase(), (Updater::Phase{K::failed, c.message}));
        EXPECT_LE(server->sent(c.path), c.maxSent);
        EXPECT_FALSE(updater->stagedApp());
    }
}

TEST_F(UpdaterFeed, CacheBreakerFollowsTheFeedsOwnQueryItems) {
    install();
    publishNewer(57);
    auto updater = makeUpdater();
    // Taken before the check, as the lower bound for the time stamp. The upper bound is read after
    // the request, so a second that ticks over in between does no harm.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    updater->check(false);
    ASSERT_TRUE(settle(*updater));
    ASSERT_EQ(server->requests().size(), 1);
    // The feed address already has a query, so the time stamp must join it with & and leave
    // channel=stable in front. A second question mark would not match.
    const auto match =
        QRegularExpression("^/feed\\.json\\?channel=stable&t=(\\d+)$").match(server->requests()[0]);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(server->requests()[0]);
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_LE(match.captured(1).toLongLong(), QDateTime::currentSecsSinceEpoch());
}

TEST_F(UpdaterFeed, StartChecksAfterTheFirstDelayAndThenRepeats) {
    // The settings are changed before makeUpdater(), so the updater is made with the short times.
    settings.firstCheckDelayMs = 0;
    settings.checkIntervalMs = 50;
    install();
    publishNewer(57);
    auto updater = makeUpdater();
    updater->start();
    // Even a delay of 0 has to wait for the event loop, which has not run since start().
    EXPECT_EQ(server->requests().size(), 0); // nothing at once
    // Three requests mean the first check and at least two repeats. Waiting for upToDate as well
    // avoids stopping in the middle of a check.
    ASSERT_TRUE(TestHome::spinUntil(
        [&] { return server->count("/feed.json") >= 3 && updater->phase().kind == K::upToDate; }));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UpdaterFeed, InstallationsWithoutAChannelAreDisabledAndStayOffline) {
    const QString noChannel = "Ebben a buildben nincs frissítési csatorna beállítva.";
    struct Case {
        const char* what;
        std::function<void(Fixture::BundleSpec&)> change;
    } cases[] = {
        {"no feed", [](Fixture::BundleSpec& s) { s.feedURL.reset(); }},
        {"no key", [](Fixture::BundleSpec& s) { s.publicKey.reset(); }},
        {"key of 31 bytes",
         [](Fixture::BundleSpec& s) { s.publicKey = QByteArray(31, 'k').toBase64(); }},
        {"key not Base64", [](Fixture::BundleSpec& s) { s.publicKey = "not*base64!"; }},
        {"plain http feed", [](Fixture::BundleSpec& s) { s.feedURL->replace("https:", "http:"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Fixture::BundleSpec spec = installedSpec();
        c.change(spec);
        install(spec);
        // A newer build is on offer, so staying offline can only come from the disabled phase and
        // not from a lack of updates.
        publishNewer();
        // Without this, a scheduled check might fall after the 50 ms of spinning below and go
        // unnoticed.
        settings.firstCheckDelayMs = 0;
        auto updater = makeUpdater();
        EXPECT_EQ(updater->phase(), (Updater::Phase{K::disabled, noChannel}));
        updater->start();
        updater->check(false);
        updater->check(true);
        // One message for two calls: the automatic check says nothing, the asked one gives the
        // reason.
        EXPECT_EQ(messages, QStringList{noChannel});
        TestHome::spinUntil([] { return false; }, 50);
        EXPECT_TRUE(server->requests().isEmpty());
        EXPECT_EQ(updater->phase().kind, K::disabled);
    }
}

// A bundle the package manager installed is never replaced, even with a
// working channel and a newer build on it; a blank marker is no marker.
TEST_F(UpdaterFeed, PackageInstallationsLeaveUpdatesToThePackageManager) {
    const QString notice = "A Korbelint a rendszer csomagkezelője (apt) telepítette, ezért a "
                           "frissítések is a csomagkezelőn keresztül érkeznek.";
    struct Case {
        std::optional<QString> marker;
        bool managed;
    } cases[] = {{"apt", true}, {" apt\n", true}, {"", false}, {"  ", false}, {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker.value_or("(absent)").toStdString());
        SetUp();
        Fixture::BundleSpec spec = installedSpec();
        spec.packageManager = c.marker;
        install(spec);
        publishNewer();
        settings.firstCheckDelayMs = 0;
        auto updater = makeUpdater();
        // The notice is also asked for directly, so that it and the updater's phase cannot drift
        // apart.
        EXPECT_EQ(packageManagerNotice(updater->bundle()).has_value(), c.managed);
        if (!c.managed) {
            EXPECT_EQ(updater->phase().kind, K::idle);
            // Unmanaged rows stop at idle. The steps below expect a disabled updater and would
            // start a real check here.
            continue;
        }
        EXPECT_EQ(updater->phase(), (Updater::Phase{K::disabled, notice}));
        updater->start();
        updater->check(true);
        EXPECT_EQ(messages, QStringList{notice});
        TestHome::spinUntil([] { return false; }, 50);
        EXPECT_TRUE(server->requests().isEmpty());
        EXPECT_FALSE(updater->stagedApp());
    }
}

TEST_F(UpdaterFeed, DevelopmentBuildIsDisabled) {
    // Built directly on AppBundle::main() instead of a bundle written by install(). describe()
    // gives the kind followed by the quoted text.
    Updater updater(AppBundle::main());
    EXPECT_EQ(updater.phase().describe(),
              "disabled(\"Ebben a buildben nincs frissítési csatorna beállítva.\")");
}

TEST_F(UpdaterFeed, AutoInstallSettingDefaultsToOnAndIsStored) {
    install();
    // Organisation, application and key must match what the updater uses, or the rows would change
    // a setting it never reads.
    QSettings store("Korbelin", "Korbelin");
    const QString key = "Korbelin.autoInstallUpdates";
    struct Case {
        QVariant stored; // invalid: absent
        bool expected;
    } cases[] = {{QVariant(), true}, {false, false}, {true, true}, {0, true}, {"maybe", true}};
    // Only a stored false turns the setting off; a missing value, 0 and "maybe" all leave it on.
    // Reading it with a plain toBool() would fail the row with 0.
    for (const Case& c : cases) {
        if (c.stored.isValid())
            store.setValue(key, c.stored);
        else
            store.remove(key);
        // Writes the change out before the new updater reads it.
        store.sync();
        EXPECT_EQ(makeUpdater()->autoInstall(), c.expected) << qPrintable(c.stored.toString());
    }

    auto updater = makeUpdater();
    QSignalSpy changed(updater.get(), &Updater::autoInstallChanged);
    updater->setAutoInstall(false);
    // Setting the same value again must not notify, so the count stays at 1.
    updater->setAutoInstall(false);
    EXPECT_EQ(changed.count(), 1);
    // A second updater reads the value, which shows that it was stored and not just kept in the
    // first object.
    EXPECT_FALSE(makeUpdater()->autoInstall());
    updater->setAutoInstall(true);
    EXPECT_TRUE(makeUpdater()->autoInstall());
}
