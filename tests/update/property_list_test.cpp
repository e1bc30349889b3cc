// Info.plist reading and what the updater takes from a bundle.
#include "release_fixture.h"
#include "test_home.h"
#include "update/app_bundle.h"
#include "update/property_list.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PropertyList, ReadsEveryValueKindOfAnInfoPlist) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>hu.korbelin.app</string>
  <key>Count</key><integer> -42 </integer>
  <key>Ratio</key><real>0.5</real>
  <key>On</key><true/>
  <key>Off</key><false/>
  <key>Blob</key><data>
    AAEC
  </data>
  <key>When</key><date>2024-05-01T10:00:00Z</date>
  <key>List</key><array><string>a</string><integer>2</integer></array>
  <key>Nested</key><dict><key>Name</key><string>R&amp;D</string></dict>
  <key>Empty</key><string/>
</dict>
</plist>)";
    const auto map = parsePropertyList(xml);
    // Stops the test here when parsing fails, since the lines below dereference the optional.
    ASSERT_TRUE(map);
    EXPECT_EQ(map->value("CFBundleIdentifier"), QVariant(QStringLiteral("hu.korbelin.app")));
    // The blanks around -42 in the document are not part of the number and must not make it
    // invalid.
    EXPECT_EQ(map->value("Count"), QVariant(qint64(-42)));
    EXPECT_EQ(map->value("Ratio"), QVariant(0.5));
    EXPECT_EQ(map->value("On"), QVariant(true));
    EXPECT_EQ(map->value("Off"), QVariant(false));
    // The length is given because the first byte is zero, at which a plain C string would end. The
    // line breaks and indentation around the Base64 text must be ignored.
    EXPECT_EQ(map->value("Blob").toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(map->value("When").toDateTime(),
              QDateTime::fromString("2024-05-01T10:00:00Z", Qt::ISODate));
    // List elements keep their own types and their order: a string first, then a 64-bit integer.
    EXPECT_EQ(map->value("List").toList(), (QVariantList{QStringLiteral("a"), qint64(2)}));
    // The entity &amp; is resolved while reading, so R&amp;D in the document becomes R&D in the
    // nested map.
    EXPECT_EQ(map->value("Nested").toMap().value("Name"), QVariant(QStringLiteral("R&D")));
    EXPECT_EQ(map->value("Empty"), QVariant(QString()));
}

TEST(PropertyList, RejectsMalformedDocuments) {
    // Rejection covers the whole document: one bad entry gives no map at all, not a map without
    // that entry. With 12x the leading digits must not be accepted as 12.
    const char* cases[] = {
        "",
        "<plist><array/></plist>",                        // top level not a dict
        "<plist><dict><key>a</key></dict></plist>",       // key without value
        "<plist><dict><string>x</string></dict></plist>", // value without key
        "<plist><dict><key>n</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><string>x</string>",       // truncated
        "<plist><dict><key>a</key><widget/></dict></plist>", // unknown element
    };
    for (const char* xml : cases) EXPECT_FALSE(parsePropertyList(xml)) << xml;
}

TEST(AppBundle, ReadsVersionBuildAndIdentifierWithTheirDefaults) {
    TestHome::root();
    QTemporaryDir dir;
    // The last three rows fix the fallbacks: a missing version reads as "0", a missing build as 0
    // and a missing identifier as hu.korbelin.app. The build must be a number as a whole, so 57b
    // gives 0 and not 57, but surrounding blanks are allowed and " 58 " gives 58.
    struct Case {
        QMap<QString, QString> info;
        QString version;
        qint64 build;
        QString identifier;
    } cases[] = {
        {{{"CFBundleShortVersionString", "1.4.0"},
          {"CFBundleVersion", "57"},
          {"CFBundleIdentifier", "hu.example"}},
         "1.4.0",
         57,
         "hu.example"},
        {{}, "0", 0, "hu.korbelin.app"},
        {{{"CFBundleVersion", "57b"}}, "0", 0, "hu.korbelin.app"},
        {{{"CFBundleVersion", " 58 "}}, "0", 58, "hu.korbelin.app"},
    };
    for (const Case& c : cases) {
        // Each row reuses the same path. WriteOnly truncates the previous Info.plist, and a new
        // AppBundle is made after the write, so no value carries over from the row before.
        const QString app = dir.filePath("Korbelin.app");
        QDir().mkpath(app + "/Contents");
        QFile file(app + "/Contents/Info.plist");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Fixture::plist(c.info));
        // Closing flushes the text to disk before AppBundle reads it.
        file.close();
        const AppBundle bundle = AppBundle::at(app);
        EXPECT_EQ(bundle.shortVersion(), c.version);
        EXPECT_EQ(bundle.buildNumber(), c.build);
        EXPECT_EQ(bundle.identifier(), c.identifier);
        // A bundle opened by its path is no development build, even when its Info.plist holds no
        // keys.
        EXPECT_FALSE(bundle.development);
    }
}

TEST(AppBundle, DevelopmentBuildTakesItsVersionFromTheBuildSystem) {
    // The test program runs from the build tree, outside any bundle.
    const AppBundle bundle = AppBundle::main();
    EXPECT_TRUE(bundle.development);
    EXPECT_EQ(bundle.shortVersion(), QStringLiteral(KORBELIN_VERSION));
    EXPECT_EQ(bundle.buildNumber(), QStringLiteral(KORBELIN_BUILD_NUMBER).toLongLong());
    // Without a feed address the updater has nothing to check, which is why a development build
    // ends up disabled in the updater tests.
    EXPECT_FALSE(bundle.string("KRUpdateFeedURL"));
}

TEST(AppBundle, FindsTheBundleAroundTheRunningExecutable) {
    // A copy of this very program inside a bundle must report that bundle.
    QTemporaryDir dir;
    // The default spec has build 57, the number expected in the probe's output below.
    const QString app = Fixture::writeBundle(dir.path(), {}, nullptr);
    const QString exe = app + "/Contents/bin/probe";
    // /proc/self/exe is a link to the running program. Its target is resolved first, and
    // QFile::copy carries the permissions over, so the copy can be started.
    ASSERT_TRUE(QFile::copy(QFile::symLinkTarget("/proc/self/exe"), exe));
    QProcess probe;
    // Both flags are needed: the filter picks the one test, and without the second flag gtest
    // would skip it because of its DISABLED_ prefix.
    probe.start(exe,
                {"--gtest_filter=AppBundle.DISABLED_PrintMain", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    // The expected path is the canonical one, so a temporary folder reached through a symlink
    // still matches.
    EXPECT_TRUE(probe.readAllStandardOutput().contains(
        "main bundle: " + QFileInfo(app).canonicalFilePath().toUtf8() + " 57\n"));
}

// Run by the test above from inside a bundle.
TEST(AppBundle, DISABLED_PrintMain) {
    const AppBundle bundle = AppBundle::main();
    // The test above searches the probe's output for this exact format, so the two have to change
    // together.
    std::printf("main bundle: %s %lld\n", qPrintable(bundle.path),
                static_cast<long long>(bundle.buildNumber()));
}
