/*
 * Serves canned HTTP answers from one thread on the Qt event loop. Each accepted socket gets a
 * heap Connection record that buffers bytes. onReadyRead parses one complete request at a time
 * from that buffer, records it, emits requestReceived and hands it to answer(). answer() picks a
 * response through responseFor (queued, then fixed, then fallback), optionally waits, writes it,
 * and then either closes or clears busy and re-enters parsing for bytes that arrived meanwhile.
 * m_sent counts answers and deliberate closes, and m_open counts live sockets.
 */
#include "support/LoopbackServer.h"

#include "common/JsText.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace qy::test {

// Linear scan in arrival order; the first case-insensitive match wins, so a repeated header
// reports its first value.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::optional<QJsonValue> RecordedRequest::json() const
{
    // The body is decoded as UTF-8 before parsing, so invalid bytes become replacement characters
    // rather than an error.
    return parseAnyJson(QString::fromUtf8(body));
}

CannedResponse CannedResponse::json(int status, const QByteArray &body)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    return r;
}

CannedResponse CannedResponse::json(int status, const QJsonValue &value)
{
    QByteArray text;
    // QJsonDocument only holds an object or an array, hence the separate branches.
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Scalars: serialise inside an array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For example, the value 5 serialises as "[5]" and mid(1, 1) leaves "5"; the string a
        // becomes "[\"a\"]" and leaves "\"a\"".
        text = wrapped.mid(1, wrapped.size() - 2);
    }
    return json(status, text);
}

CannedResponse CannedResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), contentType});
    return r;
}

CannedResponse CannedResponse::closed(int delayMs)
{
    CannedResponse r;
    // status and body keep their defaults and are never sent, since send() aborts before writing.
    r.closeWithoutAnswer = true;
    r.delayMs = delayMs;
    return r;
}

struct LoopbackServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false; // a request is being answered (possibly after a delay)
};

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    // Unmatched paths get a 404 until setFallbackResponse replaces it.
    m_fallback = CannedResponse::json(404, QByteArray(R"({"error":{"message":"no canned response"}})"));
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
}

LoopbackServer::~LoopbackServer()
{
    m_server.close();
}

bool LoopbackServer::listen()
{
    // Port 0 lets the system pick a free port; port() reads the chosen one back and is 0 before a
    // successful listen.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackServer::port() const
{
    return m_server.serverPort();
}

QString LoopbackServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl LoopbackServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void LoopbackServer::setResponse(const QByteArray &path, const CannedResponse &response)
{
    m_fixed.insert(path, response);
}

void LoopbackServer::enqueueResponse(const QByteArray &path, const CannedResponse &response)
{
    // Answers for a path are consumed front first, one per request.
    m_queued[path].append(response);
}

void LoopbackServer::setFallbackResponse(const CannedResponse &response)
{
    m_fallback = response;
}

void LoopbackServer::clearResponses()
{
    m_fixed.clear();
    // The fallback and the recorded requests are left as they are.
    m_queued.clear();
}

RecordedRequest LoopbackServer::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.constLast();
}

CannedResponse LoopbackServer::responseFor(const QByteArray &path)
{
    auto q = m_queued.find(path);
    // A drained queue stays in the hash as an empty list and falls through to the fixed answer.
    if (q != m_queued.end() && !q->isEmpty())
        return q->takeFirst();
    return m_fixed.value(path, m_fallback);
}

void LoopbackServer::onNewConnection()
{
    // One newConnection signal may cover several pending sockets, so the loop drains them all.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *c = new Connection;
        c->socket = socket;
        // c is captured raw; it stays valid because it is deleted only when its socket is
        // destroyed.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
        // deleteLater on disconnect destroys the socket, which fires the destroyed handler below
        // that decrements m_open and frees c.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The connection record lives as long as its socket.
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this, c] {
            --m_open;
            delete c;
        });
    }
}

void LoopbackServer::onReadyRead(Connection *c)
{
    if (!c->socket)
        return;
    c->buffer += c->socket->readAll();
    // While an answer is pending, new bytes only accumulate; answer() schedules the next parse
    // once it is done.
    if (c->busy)
        return;
    const qsizetype headerEnd = c->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting on '\n' and trimming each line also removes the '\r' of CRLF endings.
    const QList<QByteArray> lines = c->buffer.left(headerEnd).split('\n');
    RecordedRequest req;
    // "POST /v1/x?a=1 HTTP/1.1" gives method POST, target /v1/x?a=1, path /v1/x and query a=1.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A colon at index 0 or no colon at all means no header name, so the line is ignored.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        req.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // With headerEnd 40 and Content-Length 10, the request spans 40 + 4 + 10 = 54 bytes.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (c->buffer.size() < total)
        return; // wait for the rest of the body
    req.body = c->buffer.mid(headerEnd + 4, contentLength);
    // Consumed bytes are dropped so a pipelined next request starts at index 0.
    c->buffer.remove(0, total);
    // busy is set before answering so that bytes arriving during a delay are not parsed into a
    // second, overlapping answer.
    c->busy = true;
    m_requests.append(req);
    emit requestReceived(req);
    answer(c, req);
}

namespace {
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

void LoopbackServer::answer(Connection *c, const RecordedRequest &request)
{
    const CannedResponse r = responseFor(request.path);
    // The socket is held in a QPointer so the possibly delayed lambda can tell that it was
    // deleted.
    QPointer<QTcpSocket> socket = c->socket;
    const QByteArray path = request.path;
    auto send = [this, c, socket, r, path] {
        if (!socket)
            return;
        // The count and the signal come before the close branch, so deliberate closes are counted
        // too.
        ++m_sent;
        emit responseSent(path);
        if (r.closeWithoutAnswer) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
            + (r.reason.isEmpty() ? reasonFor(r.status) : r.reason) + "\r\n";
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        // Content-Length is always computed from the body and appended after the canned headers.
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += r.closeAfterAnswer ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        out += r.body;
        socket->write(out);
        if (r.closeAfterAnswer) {
            // busy stays true, so no further requests are parsed on a connection that is closing.
            socket->disconnectFromHost();
            return;
        }
        c->busy = false;
        // A further request may already be waiting in the buffer.
        if (!c->buffer.isEmpty())
            QTimer::singleShot(0, this, [this, c, socket] {
                if (socket)
                    onReadyRead(c);
            });
    };
    if (r.delayMs > 0)
        QTimer::singleShot(r.delayMs, this, send);
    else
        send();
}

} // namespace qy::test
