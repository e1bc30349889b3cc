/*
 * Checks that an application bundle is unchanged since its manifest was signed. scan() turns the
 * folder into maps of file hashes and link targets, and manifest() turns such maps into the JSON
 * bytes to be signed. check() goes the other way: it reads the stored manifest and signature,
 * verifies them against each other, then scans the folder again and compares it with the lists.
 * problem() and teamIdentifier() are two views of that one check, the first giving the reason for
 * failure, the second the team on success. No state is kept between calls.
 */
#include "update/bundle_signature.h"

#include "update/crypto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace BundleSignature {

namespace {

// The reverse of the QFile::encodeName() used to build the paths, so names pass between Qt and
// std::filesystem through one encoding.
QString toQString(const fs::path& path) {
    return QFile::decodeName(path.native().c_str());
}

// Compares whole path parts, not characters: with root /a/K.app, the path /a/K.app/x is inside,
// while /a/K.app2/x differs at its second part and is not. The root itself counts as inside. Both
// paths must already be resolved, since ".." parts are compared as plain names.
bool inside(const fs::path& root, const fs::path& path) {
    const auto [rootEnd, pathIt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Gives nothing when the file cannot be opened, which makes scan() give up on the whole bundle.
std::optional<QString> fileHash(const fs::path& path) {
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A range of zero bytes cannot be mapped, so an empty file gets the hash of empty input
    // directly.
    if (file.size() == 0) return sha256Hex({});
    // Mapping avoids a second copy of large binaries.
    if (const uchar* map = file.map(0, file.size()))
        return sha256Hex(QByteArrayView(reinterpret_cast<const char*>(map), file.size()));
    // Reached when the file system does not support mapping; the whole file is then held in
    // memory.
    return sha256Hex(file.readAll());
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    std::error_code ec;
    // symlink_status() looks at the entry itself, so a manifest or signature that is a symlink is
    // refused even if it leads to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(QFile::encodeName(path).constData(), ec)))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace

std::optional<Contents> scan(const QString& bundlePath) {
    std::error_code ec;
    const fs::path given(QFile::encodeName(bundlePath).constData());
    if (!fs::is_directory(fs::symlink_status(given, ec))) return std::nullopt;
    // The links tested below are resolved to real paths, so root must be a real path too;
    // otherwise a bundle reached through a linked parent folder would seem to hold only escaping
    // links.
    const fs::path root = fs::canonical(given, ec);
    if (ec) return std::nullopt;
    const fs::path skip = root / kFolder;

    Contents contents;
    fs::recursive_directory_iterator it(root, ec), end;
    // A failed increment() sets ec and ends the loop just as reaching the end does. The test of ec
    // after the loop tells the two apart, so an unreadable folder gives nothing instead of a
    // shorter list.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path == skip) {
            // A linked signature folder could hide a manifest from elsewhere.
            if (!fs::is_directory(it->symlink_status(ec))) return std::nullopt;
            // The manifest cannot hold its own hash or that of the signature made over it, so the
            // walk does not enter this folder.
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::nullopt;
        // For root /a/K.app, the file /a/K.app/Contents/Info.plist is recorded as
        // "Contents/Info.plist", so the manifest stays valid wherever the bundle is moved.
        const QString relative = toQString(path.lexically_relative(root).generic_string());
        // Folders get no entry of their own; the walk goes on into them.
        if (fs::is_directory(status)) continue;
        if (fs::is_regular_file(status)) {
            auto hash = fileHash(path);
            if (!hash) return std::nullopt;
            contents.files.emplace(relative, *hash);
        } else if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(path, ec);
            // An absolute target is refused even when it points into the bundle, as it would break
            // once the bundle is moved.
            if (ec || target.is_absolute()) return std::nullopt;
            // Resolve what exists on disk, so chains of links are followed.
            const fs::path resolved = fs::weakly_canonical(path.parent_path() / target, ec);
            // The target counts from the link's own folder: Contents/lib/a with the target
            // ../../../x leads beside the bundle and is refused. weakly_canonical() accepts a
            // missing target, so a dangling link passes if its path stays inside.
            if (ec || !inside(root, resolved)) return std::nullopt;
            contents.symlinks.emplace(relative, toQString(target));
        } else {
            // Sockets, pipes and devices have no content that could be hashed, so one of them
            // fails the whole scan.
            return std::nullopt;
        }
    }
    if (ec) return std::nullopt;
    return contents;
}

// Both manifest() and check() derive the identifier here, so the signing and the verifying side
// cannot drift apart. Ten digits stand for the first five bytes of the hash.
QString teamIdentifierForKey(const QByteArray& rawPublicKey) {
    return sha256Hex(rawPublicKey).left(10).toUpper();
}

// QJsonObject keeps its keys sorted, so equal contents and key give equal bytes. The signature
// covers these bytes as they are: reformatting the JSON after signing invalidates it.
QByteArray manifest(const Contents& contents, const QByteArray& rawPublicKey) {
    QJsonObject files, symlinks;
    for (const auto& [path, hash] : contents.files) files.insert(path, hash);
    for (const auto& [path, target] : contents.symlinks) symlinks.insert(path, target);
    QJsonObject root;
    root.insert(QStringLiteral("teamIdentifier"), teamIdentifierForKey(rawPublicKey));
    root.insert(QStringLiteral("publicKey"), QString::fromLatin1(rawPublicKey.toBase64()));
    root.insert(QStringLiteral("files"), files);
    root.insert(QStringLiteral("symlinks"), symlinks);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// The checks of problem(); on success also gives the manifest's team.
std::optional<QString> check(const QString& bundlePath, QString* team) {
    const auto manifestBytes = readSmallFile(bundlePath + u'/' + QLatin1String(kManifest));
    const auto signatureText = readSmallFile(bundlePath + u'/' + QLatin1String(kSignature));
    if (!manifestBytes || !signatureText) return QStringLiteral("no signature");

    const QJsonDocument doc = QJsonDocument::fromJson(*manifestBytes);
    // object() of a document that is not an object is empty, so the lookups below are harmless and
    // the joint test afterwards reports the problem.
    const QJsonObject root = doc.object();
    const auto publicKey = decodePublicKey(root.value(QStringLiteral("publicKey")).toString());
    const auto signature = decodeBase64(QString::fromLatin1(signatureText->trimmed()));
    if (!doc.isObject() || !publicKey || !signature) return QStringLiteral("malformed signature");
    // Verifies the bytes as read from disk, not the parsed JSON written out again, which could
    // differ in spacing.
    if (!ed25519Verify(*publicKey, *manifestBytes, *signature))
        return QStringLiteral("signature does not verify");
    if (root.value(QStringLiteral("teamIdentifier")).toString() != teamIdentifierForKey(*publicKey))
        return QStringLiteral("team identifier does not match the key");

    // This is the costly step, as it hashes each file outside the signature folder; it runs only
    // after the manifest itself has been verified.
    const auto contents = scan(bundlePath);
    if (!contents) return QStringLiteral("bundle holds an unsupported entry or escaping symlink");
    const QJsonObject files = root.value(QStringLiteral("files")).toObject();
    const QJsonObject symlinks = root.value(QStringLiteral("symlinks")).toObject();
    // Equal counts together with a match for each scanned path prove that both sides hold the same
    // set. If one of three files is renamed, the counts still agree, but the new name is not in
    // the manifest and the loop below reports it.
    if (static_cast<size_t>(files.size()) != contents->files.size() ||
        static_cast<size_t>(symlinks.size()) != contents->symlinks.size())
        return QStringLiteral("files added or missing");
    // A path the manifest lacks reads as an empty text, which differs from a 64-digit hash and so
    // counts as changed.
    for (const auto& [path, hash] : contents->files)
        if (files.value(path).toString() != hash) return QStringLiteral("changed: ") + path;
    for (const auto& [path, target] : contents->symlinks)
        if (symlinks.value(path).toString() != target) return QStringLiteral("changed: ") + path;
    if (team) *team = root.value(QStringLiteral("teamIdentifier")).toString();
    return std::nullopt;
}

} // namespace

std::optional<QString> problem(const QString& bundlePath) {
    return check(bundlePath, nullptr);
}

// Repeats the full check on each call, hashing included; callers that need the result more than
// once should keep it.
std::optional<QString> teamIdentifier(const QString& bundlePath) {
    QString team;
    if (check(bundlePath, &team)) return std::nullopt;
    return team;
}

} // namespace BundleSignature
