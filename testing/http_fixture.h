#pragma once
// THttpFixture: a small HTTP/1.1 server on 127.0.0.1 (a free port) inside
// the test process, for the windows that talk to web servers. It runs on
// the thread's event loop, so a test waits for it with QTest::qWaitFor.
// Every request is recorded raw and split up; the test's responder answers
// it, or leaves it unanswered (a silent server). Requests are bounded in
// size, count and time: one that passes a bound is dropped with its
// connection, so a faulty client cannot hang a test.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace testing_support {

struct THttpRequest {
    QByteArray Raw;      // as received: request line, headers, body
    QByteArray Method;   // "GET", "POST"
    QByteArray Target;   // path and query as sent
    QByteArray Body;
    // Header names lower-cased; a repeated header keeps its last value.
    QMap<QByteArray, QByteArray> Headers;
    bool HasHeader(const char* name) const { return Headers.contains(QByteArray(name).toLower()); }
    QByteArray Header(const char* name) const { return Headers.value(QByteArray(name).toLower()); }
};

struct THttpResponse {
    int Status = 200;
    QByteArray ContentType = "text/html";
    QByteArray Body;
    // Further header lines ("Location: /x"), sent as given.
    QList<QByteArray> Headers = {};
};

// Runs the event loop until `done` holds or `ms` pass; whether it holds.
// Unlike QTest::qWaitFor it does not sleep between turns, so a chain of
// requests runs at the loop's own pace.
bool WaitUntil(const std::function<bool()>& done, int ms);

// A page with a <title>, for browser tests.
QByteArray TitledPage(const QString& title, const QString& body = {});

class THttpFixture {
public:
    static constexpr int kMaxRequestBytes = 64 * 1024;
    static constexpr int kMaxRequests = 500;
    static constexpr int kConnectionMs = 10000;

    // Nothing: leave the request unanswered (the connection stays open
    // until the client gives up or the connection time runs out).
    using TResponder = std::function<std::optional<THttpResponse>(const THttpRequest&)>;

    // Listens at once; the default responder serves the pages set with
    // Serve and answers 404 to everything else.
    THttpFixture();
    ~THttpFixture();
    THttpFixture(const THttpFixture&) = delete;
    THttpFixture& operator=(const THttpFixture&) = delete;

    quint16 Port() const;
    // "http://127.0.0.1:<port>"
    QString Origin() const;
    // Origin() + path
    QString Url(const QString& path) const;

    void SetResponder(TResponder responder) { responder_ = std::move(responder); }
    // Serves `body` at `path` (the target without its query).
    void Serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType = "text/html");

    const QList<THttpRequest>& Requests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }
    // Connections still open (a silent server holds them).
    int OpenConnections() const;

    // A port on 127.0.0.1 that nothing listens on (bound a moment ago and
    // closed again).
    static quint16 ClosedPort();

private:
    struct TConnection;
    void Accept();
    void Read(TConnection& connection);
    void Drop(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QObject> context_;  // owns the connections' timers
    QList<TConnection*> connections_;
    QList<THttpRequest> requests_;
    QMap<QByteArray, THttpResponse> pages_;
    TResponder responder_;
    int accepted_ = 0;
};

}  // namespace testing_support
