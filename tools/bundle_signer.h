// Signing an application bundle and releases with an Ed25519 private key
// (a PEM file as `openssl genpkey -algorithm ed25519` writes it).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct evp_pkey_st;

class SigningKey {
public:
    // [any] Loads a PEM Ed25519 private key; nothing when the file cannot be
    // read or holds another kind of key.
    static std::optional<SigningKey> load(const QString& pemPath);
    // [any] A new random key.
    static SigningKey generate();

    // [any] The 32 raw public-key bytes.
    QByteArray rawPublicKey() const;
    // [any] The 64-byte Ed25519 signature of message.
    QByteArray sign(QByteArrayView message) const;
    // [any] The PEM text of the private key.
    QByteArray privatePem() const;

private:
    explicit SigningKey(evp_pkey_st* key);
    std::shared_ptr<evp_pkey_st> m_key;
};

// [any] Writes Contents/_CodeSignature/CodeResources and CodeResources.sig for
// the bundle; nothing on success, else an English reason.
std::optional<QString> signBundle(const QString& bundlePath, const SigningKey& key);
