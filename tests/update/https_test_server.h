// A real HTTPS server on 127.0.0.1 for the updater tests, with a certificate
// authority made for the test run. Only the test process trusts that
// authority, through UpdaterSettings::extraCaCertificates.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QUrl>

class QSslServer;
class QSslSocket;

struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server; // for IP 127.0.0.1, issued by authority
    QSslKey serverKey;
    QSslCertificate selfSigned; // for 127.0.0.1, trusted by nobody
    QSslKey selfSignedKey;

    // [main] Made once per process with the openssl command line.
    static const TestCertificates& get();
};

class HttpsTestServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Accept the request but never answer (for time-outs).
        bool hang = false;
        // Answer only once release() is called for the path.
        bool hold = false;
        // When not 0: announce and send this many filler bytes instead of
        // the body, piece by piece as the client takes them.
        qint64 streamBytes = 0;
    };

    // [main] Listens on 127.0.0.1 at a free port; trusted = false serves the
    // self-signed certificate instead of the one the test authority issued.
    explicit HttpsTestServer(bool trusted = true, QObject* parent = nullptr);
    ~HttpsTestServer() override;

    // [main] Serves response for path (without query); unknown paths get 404.
    void route(const QString& path, Response response) { m_routes[path] = std::move(response); }
    // [main] https://127.0.0.1:<port> + pathAndQuery.
    QUrl url(const QString& pathAndQuery) const;
    // [main] Request targets received so far (path and query, as sent).
    const QStringList& requests() const { return m_requests; }
    // [main] Targets received for one path.
    int count(const QString& path) const;
    // [main] Answers the requests held for path.
    void release(const QString& path);
    // [main] Body bytes handed to the connection for path so far.
    qint64 sent(const QString& path) const { return m_sent.value(path); }

private:
    void serve(QSslSocket* socket);
    void answer(QSslSocket* socket, const QString& path, const Response& response);
    void stream(QSslSocket* socket, const QString& path, qint64 total);

    QSslServer* m_server;
    QMap<QString, Response> m_routes;
    QStringList m_requests;
    QMap<QString, QList<QPointer<QSslSocket>>> m_held;
    QMap<QString, qint64> m_sent;
};

// [main] A local https URL on which nothing listens.
QUrl unreachableUrl();
