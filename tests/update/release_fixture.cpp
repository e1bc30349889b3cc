/*
 * Builds the installations and releases that the updater tests work with. A bundle is written to
 * disk file by file and signed last; a release is then made by reading that folder back, zipping
 * it and describing the finished zip bytes in a feed entry. Version and build come from the bundle
 * itself, so feed and archive agree. Failed writes, signing and zipping throw std::runtime_error.
 * The remaining helpers turn keys, JSON and folder trees into bytes or text for publishing and
 * comparing.
 */
#include "release_fixture.h"

#include "tools/release_archive.h"
#include "update/app_bundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <stdexcept>

namespace Fixture {

namespace {

// Creates the parent folders itself, so files can be written in any order. An incomplete write
// throws just like a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

// QMap iterates in key order, so equal maps give equal bytes. Keys and values are escaped, since a
// raw & or < would break the XML.
QByteArray plist(const QMap<QString, QString>& strings) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (auto it = strings.begin(); it != strings.end(); ++it)
        xml += "  <key>" + it.key().toHtmlEscaped().toUtf8() + "</key>\n  <string>" +
               it.value().toHtmlEscaped().toUtf8() + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

QString writeBundle(const QString& parent, const BundleSpec& spec, const SigningKey* signer) {
    const QString app = parent + QStringLiteral("/Korbelin.app");
    // An older bundle in the same place is removed first, so no file of it survives into the new
    // one.
    QDir(app).removeRecursively();
    QMap<QString, QString> info{{QStringLiteral("CFBundleIdentifier"), spec.identifier},
                                {QStringLiteral("CFBundleShortVersionString"), spec.version},
                                {QStringLiteral("CFBundleVersion"), spec.build}};
    // An unset optional leaves its key out of the file, while an empty string still writes the key
    // with an empty value.
    if (spec.feedURL) info.insert(QStringLiteral("KRUpdateFeedURL"), *spec.feedURL);
    if (spec.publicKey) info.insert(QStringLiteral("KRUpdatePublicKey"), *spec.publicKey);
    if (spec.packageManager) info.insert(QStringLiteral("KRPackageManager"), *spec.packageManager);
    writeFile(app + QStringLiteral("/Contents/Info.plist"), plist(info));

    const QString exe = app + QStringLiteral("/Contents/bin/korbelin");
    writeFile(exe,
              "#!/bin/sh\ncd \"$(dirname \"$0\")/../../..\" && echo started >> relaunched.txt\n");
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner |
                                   QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeFile(app + QStringLiteral("/Contents/Resources/notes.txt"),
              "build " + spec.build.toUtf8() + '\n');
    // The target is relative to Contents/Resources, so the link still resolves after the bundle is
    // moved or unpacked elsewhere.
    QFile::link(QStringLiteral("../bin/korbelin"), app + QStringLiteral("/Contents/Resources/run"));

    // Must stay after the last write, so that the signer sees the finished tree.
    if (signer)
        if (const auto error = signBundle(app, *signer))
            throw std::runtime_error(error->toStdString());
    return app;
}

Release makeRelease(const QString& bundlePath, const SigningKey& releaseKey, const QUrl& url,
                    const std::vector<ZipEntry>& extra) {
    auto entries = folderEntries(bundlePath, QStringLiteral("Korbelin.app"));
    if (!entries) throw std::runtime_error("cannot read bundle");
    entries->insert(entries->end(), extra.begin(), extra.end());
    // The folder is deleted when the function returns, so the zip is read into memory before that.
    QTemporaryDir dir;
    const QString zipPath = dir.filePath(QStringLiteral("Korbelin.zip"));
    if (const auto error = writeZip(zipPath, *entries))
        throw std::runtime_error(error->toStdString());
    QFile zip(zipPath);
    zip.open(QIODevice::ReadOnly);
    Release release;
    release.zip = zip.readAll();
    const AppBundle bundle = AppBundle::at(bundlePath);
    release.feed =
        feedEntry(release.zip, releaseKey, bundle.shortVersion(), bundle.buildNumber(), url);
    return release;
}

QByteArray json(const QJsonObject& obj) {
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

QStringList listing(const QString& root, const QStringList& skipped) {
    QStringList paths;
    // QDir::System makes the iterator report broken symlinks too. Linked folders are not entered,
    // because FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        bool skip = false;
        // The added slash keeps siblings apart: skipping /a/b drops /a/b/c but keeps /a/bc.
        for (const QString& folder : skipped)
            skip = skip || path == folder || path.startsWith(folder + u'/');
        if (skip) continue;
        // A folder's own size is the file system's business (4096 on ext4,
        // its entry count on tmpfs): folders are listed by name only.
        const QFileInfo info = it.fileInfo();
        // Links are tested first because isDir() follows them and would list a link to a folder as
        // a folder.
        if (info.isSymLink())
            paths.append(path + QStringLiteral(" -> ") + info.symLinkTarget());
        else if (info.isDir())
            paths.append(path + u'/');
        else
            paths.append(path + u' ' + QString::number(info.size()));
    }
    // The iterator promises no order, so two listings can be compared only once sorted.
    paths.sort();
    return paths;
}

QString publicKeyBase64(const SigningKey& key) {
    return QString::fromLatin1(key.rawPublicKey().toBase64());
}

} // namespace Fixture
