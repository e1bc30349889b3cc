// Checking a downloaded release archive and unpacking the bundle it holds.
#pragma once

#include "update/release_info.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// A verification failure with its user-facing text.
class VerifyError : public std::exception {
public:
    explicit VerifyError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An archive that cannot be read at all.
class ArchiveReadError : public VerifyError {
    using VerifyError::VerifyError;
};

// [worker] Checks the archive at zipPath against release (size, SHA-256,
// Ed25519 signature by publicKey) before anything is unpacked, unpacks it to
// dir + "/unpacked", and checks that "Korbelin.app" there is bundleID at
// release.build with a valid bundle signature by team (when team is given).
// Returns the unpacked bundle's path; throws VerifyError with the failed
// step's text, or ArchiveReadError when the archive cannot be read. Leaves
// clean-up to the caller.
QString verifyAndUnpack(const QString& zipPath, const ReleaseInfo& release,
                        const QByteArray& publicKey, const QString& bundleID,
                        const std::optional<QString>& team, const QString& dir);
