// Tunable values of the updater. The defaults are the product's; tests and
// the self test shorten the waits and add their own certificate authority.
#pragma once

#include <QList>
#include <QSslCertificate>

struct UpdaterSettings {
    // First automatic check after start(), then the repeating period.
    int firstCheckDelayMs = 8 * 1000;
    int checkIntervalMs = 6 * 60 * 60 * 1000;
    // Longest silence while the feed or the archive is transferred.
    int feedTimeoutMs = 60 * 1000;
    int downloadTimeoutMs = 30 * 1000;
    // The installer waits up to this many 0.1 s rounds for the process to exit.
    int installerWaitRounds = 600;
    // Trusted in addition to the system's roots (never instead of them).
    QList<QSslCertificate> extraCaCertificates;
};
