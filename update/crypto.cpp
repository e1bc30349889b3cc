/*
 * Wraps OpenSSL's one-shot digest and signature calls, and decodes the Base64 texts that keys and
 * signatures are stored in. Failures come back as an empty text, false or nothing, never as an
 * exception of its own. OpenSSL objects are held by unique_ptr, so they are freed on each way out.
 */
#include "update/crypto.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

QString sha256Hex(QByteArrayView data) {
    // The buffer fits the largest digest OpenSSL has; SHA-256 fills 32 bytes of it, and length
    // says so.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), static_cast<size_t>(data.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
    // Ed25519 has fixed sizes, and the key call below is told 32 whatever the view holds, so a
    // shorter key would be read past its end.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    bool valid = false;
    // No digest is named because Ed25519 hashes the message itself; OpenSSL supports it only
    // through the one-shot EVP_DigestVerify(), not in pieces.
    if (key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1)
        valid =
            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                             static_cast<size_t>(signature.size()),
                             reinterpret_cast<const unsigned char*>(message.data()),
                             static_cast<size_t>(message.size())) == 1;
    // A failed verify leaves entries on this thread's error queue.
    ERR_clear_error();
    return valid;
}

std::optional<QByteArray> decodeBase64(const QString& text) {
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder accepts missing padding, so the length is tested as well: "QUI=" gives the
    // bytes "AB", while "QUI" is refused. An empty text passes and gives no bytes.
    if (!result || text.size() % 4 != 0) return std::nullopt;
    return *result;
}

std::optional<QByteArray> decodePublicKey(const QString& base64) {
    auto key = decodeBase64(base64.trimmed());
    // 32 bytes take 44 Base64 characters, padding included; spaces and line breaks around them are
    // tolerated.
    if (!key || key->size() != 32) return std::nullopt;
    return key;
}
