// The self-updater: reads its channel from the application bundle, checks
// the release feed over HTTPS, downloads, verifies and stages a newer build,
// and starts the installer that swaps it in after the application exits.
// All state lives on the main thread; hashing, signature checks and unpacking
// run on the updater's serial work queue.
#pragma once

#include "media/serial_queue.h"
#include "update/app_bundle.h"
#include "update/release_info.h"
#include "update/updater_settings.h"
#include "update/verify_and_unpack.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTemporaryFile;
class QTimer;

class Updater : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { idle, checking, upToDate, downloading, ready, failed, disabled };
        Kind kind = Kind::idle;
        // The user-facing message of failed, the reason of disabled.
        QString text;

        bool operator==(const Phase&) const = default;
        // [any] The case name, followed for failed and disabled by the text
        // in parentheses and double quotes: failed("…").
        QString describe() const;
    };
    using VerifyError = ::VerifyError;

    // [main] Reads the bundle's channel settings and the user's
    // "Korbelin.autoInstallUpdates"; disabled when the package manager
    // installed the bundle, the bundle has no feed or key, or its location
    // cannot be updated in place.
    explicit Updater(AppBundle bundle, UpdaterSettings settings = {}, QObject* parent = nullptr);
    // [main] Waits for work under way on the queue.
    ~Updater() override;

    // [main] Arms the first check and the repeating one; nothing when disabled.
    void start();
    // [main] Checks the feed now unless a check or download is under way or a
    // build is staged. userInitiated also reports the outcome to
    // onUserMessage. A feed answer over 1 MiB, or one announcing an archive
    // over 1 GiB, counts as invalid; nothing is downloaded for it.
    void check(bool userInitiated);
    // [main] Writes the installer next to the staged build and starts it
    // detached; at most once per process. Failures go to onUserMessage.
    void launchInstaller(bool relaunch);

    // [main] Observable state; the matching signal fires on a change of value.
    const Phase& phase() const { return m_phase; }
    const std::optional<ReleaseInfo>& available() const { return m_available; }
    const std::optional<QDateTime>& lastCheck() const { return m_lastCheck; }
    bool autoInstall() const { return m_autoInstall; }
    // [main] Also stores the user setting.
    void setAutoInstall(bool on);

    // [main] Read-only facts.
    const QString& currentVersion() const { return m_currentVersion; }
    qint64 currentBuild() const { return m_currentBuild; }
    const AppBundle& bundle() const { return m_bundle; }
    const std::optional<QUrl>& feedURL() const { return m_feedURL; }
    const std::optional<QString>& stagedApp() const { return m_stagedApp; }
    bool installLaunched() const { return m_installLaunched; }

    // [main] Receives the texts shown to the user.
    void setOnUserMessage(std::function<void(const QString&)> handler) {
        m_onUserMessage = std::move(handler);
    }

Q_SIGNALS:
    void phaseChanged();
    void availableChanged();
    void lastCheckChanged();
    void autoInstallChanged();

private:
    void setPhase(Phase phase);
    void tell(const QString& text);
    QNetworkRequest request(const QUrl& url, int timeoutMs) const;
    void handleFeed(QNetworkReply* reply, bool oversize, bool userInitiated);
    void download(const ReleaseInfo& release, bool userInitiated);
    // Why the updater itself ended a download early.
    struct DownloadStop {
        bool oversize = false;             // more than the announced size arrived
        std::optional<QString> writeError; // the archive could not be stored
    };
    void finishDownload(QNetworkReply* reply, const std::shared_ptr<QTemporaryFile>& file,
                        const DownloadStop& stopped, const ReleaseInfo& release,
                        bool userInitiated);
    void verify(const ReleaseInfo& release, bool userInitiated);
    void downloadFailed(const QString& reason, bool userInitiated);

    AppBundle m_bundle;
    UpdaterSettings m_settings;
    Phase m_phase;
    std::optional<ReleaseInfo> m_available;
    std::optional<QDateTime> m_lastCheck;
    bool m_autoInstall = true;
    QString m_currentVersion;
    qint64 m_currentBuild = 0;
    std::optional<QUrl> m_feedURL;
    std::optional<QByteArray> m_publicKey;
    std::optional<QString> m_stagedApp;
    QTimer* m_timer = nullptr;
    bool m_installLaunched = false;
    QNetworkAccessManager* m_session;
    std::unique_ptr<SerialQueue> m_work;
    std::function<void(const QString&)> m_onUserMessage;
};

// [any] Why a finished transfer failed, as the user reads it: "időtúllépés"
// for a time-out, the error's description, or "HTTP " + status when the
// server answered other than 200; nothing when it succeeded.
std::optional<QString> transferFailure(QNetworkReply* reply);
