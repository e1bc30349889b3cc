// The bundle signature: Contents/_CodeSignature/CodeResources is a JSON
// manifest {teamIdentifier, publicKey, files: path → SHA-256 hex,
// symlinks: path → target} and CodeResources.sig the Base64 Ed25519
// signature of the manifest's exact bytes. The key travels inside the bundle;
// what ties it to a publisher is the team identifier derived from it.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace BundleSignature {

inline constexpr auto kFolder = "Contents/_CodeSignature";
inline constexpr auto kManifest = "Contents/_CodeSignature/CodeResources";
inline constexpr auto kSignature = "Contents/_CodeSignature/CodeResources.sig";

// What a bundle holds outside its signature folder, by path relative to the
// bundle with "/" separators.
struct Contents {
    std::map<QString, QString> files;    // path → SHA-256 hex
    std::map<QString, QString> symlinks; // path → target as stored
};

// [any] Walks the bundle without following symlinks. Nothing when the bundle
// is not a plain folder, holds something other than folders, regular files
// and symlinks, or holds a symlink that is absolute or resolves outside it.
std::optional<Contents> scan(const QString& bundlePath);

// [any] The first 10 upper-case hex digits of SHA-256 of the raw public key.
QString teamIdentifierForKey(const QByteArray& rawPublicKey);

// [any] The manifest bytes for contents signed by rawPublicKey.
QByteArray manifest(const Contents& contents, const QByteArray& rawPublicKey);

// [worker] Nothing when the bundle's signature is valid, else a short English
// reason for logs and tools.
std::optional<QString> problem(const QString& bundlePath);

// [worker] True when the bundle's signature is valid: the signature verifies
// with the embedded key, the team identifier matches that key, and the
// bundle holds exactly the files and symlinks listed, unchanged.
inline bool isValid(const QString& bundlePath) {
    return !problem(bundlePath);
}

// [worker] The team identifier of a validly signed bundle, else nothing.
std::optional<QString> teamIdentifier(const QString& bundlePath);

} // namespace BundleSignature
