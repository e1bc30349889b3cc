// SHA-256 and Ed25519 through OpenSSL.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// [any] SHA-256 of data as 64 lower-case hexadecimal digits.
QString sha256Hex(QByteArrayView data);

// [any] True when signature is a valid Ed25519 signature by the 32-byte raw
// public key over exactly message.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// [any] Strict standard Base64 (padding required, no other characters);
// nothing when text is not that.
std::optional<QByteArray> decodeBase64(const QString& text);

// [any] A Base64 text holding exactly 32 bytes: the raw Ed25519 public key;
// nothing otherwise.
std::optional<QByteArray> decodePublicKey(const QString& base64);
