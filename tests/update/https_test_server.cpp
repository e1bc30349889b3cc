/*
 * Runs a small HTTPS server inside the test process, with certificates that a shell script makes
 * once and all servers share. Each connection gathers bytes until the request headers are
 * complete, records the target and looks up the response by path. The request is then left
 * hanging, held until release(), or answered at once, with large bodies sent piece by piece.
 * Routes must therefore be set before the client asks. Signals drive all of it, so the event loop
 * has to run while a test waits for its client.
 */
#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Short-lived keys and certificates; the extensions make them acceptable to
// a strict verifier (CA flag on the authority, IP subject name on the leaf).
constexpr auto kScript = R"SH(set -e
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.crt -days 2 -subj "/CN=Korbelin Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl req $ec -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile leaf.ext -out server.crt
openssl req -x509 $ec -keyout self.key -out self.crt -days 2 -subj "/CN=127.0.0.1" \
  -addext subjectAltName=IP:127.0.0.1
)SH";

// Throws instead of returning nothing, so a missing file is reported here and not later as a
// puzzling TLS failure.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read test certificate");
    return file.readAll();
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

const TestCertificates& TestCertificates::get() {
    // A local static is initialised once, even with several threads calling. If the function
    // throws, nothing is stored and the next call tries again.
    static const TestCertificates certificates = [] {
        // The files are needed only while this function runs: certificates and keys are loaded
        // into memory, and the directory is deleted on return.
        QTemporaryDir dir;
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        // Error output joins normal output, so the exception below can carry the openssl messages.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QLatin1String(kScript)});
        // False also when bash could not be started or took more than 60 seconds. The script's set
        // -e turns the first failing command into a non-zero exit code.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl failed: " + openssl.readAll().toStdString());
        const auto file = [&](const char* name) { return readFile(dir.filePath(name)); };
        TestCertificates c;
        c.authority = QSslCertificate(file("ca.crt"));
        c.server = QSslCertificate(file("server.crt"));
        c.serverKey = QSslKey(file("server.key"), QSsl::Ec);
        c.selfSigned = QSslCertificate(file("self.crt"));
        c.selfSignedKey = QSslKey(file("self.key"), QSsl::Ec);
        return c;
    }();
    return certificates;
}

HttpsTestServer::HttpsTestServer(bool trusted, QObject* parent)
    : QObject(parent), m_server(new QSslServer(this)) {
    // The first server in a process waits here for the openssl run, and the constructor throws if
    // that fails.
    const TestCertificates& certs = TestCertificates::get();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(trusted ? certs.server : certs.selfSigned);
    tls.setPrivateKey(trusted ? certs.serverKey : certs.selfSignedKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    m_server->setSslConfiguration(tls);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken. The cast
        // holds because QSslServer hands out QSslSocket objects.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(static_cast<QSslSocket*>(socket));
    });
    // Port 0 lets the system pick a free one, which url() then reads back. Listening starts only
    // after the TLS setup and the signal connection, so no client can arrive too early.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server cannot listen");
}

HttpsTestServer::~HttpsTestServer() = default;

QUrl HttpsTestServer::url(const QString& pathAndQuery) const {
    return QUrl(
        QStringLiteral("https://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(pathAndQuery));
}

// Compares without the query, so "/feed.json?v=1" counts for "/feed.json".
int HttpsTestServer::count(const QString& path) const {
    int n = 0;
    for (const QString& target : m_requests)
        if (target.section(u'?', 0, 0) == path) ++n;
    return n;
}

void HttpsTestServer::serve(QSslSocket* socket) {
    socket->setParent(this);
    // Shared with the handler, because a request may arrive over several readyRead signals, long
    // after serve() has returned.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n")) return;
        // "GET /path?query HTTP/1.1"
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        // Emptied so that later bytes on this connection are not read as part of this request.
        buffer->clear();
        // A malformed request line has no second part; value() then gives an empty target, which
        // gets the 404 unless a route exists for it.
        const QString target =
            requestLine.value(1).isEmpty() ? QString() : QString::fromLatin1(requestLine.value(1));
        // Recorded before the response is chosen, so count() also sees requests that hang or are
        // held.
        m_requests.append(target);
        const QString path = target.section(u'?', 0, 0);
        const Response response = m_routes.value(path, Response{404, "no"});
        // The socket stays open without a reply until the client gives up. This comes before the
        // hold check, so hang wins if both are set.
        if (response.hang) return;
        if (response.hold)
            m_held[path].append(socket);
        else
            answer(socket, path, response);
    });
    // The socket deletes itself once the connection ends; its QPointer in m_held then becomes
    // null.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

void HttpsTestServer::release(const QString& path) {
    // Looked up again now, so a route() call made while the request was held decides the answer.
    const Response response = m_routes.value(path, Response{404, "no"});
    // take() removes the list, so a second release() does not answer twice. Clients that have gone
    // meanwhile are skipped.
    for (const QPointer<QSslSocket>& socket : m_held.take(path))
        if (socket) answer(socket, path, response);
}

void HttpsTestServer::answer(QSslSocket* socket, const QString& path, const Response& response) {
    // A streamed response announces streamBytes, and its body is ignored.
    const qint64 length = response.streamBytes ? response.streamBytes : response.body.size();
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                            reasonPhrase(response.status) +
                            "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    if (response.streamBytes) {
        socket->write(head);
        stream(socket, path, response.streamBytes);
        return;
    }
    socket->write(head + response.body);
    // Only body bytes are counted, not the headers, as sent() promises.
    m_sent[path] += response.body.size();
    // Pending data is still written before the connection closes.
    socket->disconnectFromHost();
}

// Keeps a little more than one piece queued, so that what was sent is close
// to what the client has taken.
void HttpsTestServer::stream(QSslSocket* socket, const QString& path, qint64 total) {
    static constexpr qint64 kPiece = 64 * 1024;
    // Shared because topUp runs again from the signal after stream() has returned.
    auto left = std::make_shared<qint64>(total);
    auto topUp = [this, socket, path, left] {
        // Counts plain and encrypted bytes still waiting. A new piece is added only while less
        // than 64 KiB is queued, so a slow client holds back the count in m_sent.
        while (*left > 0 && socket->encryptedBytesToWrite() + socket->bytesToWrite() < kPiece) {
            // The last piece may be shorter: 100000 bytes go out as 65536 and 34464.
            const qint64 n = std::min(kPiece, *left);
            socket->write(QByteArray(n, 'z'));
            *left -= n;
            m_sent[path] += n;
        }
        // Zero means that everything is queued. The value then becomes -1, so signals from the
        // remaining writes neither send more nor disconnect a second time.
        if (*left == 0) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, this, topUp);
    // The first pieces are queued directly; after that, each write to the network calls for more.
    topUp();
}

QUrl unreachableUrl() {
    // A port that was just free and is closed again refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before closing, because serverPort() returns 0 once the server no longer listens.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("https://127.0.0.1:%1/feed.json").arg(port));
}
