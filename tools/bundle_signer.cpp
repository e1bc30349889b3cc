/*
 * Signs an application bundle: the folder is scanned, a manifest is built from the scan and the
 * raw public key, and the manifest and its detached signature are written into the bundle.
 * SigningKey wraps the OpenSSL key in a shared pointer, so copies of it use one key object. A
 * failed signature is an empty array, which signBundle turns into a reason.
 */
#include "tools/bundle_signer.h"

#include "update/bundle_signature.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// QSaveFile writes to a temporary file and renames it on commit, so a failed or short write leaves
// an existing file at path as it was.
std::optional<QString> writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
}

} // namespace

// Takes ownership of key. The deleter must be named here because evp_pkey_st is an incomplete type
// that plain delete could not free.
SigningKey::SigningKey(evp_pkey_st* key) : m_key(key, EVP_PKEY_free) {}

std::optional<SigningKey> SigningKey::load(const QString& pemPath) {
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray pem = file.readAll();
    // The BIO reads straight from pem without copying it, so pem must outlive the BIO.
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    if (!key) return std::nullopt;
    // Other key kinds, RSA for one, parse as well, but the 32-byte and 64-byte buffers below fit
    // only Ed25519. No SigningKey owns the key yet, so it is freed by hand.
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return SigningKey(key);
}

SigningKey SigningKey::generate() {
    return SigningKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

QByteArray SigningKey::rawPublicKey() const {
    QByteArray raw(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QByteArray SigningKey::sign(QByteArrayView message) const {
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing, and the whole message
    // goes in with one call because OpenSSL offers no piecewise update for it.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                   reinterpret_cast<const unsigned char*>(message.data()),
                                   static_cast<size_t>(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? signature : QByteArray();
}

QByteArray SigningKey::privatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (bio && PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        char* data = nullptr;
        // data points into the BIO's own buffer, so the bytes are copied into pem before the BIO
        // is freed.
        const long length = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, length);
    }
    BIO_free(bio);
    return pem;
}

std::optional<QString> signBundle(const QString& bundlePath, const SigningKey& key) {
    const auto contents = BundleSignature::scan(bundlePath);
    if (!contents)
        return bundlePath + QStringLiteral(": not a folder, or holds a special file or a "
                                           "symlink leaving the bundle");
    const QByteArray manifest = BundleSignature::manifest(*contents, key.rawPublicKey());
    // The signature covers these exact bytes, so the same array is written below and not built a
    // second time.
    const QByteArray signature = key.sign(manifest);
    if (signature.isEmpty()) return QStringLiteral("signing failed");

    const QString folder = bundlePath + u'/' + QLatin1String(BundleSignature::kFolder);
    if (!QDir().mkpath(folder)) return folder + QStringLiteral(": cannot create");
    if (auto error =
            writeFile(bundlePath + u'/' + QLatin1String(BundleSignature::kManifest), manifest))
        return error;
    return writeFile(bundlePath + u'/' + QLatin1String(BundleSignature::kSignature),
                     signature.toBase64() + '\n');
}
