// Decoding the feed's release record and comparing system versions.
#include "update/release_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

namespace {

// A record with just the required keys. The tests change it one key at a time. The checksum and
// signature are short placeholders, which decoding accepts: it does not judge their length or
// content.
QJsonObject validRelease() {
    return QJsonObject{{"version", "1.5.0"},
                       {"build", 58},
                       {"url", "https://updates.example.org/Korbelin-58.zip"},
                       {"size", 123456},
                       {"sha256", "AB01"},
                       {"signature", "c2ln"}};
}

QByteArray encode(const QJsonObject& obj) {
    return QJsonDocument(obj).toJson();
}

} // namespace

TEST(ReleaseInfo, DecodesRequiredAndOptionalKeysIgnoringUnknownOnes) {
    QJsonObject obj = validRelease();
    obj.insert("minimumSystemVersion", "2.31");
    obj.insert("driverBuild", 7);
    obj.insert("notes", "Javítások");
    obj.insert("published", "2024-05-01");
    // A key the decoder does not know must not spoil the record, even when its value is an object,
    // so later feeds can carry more keys.
    obj.insert("somethingNew", QJsonObject{{"x", 1}});
    const auto info = decodeReleaseInfo(encode(obj));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.5.0");
    EXPECT_EQ(info->build, 58);
    EXPECT_EQ(info->url, QUrl("https://updates.example.org/Korbelin-58.zip"));
    EXPECT_EQ(info->size, 123456);
    EXPECT_EQ(info->sha256, "AB01");
    EXPECT_EQ(info->signature, "c2ln");
    EXPECT_EQ(info->minimumSystemVersion, "2.31");
    EXPECT_EQ(info->driverBuild, 7);
    EXPECT_EQ(info->notes, "Javítások");
    EXPECT_EQ(info->published, "2024-05-01");

    const auto bare = decodeReleaseInfo(encode(validRelease()));
    ASSERT_TRUE(bare);
    // Absent optional keys leave their fields unset. A single one that held a value would make the
    // whole expression true and fail the check.
    EXPECT_FALSE(bare->minimumSystemVersion || bare->driverBuild || bare->notes || bare->published);
}

TEST(ReleaseInfo, RejectsMissingKeysWrongTypesAndBadUrls) {
    // Each row breaks one key of a valid record. Optional keys are held to their type as well:
    // notes given as 3 rejects the whole record instead of being dropped. Numbers are not
    // converted from text, so "58" is no build, and 58.5 is not rounded. A url has to be absolute
    // and https.
    struct Case {
        const char* what;
        const char* key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"missing version", "version", QJsonValue::Undefined},
        {"missing build", "build", QJsonValue::Undefined},
        {"missing url", "url", QJsonValue::Undefined},
        {"missing size", "size", QJsonValue::Undefined},
        {"missing sha256", "sha256", QJsonValue::Undefined},
        {"missing signature", "signature", QJsonValue::Undefined},
        {"null build", "build", QJsonValue::Null},
        {"build as text", "build", "58"},
        {"fractional build", "build", 58.5},
        {"size as text", "size", "123456"},
        {"version as number", "version", 1.5},
        {"notes as number", "notes", 3},
        {"driverBuild as text", "driverBuild", "7"},
        {"minimumSystemVersion as number", "minimumSystemVersion", 14},
        {"unparsable url", "url", "https://exa mple.org/x.zip"},
        {"relative url", "url", "/Korbelin.zip"},
        {"plain http url", "url", "http://updates.example.org/Korbelin.zip"},
    };
    for (const Case& c : cases) {
        // Starts from a fresh valid record in each round, so the row's own change is the one
        // reason for a rejection.
        QJsonObject obj = validRelease();
        // Removing a key and setting it to null are different inputs: the "null build" row really
        // sends null, which does not satisfy a required key.
        if (c.value.isUndefined())
            obj.remove(c.key);
        else
            obj.insert(c.key, c.value);
        EXPECT_FALSE(decodeReleaseInfo(encode(obj))) << c.what;
    }
    EXPECT_FALSE(decodeReleaseInfo("not json"));
    // Valid JSON is not enough: the top level has to be an object, not an array holding one.
    EXPECT_FALSE(decodeReleaseInfo("[{\"version\":\"1\"}]"));
    EXPECT_FALSE(decodeReleaseInfo(""));
}

// Null is tolerated for optional keys, while a value of the wrong type, such as a number for
// notes, rejects the record. A required key set to null rejects it too.
TEST(ReleaseInfo, NullOptionalKeysCountAsAbsent) {
    QJsonObject obj = validRelease();
    obj.insert("notes", QJsonValue::Null);
    obj.insert("driverBuild", QJsonValue::Null);
    const auto info = decodeReleaseInfo(encode(obj));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->notes || info->driverBuild);
}

// The result always has three parts. Missing ones are 0, so 99 becomes 99, 0, 0, and a part that
// is no number counts as 0, so the x in 14.2.x does too. Empty parts are dropped before counting,
// so 1..2.3.4 gives 1, 2, 3 and the fourth number is ignored.
TEST(SystemVersion, ParsesLikeTheFeedMeansIt) {
    using V = std::array<int, 3>;
    EXPECT_EQ(parseSystemVersion("14.2.x"), (V{14, 2, 0}));
    EXPECT_EQ(parseSystemVersion("2.36"), (V{2, 36, 0}));
    EXPECT_EQ(parseSystemVersion("99"), (V{99, 0, 0}));
    EXPECT_EQ(parseSystemVersion("1..2.3.4"), (V{1, 2, 3}));
    EXPECT_EQ(parseSystemVersion(""), (V{0, 0, 0}));
}

// The expected values are built from the library found at run time, so the test does not depend on
// one system. With glibc 2.36, the texts 2.36, 2 and 2.36.x are satisfied, as they read as 2.36.0,
// 2.0.0 and 2.36.0. The next minor version, 2.37, is not.
TEST(SystemVersion, ComparesWithTheRunningCLibrary) {
    const QString glibc = QString::fromLatin1(gnu_get_libc_version());
    const auto have = parseSystemVersion(glibc);
    EXPECT_TRUE(systemAtLeast(glibc));
    EXPECT_TRUE(systemAtLeast("2"));
    EXPECT_TRUE(systemAtLeast(QString("%1.%2.x").arg(have[0]).arg(have[1])));
    EXPECT_FALSE(systemAtLeast(QString("%1.%2").arg(have[0]).arg(have[1] + 1)));
    EXPECT_FALSE(systemAtLeast("99"));
}
