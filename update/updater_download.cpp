// Download of a newer release into the staging folder and the hand-off to
// verification on the work queue.
#include "update/bundle_signature.h"
#include "update/update_paths.h"
#include "update/updater.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>

namespace {
// Caps the unread bytes a reply may hold at 1 MiB (1 << 20 = 1,048,576).
constexpr qint64 kDownloadReadBuffer = 1 << 20;
}

// Returns as soon as the request is started. The two handlers below share the file and the stop
// record: readyRead appends to the file, and finished, which also fires after abort(), passes both
// to finishDownload.
void Updater::download(const ReleaseInfo& release, bool userInitiated) {
    setPhase({Phase::Kind::downloading, {}});

    // The file grows outside Updates, which a finished download replaces.
    QDir().mkpath(UpdatePaths::cacheRoot());
    auto file = std::make_shared<QTemporaryFile>(UpdatePaths::cacheRoot() +
                                                 QStringLiteral("/download-XXXXXX.zip"));
    if (!file->open()) {
        downloadFailed(file->errorString(), userInitiated);
        return;
    }

    QNetworkReply* reply = m_session->get(request(release.url, m_settings.downloadTimeoutMs));
    // Bounded, so the network thread waits for the file instead of holding
    // what is past the size check in memory.
    reply->setReadBufferSize(kDownloadReadBuffer);
    // More than one byte past the announced size cannot pass the size check:
    // stop there instead of filling the disk.
    auto stopped = std::make_shared<DownloadStop>();
    // With an announced size of 1000 the limit is 1001. If 990 bytes are stored and 50 are
    // waiting, 11 are read, the position reaches 1001 and the transfer stops. An archive of
    // exactly 1000 bytes never reaches the limit.
    const qint64 limit = release.size + 1;
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, stopped, limit] {
        // An error page is not the archive; its status is reported at the end.
        if (stopped->oversize || stopped->writeError) return;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
        const QByteArray chunk = reply->read(std::max<qint64>(0, limit - file->pos()));
        if (!chunk.isEmpty() && file->write(chunk) != chunk.size()) {
            // Recorded before abort(), because abort() emits finished and finishDownload reads
            // this record to learn the real reason.
            stopped->writeError = file->errorString();
            reply->abort();
        } else if (file->pos() >= limit) {
            stopped->oversize = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, file, stopped, release, userInitiated] {
                reply->deleteLater();
                finishDownload(reply, file, *stopped, release, userInitiated);
            });
}

void Updater::finishDownload(QNetworkReply* reply, const std::shared_ptr<QTemporaryFile>& file,
                             const DownloadStop& stopped, const ReleaseInfo& release,
                             bool userInitiated) {
    // Tested before the reply, whose own error after abort() would be just a cancellation.
    if (stopped.writeError) {
        downloadFailed(*stopped.writeError, userInitiated);
        return;
    }
    // An oversized file skips the transfer check and still goes to verification, where its one
    // extra byte fails the size comparison and gives the user that message.
    if (!stopped.oversize) {
        if (const auto reason = transferFailure(reply)) {
            downloadFailed(*reason, userInitiated);
            return;
        }
        const QByteArray rest = reply->readAll();
        if (file->write(rest) != rest.size() || !file->flush()) {
            downloadFailed(file->errorString(), userInitiated);
            return;
        }
    }

    // Runs after the transfer has succeeded, so a failed transfer leaves the existing folder
    // alone.
    QDir(UpdatePaths::updates()).removeRecursively();
    const QString folder = UpdatePaths::buildFolder(release.build);
    const QString archive = folder + QStringLiteral("/Korbelin.zip");
    if (!QDir().mkpath(folder)) {
        downloadFailed(QStringLiteral("cannot create ") + folder, userInitiated);
        return;
    }
    if (!file->rename(archive)) {
        downloadFailed(file->errorString(), userInitiated);
        return;
    }
    // Until here every early return lets the temporary file delete itself. From now on the archive
    // must outlive this object, since the worker opens it by path.
    file->setAutoRemove(false);
    file->close();
    verify(release, userInitiated);
}

// Copies what the worker needs into locals here, so the queued job reads no members; the result
// comes back through the event loop.
void Updater::verify(const ReleaseInfo& release, bool userInitiated) {
    const QString folder = UpdatePaths::buildFolder(release.build);
    const QByteArray key = m_publicKey.value_or(QByteArray());
    const QString bundleID = m_bundle.identifier();
    const QString runningBundle = m_bundle.path;

    m_work->async([this, folder, key, bundleID, runningBundle, release, userInitiated] {
        std::optional<QString> app;
        QString error;
        try {
            // The running bundle's team; hashing it is worker work too.
            const auto team = BundleSignature::teamIdentifier(runningBundle);
            app = verifyAndUnpack(folder + QStringLiteral("/Korbelin.zip"), release, key, bundleID,
                                  team, folder);
        } catch (const VerifyError& e) {
            // Also catches ArchiveReadError. Either handler leaves app empty, which the main
            // thread takes as failure.
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Queued, so that the staged path and the phase change on the main thread.
        QMetaObject::invokeMethod(
            this,
            [this, app, error, folder, release, userInitiated] {
                if (!app) {
                    // verifyAndUnpack leaves clean-up to its caller, so the archive and anything
                    // unpacked go together.
                    QDir(folder).removeRecursively();
                    const QString message =
                        QStringLiteral("A letöltött frissítés ellenőrzése nem sikerült: ") + error;
                    setPhase({Phase::Kind::failed, message});
                    // Told even for automatic checks, unlike a failed download.
                    tell(message);
                    return;
                }
                // Set before the phase, so a slot reacting to ready already finds the staged path
                // that launchInstaller needs.
                m_stagedApp = app;
                setPhase({Phase::Kind::ready, {}});
                if (userInitiated)
                    tell(QStringLiteral("A Korbelin ") + release.version +
                         QStringLiteral(" letöltve. Kilépéskor települ, vagy indítsd újra most."));
            },
            Qt::QueuedConnection);
    });
}

// Ends the attempt for failures up to the hand-off to verify; an automatic check shows them
// through the phase alone.
void Updater::downloadFailed(const QString& reason, bool userInitiated) {
    const QString message =
        QStringLiteral("A frissítés letöltése nem sikerült (") + reason + QStringLiteral(").");
    setPhase({Phase::Kind::failed, message});
    if (userInitiated) tell(message);
}
