#include "testing/http_fixture.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace testing_support {

struct THttpFixture::TConnection {
    QTcpSocket* Socket = nullptr;
    QTimer* Timer = nullptr;
    QByteArray Buffer;
    bool Answered = false;  // a request was taken; later bytes are ignored
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    poll.setInterval(1);
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(ms);
    loop.exec();
    return done();
}

QByteArray TitledPage(const QString& title, const QString& body) {
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title.toHtmlEscaped() +
            "</title></head><body>" + body + "</body></html>")
        .toUtf8();
}

THttpFixture::THttpFixture() : server_(std::make_unique<QTcpServer>()), context_(std::make_unique<QObject>()) {
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the HTTP fixture cannot listen: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QTcpServer::newConnection, context_.get(), [this] { Accept(); });
    responder_ = [this](const THttpRequest& request) -> std::optional<THttpResponse> {
        const QByteArray path = request.Target.left(request.Target.indexOf('?') < 0 ? request.Target.size()
                                                                                    : request.Target.indexOf('?'));
        if (auto found = pages_.constFind(path); found != pages_.constEnd()) return *found;
        return THttpResponse{404, "text/html", TitledPage("Not Found")};
    };
}

THttpFixture::~THttpFixture() {
    server_->close();
    while (!connections_.isEmpty()) Drop(connections_.front()->Socket);
}

quint16 THttpFixture::Port() const { return server_->serverPort(); }

QString THttpFixture::Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }

QString THttpFixture::Url(const QString& path) const { return Origin() + path; }

void THttpFixture::Serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType) {
    pages_.insert(path, THttpResponse{200, contentType, body});
}

int THttpFixture::OpenConnections() const { return static_cast<int>(connections_.size()); }

quint16 THttpFixture::ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void THttpFixture::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (++accepted_ > kMaxRequests) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new TConnection{socket, new QTimer(context_.get()), {}};
        connections_.append(connection);
        connection->Timer->setSingleShot(true);
        QObject::connect(connection->Timer, &QTimer::timeout, context_.get(), [this, socket] { Drop(socket); });
        connection->Timer->start(kConnectionMs);
        QObject::connect(socket, &QTcpSocket::readyRead, context_.get(), [this, connection] { Read(*connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), [this, socket] { Drop(socket); });
        if (socket->bytesAvailable() > 0) Read(*connection);
    }
}

void THttpFixture::Read(TConnection& connection) {
    QByteArray incoming = connection.Socket->readAll();
    if (connection.Answered) return;
    connection.Buffer += incoming;
    QTcpSocket* socket = connection.Socket;
    if (connection.Buffer.size() > kMaxRequestBytes) return Drop(socket);
    const qsizetype headerEnd = connection.Buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;

    THttpRequest request;
    const QList<QByteArray> lines = connection.Buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() != 3) return Drop(socket);
    request.Method = requestLine[0];
    request.Target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) return Drop(socket);
        request.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    bool numeric = true;
    const qsizetype length = request.HasHeader("content-length") ? request.Header("content-length").toLongLong(&numeric) : 0;
    if (!numeric || length < 0) return Drop(socket);
    if (connection.Buffer.size() < headerEnd + 4 + length) return;  // the body is still coming
    request.Body = connection.Buffer.mid(headerEnd + 4, length);
    request.Raw = connection.Buffer.left(headerEnd + 4 + length);
    requests_.append(request);
    connection.Answered = true;

    const std::optional<THttpResponse> response = responder_(request);
    if (!response) return;  // silent: the connection stays open until its time runs out
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response->Status) +
                       (response->Status == 200 ? " OK" : " Error") + "\r\nContent-Type: " + response->ContentType +
                       "\r\nContent-Length: " + QByteArray::number(response->Body.size()) + "\r\n";
    for (const QByteArray& header : response->Headers) reply += header + "\r\n";
    reply += "Connection: close\r\n\r\n" + response->Body;
    socket->write(reply);
    socket->disconnectFromHost();
}

void THttpFixture::Drop(QTcpSocket* socket) {
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        TConnection* connection = connections_[i];
        if (connection->Socket != socket) continue;
        connections_.removeAt(i);
        delete connection->Timer;
        socket->disconnect(context_.get());
        socket->abort();
        socket->deleteLater();
        delete connection;
        return;
    }
}

}  // namespace testing_support
