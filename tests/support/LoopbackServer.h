#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that plays the AI providers and the
// team service in tests, so nothing ever leaves the machine.
//
//   qy::test::LoopbackServer server;
//   QVERIFY(server.listen());
//   server.setResponse("/v1/responses", qy::test::CannedResponse::json(200, R"({"output_text":"hi"})"));
//   ... point the code under test at server.baseUrl() ...
//   QCOMPARE(server.lastRequest().header("authorization"), "Bearer sk-test");
//
// Every request is recorded (method, path with query, headers in arrival
// order, body). Answers are chosen by path (the part before '?'): first a
// queued one-shot answer for that path, then the fixed answer for that path,
// then the fallback answer (404 with a small JSON body unless changed). An
// answer can be delayed, can close the connection without any answer, and
// can carry any bytes (bad JSON, empty or very large bodies). Connections are
// kept alive between requests unless the answer says otherwise.

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace qy::test {

struct RecordedRequest
{
    QByteArray method;                            // "POST"
    QByteArray target;                            // path with query: "/v1/x?a=1"
    QByteArray path;                              // "/v1/x"
    QByteArray query;                             // "a=1" (empty when none)
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray body;

    // Value of the first header with this name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The body parsed as JSON (objects, arrays and scalars); nullopt when not JSON.
    std::optional<QJsonValue> json() const;
};

struct CannedResponse
{
    int status = 200;
    QByteArray reason;                            // empty: a standard phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers (Content-Length is added)
    QByteArray body;
    int delayMs = 0;                 // wait this long before answering
    bool closeWithoutAnswer = false; // drop the connection (after the delay) without a byte
    bool closeAfterAnswer = false;   // send "Connection: close" and close after the answer

    // A JSON answer (Content-Type application/json) with the given text, which
    // need not be valid JSON.
    static CannedResponse json(int status, const QByteArray &body);
    static CannedResponse json(int status, const QJsonValue &value);
    static CannedResponse text(int status, const QByteArray &body,
                               const QByteArray &contentType = "text/plain; charset=utf-8");
    static CannedResponse closed(int delayMs = 0);
    CannedResponse &withDelay(int ms)
    {
        delayMs = ms;
        return *this;
    }
    CannedResponse &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1 with a free port chosen by the system.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:{port}"
    QString baseUrl() const;
    // baseUrl() followed by pathAndQuery ("/x?y=1").
    QUrl url(const QString &pathAndQuery) const;

    // The fixed answer for a path (without query); replaces an earlier one.
    void setResponse(const QByteArray &path, const CannedResponse &response);
    // A one-shot answer for a path, used before the fixed one; queued in order.
    void enqueueResponse(const QByteArray &path, const CannedResponse &response);
    // The answer for paths without their own answer.
    void setFallbackResponse(const CannedResponse &response);
    void clearResponses();

    QList<RecordedRequest> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    // The most recent request; an empty record when none came.
    RecordedRequest lastRequest() const;
    // Forgets the recorded requests and resets responsesSent().
    void clearRequests()
    {
        m_requests.clear();
        m_sent = 0;
    }
    // How many answers (or deliberate closes) have gone out so far.
    int responsesSent() const { return m_sent; }
    // Connections currently open (a client that gives a request up closes its own).
    int openConnectionCount() const { return m_open; }

signals:
    // Emitted when a whole request has been read, before it is answered.
    void requestReceived(const qy::test::RecordedRequest &request);
    // Emitted when an answer (or the deliberate close) has gone out.
    void responseSent(const QByteArray &path);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection *c);
    void answer(Connection *c, const RecordedRequest &request);
    CannedResponse responseFor(const QByteArray &path);

    QTcpServer m_server;
    QHash<QByteArray, CannedResponse> m_fixed;
    QHash<QByteArray, QList<CannedResponse>> m_queued;
    CannedResponse m_fallback;
    QList<RecordedRequest> m_requests;
    int m_sent = 0;
    int m_open = 0;
};

} // namespace qy::test
