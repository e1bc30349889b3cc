// Unpacking archives: bundles come out intact, hostile entries are refused
// and nothing lands outside the destination.
#include "release_fixture.h"
#include "update/secure_unzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Writes the entries to a temporary file and returns its bytes, the form extractZip takes. The
// folder is deleted on return.
QByteArray zipOf(const std::vector<ZipEntry>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    // EXPECT is used because gtest's fatal ASSERT works only in functions that return void.
    EXPECT_EQ(writeZip(path, entries), std::nullopt);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(SecureUnzip, KeepsFilesFoldersExecutableBitsAndInnerSymlinks) {
    QTemporaryDir dir;
    // The last entry combines two special cases: a leading ./ that must not change where the file
    // lands, and mode 04755, which carries the set-user-id bit.
    const QByteArray zip = zipOf({
        ZipEntry::folder("Korbelin.app/"),
        ZipEntry::file("Korbelin.app/Contents/bin/korbelin", "#!/bin/sh\n", 0755),
        ZipEntry::file("Korbelin.app/Contents/Info.plist", "<plist/>"),
        ZipEntry::symlink("Korbelin.app/Contents/Resources/run", "../bin/korbelin"),
        ZipEntry::file("./Korbelin.app/Contents/empty", {}, 04755),
    });
    const QString out = dir.filePath("unpacked");
    ASSERT_TRUE(extractZip(zip, out));
    const QFileInfo exe(out + "/Korbelin.app/Contents/bin/korbelin");
    EXPECT_TRUE(exe.isExecutable());
    // The link text ../bin/korbelin is resolved from Contents/Resources, so a correct link leads
    // to the extracted program and not to a path inside the archive.
    EXPECT_EQ(QFileInfo(out + "/Korbelin.app/Contents/Resources/run").symLinkTarget(),
              exe.canonicalFilePath());
    // Set-user-id bits never survive.
    struct stat st {};
    // Qt's permission flags do not include the set-user-id bit, so the mode is read with stat. The
    // path has no ./ although the entry's name had one.
    ASSERT_EQ(stat(QFile::encodeName(out + "/Korbelin.app/Contents/empty").constData(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_ISUID);
    QFile plist(out + "/Korbelin.app/Contents/Info.plist");
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    EXPECT_EQ(plist.readAll(), "<plist/>");
}

TEST(SecureUnzip, RefusesEntriesThatReachOutside) {
    QTemporaryDir root;
    // The destination is root/staging/unpacked. From a link in unpacked/Korbelin.app, three steps
    // up lead past unpacked and staging to root, so ../../../outside names exactly this folder.
    const QString outside = root.filePath("outside");
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"dot-dot name", {ZipEntry::file("../outside/escape", "x")}},
        {"dot-dot inside a name", {ZipEntry::file("Korbelin.app/../../outside/escape", "x")}},
        {"absolute name", {ZipEntry::file(outside + "/escape", "x")}},
        // Each link is followed by a file written through it, which would
        // land in outside if the link were made.
        {"symlink out by dot-dots",
         {ZipEntry::symlink("Korbelin.app/out", "../../../outside"),
          ZipEntry::file("Korbelin.app/out/escape", "x")}},
        {"absolute symlink",
         {ZipEntry::symlink("Korbelin.app/out", outside),
          ZipEntry::file("Korbelin.app/out/escape", "x")}},
        {"write through a symlink",
         {ZipEntry::folder("Korbelin.app/"), ZipEntry::symlink("Korbelin.app/in", "."),
          ZipEntry::file("Korbelin.app/in/escape", "x")}},
        // Harmless as text (sub/l/../../.. is the destination), but l leads
        // up a level, so the link ends in outside.
        {"symlink out through another symlink",
         {ZipEntry::folder("Korbelin.app/sub/"), ZipEntry::symlink("Korbelin.app/sub/l", ".."),
          ZipEntry::symlink("Korbelin.app/sub/x", "l/../../../outside"),
          ZipEntry::file("Korbelin.app/sub/x/escape", "x")}},
        {"empty archive", {}},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, so a stray file is blamed on the case that wrote it.
        // This removes root as well, and mkpath makes it again together with outside.
        QDir(root.path()).removeRecursively();
        QDir().mkpath(outside);
        const QString dest = root.filePath("staging/unpacked");
        // A single bad entry makes the whole extraction fail. The empty archive is refused too,
        // although nothing in it reaches outside.
        EXPECT_FALSE(extractZip(zipOf(c.entries), dest)) << c.what;
        // A refusal alone does not prove enough, since a file could have been written before it.
        // These checks look at the places where an escaping entry could have landed.
        EXPECT_TRUE(QDir(outside).isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(root.filePath("escape"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(root.filePath("staging/escape"))) << c.what;
    }
}

TEST(SecureUnzip, RejectsBytesThatAreNotAZip) {
    QTemporaryDir dir;
    // These bytes begin like a zip's local file header but have no valid archive behind them, so a
    // look at the first four bytes would not be enough to accept them.
    EXPECT_FALSE(extractZip(QByteArray("PK\x03\x04 truncated"), dir.filePath("u")));
    EXPECT_FALSE(extractZip(QByteArray(), dir.filePath("u")));
}
