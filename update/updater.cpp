#include "update/updater.h"

#include "update/crypto.h"
#include "update/install_location.h"

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

namespace {

constexpr auto kAutoInstallKey = "Korbelin.autoInstallUpdates";

// A feed entry is a few hundred bytes; an archive a few megabytes. Anything
// far beyond is not a release of ours, whatever it announces.
constexpr qint64 kMaxFeedBytes = 1 << 20;
// Compared with the size the feed announces, before a download starts; the download then takes its
// own cut-off from that announced size.
constexpr qint64 kMaxArchiveBytes = qint64(1) << 30;

const char* kindName(Updater::Phase::Kind kind) {
    using K = Updater::Phase::Kind;
    // Without a default case the compiler can warn when a new Kind has no name here.
    switch (kind) {
    case K::idle:
        return "idle";
    case K::checking:
        return "checking";
    case K::upToDate:
        return "upToDate";
    case K::downloading:
        return "downloading";
    case K::ready:
        return "ready";
    case K::failed:
        return "failed";
    case K::disabled:
        return "disabled";
    }
    return "";
}

// Errors Qt raises for an HTTP answer other than 2xx; the status says more.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt numbers content errors 201 to 299 and server errors 401 to 499; the protocol errors
    // between the two ranges stay out.
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

} // namespace

QString Updater::Phase::describe() const {
    const QString name = QString::fromLatin1(kindName(kind));
    if (kind != Kind::failed && kind != Kind::disabled) return name;
    return name + QStringLiteral("(\"") + text + QStringLiteral("\")");
}

std::optional<QString> transferFailure(QNetworkReply* reply) {
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    const auto error = reply->error();
    // The transfer time-out cancels the request; the updater's own aborts
    // are reported before this is asked.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return QStringLiteral("időtúllépés");
    // A 404 raises ContentNotFoundError and carries a status, so it passes this line and is
    // reported below as "HTTP 404". A refused connection has no status and keeps Qt's text, and so
    // does a connection lost after a 200 header.
    if (error != QNetworkReply::NoError && !(statusValue.isValid() && isHttpStatusError(error)))
        return reply->errorString();
    // Stricter than Qt, which raises no error for a 204: without a 200 the transfer counts as
    // failed.
    if (status != 200) return QStringLiteral("HTTP ") + QString::number(status);
    return std::nullopt;
}

Updater::Updater(AppBundle bundle, UpdaterSettings settings, QObject* parent)
    : QObject(parent), m_bundle(std::move(bundle)), m_settings(std::move(settings)),
      m_session(new QNetworkAccessManager(this)),
      m_work(std::make_unique<SerialQueue>(QStringLiteral("hu.korbelin.updater"))) {
    m_currentVersion = m_bundle.shortVersion();
    m_currentBuild = m_bundle.buildNumber();
    if (const auto feed = m_bundle.string(QStringLiteral("KRUpdateFeedURL"))) {
        // The product speaks to its feed over verified TLS only.
        const QUrl url(*feed, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()) m_feedURL = url;
    }
    if (const auto key = m_bundle.string(QStringLiteral("KRUpdatePublicKey")))
        m_publicKey = decodePublicKey(*key);

    const QVariant stored = QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
                                .value(QLatin1String(kAutoInstallKey));
    m_autoInstall = stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
    // The INI backend stores booleans as text.
    if (stored.typeId() == QMetaType::QString &&
        (stored.toString() == u"false" || stored.toString() == u"true"))
        m_autoInstall = stored.toString() == u"true";

    // Nothing is cached or stored between requests: no cache is set, and the
    // cookie jar lives in memory only.
    m_session->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    // The package manager's files are not ours to replace, feed or not.
    if (const auto notice = packageManagerNotice(m_bundle))
        m_phase = {Phase::Kind::disabled, *notice};
    else if (!m_feedURL || !m_publicKey)
        m_phase = {Phase::Kind::disabled,
                   QStringLiteral("Ebben a buildben nincs frissítési csatorna beállítva.")};
    else if (const auto problem = installLocationProblem(m_bundle.path))
        m_phase = {Phase::Kind::disabled, *problem};
}

Updater::~Updater() {
    // Joins the queue while this object can still take its posted results.
    m_work.reset();
}

void Updater::start() {
    // m_timer doubles as the mark that start() has run, so a second call arms nothing more.
    if (m_phase.kind == Phase::Kind::disabled || m_timer) return;
    // Passing false keeps feed and transfer failures of automatic checks out of onUserMessage;
    // they show in the phase alone.
    QTimer::singleShot(m_settings.firstCheckDelayMs, this, [this] { check(false); });
    m_timer = new QTimer(this);
    m_timer->setInterval(m_settings.checkIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { check(false); });
    m_timer->start();
}

void Updater::check(bool userInitiated) {
    using K = Phase::Kind;
    switch (m_phase.kind) {
    case K::disabled:
        if (userInitiated) tell(m_phase.text);
        return;
    case K::checking:
    case K::downloading:
        return;
    case K::ready:
        if (userInitiated && m_available)
            tell(QStringLiteral("A Korbelin ") + m_available->version +
                 QStringLiteral(" már le van töltve – kilépéskor vagy az „Újraindítás most” "
                                "gombbal települ."));
        return;
    case K::idle:
    case K::upToDate:
    case K::failed:
        break;
    }
    if (!m_feedURL) return;
    setPhase({K::checking, {}});

    // "t" defeats caches between us and the origin; it goes after any
    // items the feed address already has.
    QUrl url = *m_feedURL;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentSecsSinceEpoch()));
    url.setQuery(query);

    QNetworkRequest req = request(url, m_settings.feedTimeoutMs);
    req.setRawHeader("Cache-Control", "no-cache");
    QNetworkReply* reply = m_session->get(req);
    // The network thread stops reading once the buffer is full, so an endless
    // answer is cut off near the cap instead of being held in memory; what
    // waits in the buffer counts, as progress reports may lag behind it.
    reply->setReadBufferSize(2 * kMaxFeedBytes);
    auto oversize = std::make_shared<bool>(false);
    auto check = [reply, oversize](qint64 received, qint64 total) {
        received = std::max(received, reply->bytesAvailable());
        if (*oversize || (received <= kMaxFeedBytes && total <= kMaxFeedBytes)) return;
        *oversize = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, this, check);
    connect(reply, &QNetworkReply::readyRead, this, [check] { check(0, 0); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, oversize, userInitiated] {
        reply->deleteLater();
        handleFeed(reply, *oversize, userInitiated);
    });
}

QNetworkRequest Updater::request(const QUrl& url, int timeoutMs) const {
    QNetworkRequest req(url);
    req.setTransferTimeout(timeoutMs);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Certificate checks stay on; tests may only add authorities.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_settings.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_settings.extraCaCertificates);
    req.setSslConfiguration(tls);
    return req;
}

void Updater::handleFeed(QNetworkReply* reply, bool oversize, bool userInitiated) {
    // Set for failed checks too, so it records when an answer was handled and not when the feed
    // was last read successfully.
    m_lastCheck = QDateTime::currentDateTime();
    Q_EMIT lastCheckChanged();

    const auto failed = oversize ? std::nullopt : transferFailure(reply);
    if (failed) {
        const QString message =
            QStringLiteral("A frissítések nem érhetők el most (") + *failed + QStringLiteral(").");
        setPhase({Phase::Kind::failed, message});
        if (userInitiated) tell(message);
        return;
    }
    auto release = oversize ? std::nullopt : decodeReleaseInfo(reply->readAll());
    // The announced size decides where download() stops, so one out of range is treated like a
    // feed that cannot be decoded.
    if (release && (release->size < 0 || release->size > kMaxArchiveBytes)) release.reset();
    if (!release) {
        const QString message = QStringLiteral("A frissítési adatok hibásak.");
        setPhase({Phase::Kind::failed, message});
        if (userInitiated) tell(message);
        return;
    }
    // Decided before the builds are compared, so a system that is too old ends in upToDate
    // whatever the build, and m_available keeps its value.
    if (release->minimumSystemVersion && !systemAtLeast(*release->minimumSystemVersion)) {
        setPhase({Phase::Kind::upToDate, {}});
        if (userInitiated)
            tell(QStringLiteral("A Korbelin ") + release->version +
                 QStringLiteral(" legalább glibc ") + *release->minimumSystemVersion +
                 QStringLiteral("-t igényel."));
        return;
    }
    // Strictly newer builds only: with 120 running, a feed offering 119 or 120 ends in upToDate,
    // and 121 is downloaded.
    if (m_currentBuild < release->build) {
        // Retrying after a failed download usually finds the same release; comparing first keeps
        // availableChanged from firing again.
        if (m_available != release) {
            m_available = release;
            Q_EMIT availableChanged();
        }
        download(*release, userInitiated);
        return;
    }
    setPhase({Phase::Kind::upToDate, {}});
    if (userInitiated)
        tell(QStringLiteral("A Korbelin naprakész (") + m_currentVersion + QStringLiteral(" (") +
             QString::number(m_currentBuild) + QStringLiteral(")") + QStringLiteral(")."));
}

void Updater::setAutoInstall(bool on) {
    // Stored even when the value is unchanged, so a default that was never saved becomes an
    // explicit entry.
    QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"))
        .setValue(QLatin1String(kAutoInstallKey), on);
    if (on == m_autoInstall) return;
    m_autoInstall = on;
    Q_EMIT autoInstallChanged();
}

void Updater::setPhase(Phase phase) {
    if (phase == m_phase) return;
    // The new value is in place before the signal, so slots that call phase() read the current
    // state.
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void Updater::tell(const QString& text) {
    if (m_onUserMessage) m_onUserMessage(text);
}
