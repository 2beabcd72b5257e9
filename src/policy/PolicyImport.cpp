/*
 * Turns the policy sources into plain text. Files are classified by their lower-cased extension,
 * text and Markdown are read as UTF-8 under a size cap, JSON is re-indented through an
 * order-keeping parser and writer, PDF pages are read with QPdfDocument, and a web page is fetched
 * with QNetworkAccessManager. OrderedJsonParser builds a JsonNode tree that writeIndented
 * serialises with two-space indents, placing integer-like keys first as JavaScript does.
 * preparePolicyFile dispatches on the kind and fills one PreparedPolicyFile. Failures are thrown
 * as PolicyImportError, whose message is shown as it is; the fetch coroutine shares one State
 * between its readyRead handler, its timer and the awaiting code.
 */
#include "policy/PolicyImport.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "store/JsonText.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qy {
namespace {

// ---- JSON re-indentation ----------------------------------------------------------

// A parsed JSON value that remembers member order; scalars hold their
// serialised text already.
struct JsonNode
{
    // kind says which member holds the value: scalar for Scalar, items for Array, members for
    // Object. A scalar is stored already serialised (strings quoted and escaped, numbers
    // re-formatted), so the writer appends it unchanged.
    enum Kind { Scalar, Array, Object } kind = Scalar;
    QString scalar;
    std::vector<JsonNode> items;
    std::vector<std::pair<QString, JsonNode>> members;
};

// Recursive-descent parser over a borrowed view, so the text must outlive the parser. m_i is the
// one cursor every method shares; each advances it past what it consumed, and any false return
// abandons the whole parse without resetting it.
class OrderedJsonParser
{
public:
    explicit OrderedJsonParser(QStringView text)
        : m_s(text)
    {
    }

    // Whitespace is allowed around the single top-level value but nothing else: for "{} x" the
    // object parses, then m_i stops short of the end and the result is nothing.
    std::optional<JsonNode> parseDocument()
    {
        JsonNode node;
        skipSpace();
        if (!parseValue(node, 0))
            return std::nullopt;
        skipSpace();
        if (m_i != m_s.size())
            return std::nullopt;
        return node;
    }

private:
    // The top value is parsed at depth 0 and each array or object level adds one, so containers
    // nested past 512 levels fail instead of deepening the recursion further.
    static constexpr int kMaxDepth = 512;

    // Only the four JSON whitespace characters are skipped; a no-break space or other Unicode
    // space stops here and then fails as an unexpected character.
    void skipSpace()
    {
        while (m_i < m_s.size()) {
            const char16_t c = m_s[m_i].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_i;
        }
    }

    // A prefix match only: in "nullx" it consumes "null", and the stray x is rejected later by the
    // caller, which expects a comma, a closing bracket or the end.
    bool literal(QLatin1String word)
    {
        if (m_s.sliced(m_i).startsWith(word)) {
            m_i += word.size();
            return true;
        }
        return false;
    }

    // The first character picks the branch; anything that is not a brace, bracket, quote or
    // literal falls to parseNumber, which rejects it. A string is decoded and then re-encoded with
    // jsonStringify, so the output shows the escapes jsonStringify chooses, not the ones in the
    // file.
    bool parseValue(JsonNode &out, int depth)
    {
        if (depth > kMaxDepth || m_i >= m_s.size())
            return false;
        const char16_t c = m_s[m_i].unicode();
        if (c == u'{')
            return parseObject(out, depth);
        if (c == u'[')
            return parseArray(out, depth);
        out.kind = JsonNode::Scalar;
        if (c == u'"') {
            QString s;
            if (!parseString(s))
                return false;
            out.scalar = jsonStringify(QJsonValue(s));
            return true;
        }
        for (const char *w : {"true", "false", "null"})
            if (literal(QLatin1String(w))) {
                out.scalar = QString::fromLatin1(w);
                return true;
            }
        return parseNumber(out.scalar);
    }

    // Checks the JSON number grammar before converting: optional minus, then a lone 0 or a run of
    // digits, then an optional fraction and an optional exponent, each needing at least one digit.
    // The accepted span goes through strtod and jsNumberText, so the text written is that of the
    // parsed double, not the literal as typed; 1e400 overflows to infinity and is written as null.
    bool parseNumber(QString &out)
    {
        const qsizetype start = m_i;
        const auto digits = [this] {
            const qsizetype from = m_i;
            while (m_i < m_s.size() && m_s[m_i] >= u'0' && m_s[m_i] <= u'9')
                ++m_i;
            return m_i - from;
        };
        if (m_i < m_s.size() && m_s[m_i] == u'-')
            ++m_i;
        // A leading 0 ends the integer part, so in "01" only the 0 is taken and the leftover 1
        // makes the enclosing parse fail.
        if (m_i < m_s.size() && m_s[m_i] == u'0') {
            ++m_i;
        } else if (digits() == 0) {
            return false;
        }
        if (m_i < m_s.size() && m_s[m_i] == u'.') {
            ++m_i;
            if (digits() == 0)
                return false;
        }
        if (m_i < m_s.size() && (m_s[m_i] == u'e' || m_s[m_i] == u'E')) {
            ++m_i;
            if (m_i < m_s.size() && (m_s[m_i] == u'+' || m_s[m_i] == u'-'))
                ++m_i;
            if (digits() == 0)
                return false;
        }
        // Every character consumed above is an ASCII digit, sign, point or e, so the Latin-1
        // conversion is exact.
        const QByteArray latin = m_s.sliced(start, m_i - start).toLatin1();
        const double v = std::strtod(latin.constData(), nullptr);
        // JSON has no Infinity: an overflowing literal is written as null.
        out = std::isfinite(v) ? jsNumberText(v) : QStringLiteral("null");
        return true;
    }

    // Entered with m_i on the opening quote; decodes into out and stops just past the closing
    // quote. Raw control characters below U+0020 fail, unknown escapes fail, and so does reaching
    // the end of the text without a closing quote.
    bool parseString(QString &out)
    {
        ++m_i; // opening quote
        while (m_i < m_s.size()) {
            const char16_t c = m_s[m_i++].unicode();
            if (c == u'"')
                return true;
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            const char16_t e = m_s[m_i++].unicode();
            switch (e) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                // Exactly four hex digits must follow the u. Each escape yields one UTF-16 unit,
                // so a surrogate pair written as two escapes reassembles into one character.
                if (m_i + 4 > m_s.size())
                    return false;
                char16_t code = 0;
                for (qsizetype k = 0; k < 4; ++k) {
                    const char16_t h = m_s[m_i + k].unicode();
                    int digit;
                    if (h >= u'0' && h <= u'9')
                        digit = h - u'0';
                    else if (h >= u'a' && h <= u'f')
                        digit = h - u'a' + 10;
                    else if (h >= u'A' && h <= u'F')
                        digit = h - u'A' + 10;
                    else
                        return false;
                    // Accumulates the hex digits most significant first: for 00e9 the code goes 0,
                    // 0, 14, 233, giving U+00E9.
                    code = char16_t(code * 16 + digit);
                }
                out.append(QChar(code));
                m_i += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Entered on the opening bracket. Each element must be followed by a comma or the closing
    // bracket; a trailing comma such as [1,] fails because parseValue then meets the bracket.
    bool parseArray(JsonNode &out, int depth)
    {
        out.kind = JsonNode::Array;
        ++m_i;
        skipSpace();
        if (m_i < m_s.size() && m_s[m_i] == u']') {
            ++m_i;
            return true;
        }
        while (true) {
            JsonNode item;
            skipSpace();
            if (!parseValue(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (m_i >= m_s.size())
                return false;
            const char16_t c = m_s[m_i++].unicode();
            if (c == u']')
                return true;
            if (c != u',')
                return false;
        }
    }

    // Keys must be quoted strings followed by a colon. A repeated name is found by a linear search
    // of the members parsed so far.
    bool parseObject(JsonNode &out, int depth)
    {
        out.kind = JsonNode::Object;
        ++m_i;
        skipSpace();
        if (m_i < m_s.size() && m_s[m_i] == u'}') {
            ++m_i;
            return true;
        }
        while (true) {
            skipSpace();
            if (m_i >= m_s.size() || m_s[m_i] != u'"')
                return false;
            QString name;
            if (!parseString(name))
                return false;
            skipSpace();
            if (m_i >= m_s.size() || m_s[m_i++] != u':')
                return false;
            skipSpace();
            JsonNode value;
            if (!parseValue(value, depth + 1))
                return false;
            // A repeated name keeps its first place and takes the last value.
            auto it = std::find_if(out.members.begin(), out.members.end(),
                                   [&name](const auto &m) { return m.first == name; });
            if (it != out.members.end())
                it->second = std::move(value);
            else
                out.members.emplace_back(std::move(name), std::move(value));
            skipSpace();
            if (m_i >= m_s.size())
                return false;
            const char16_t c = m_s[m_i++].unicode();
            if (c == u'}')
                return true;
            if (c != u',')
                return false;
        }
    }

    QStringView m_s;
    qsizetype m_i = 0;
};

// JavaScript objects list array-index keys ("0" .. "4294967294") first, in
// ascending order, before the other keys in insertion order.
std::optional<quint32> arrayIndexKey(const QString &key)
{
    // Only canonical decimal forms qualify. Empty strings, keys longer than ten characters and
    // keys with a leading zero ("007", though not "0" itself) stay ordinary keys.
    if (key.isEmpty() || key.size() > 10 || (key.size() > 1 && key[0] == u'0'))
        return std::nullopt;
    quint64 v = 0;
    for (const QChar c : key) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + quint64(c.unicode() - u'0');
    }
    // Ten digits cannot overflow the 64-bit accumulator; 4294967295 and above are treated as
    // ordinary keys.
    if (v >= 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(v);
}

// Writes in the JSON.stringify(value, null, 2) layout: each element or member on its own line,
// indented two spaces per depth, with empty containers written as [] or {} on one line. For
// {"b":1,"2":true} the lines are {, then   "2": true, then   "b": 1, then }.
void writeIndented(QString &out, const JsonNode &node, int depth)
{
    const auto newline = [&out](int d) {
        out.append(u'\n');
        out.append(QString(d * 2, u' '));
    };
    switch (node.kind) {
    case JsonNode::Scalar:
        out.append(node.scalar);
        return;
    case JsonNode::Array:
        if (node.items.empty()) {
            out.append(QLatin1String("[]"));
            return;
        }
        out.append(u'[');
        for (size_t i = 0; i < node.items.size(); ++i) {
            if (i)
                out.append(u',');
            newline(depth + 1);
            writeIndented(out, node.items[i], depth + 1);
        }
        newline(depth);
        out.append(u']');
        return;
    case JsonNode::Object: {
        if (node.members.empty()) {
            out.append(QLatin1String("{}"));
            return;
        }
        // Members are split: integer-like keys go to indexed with their numeric value, and the
        // rest keep their parsed order. The pointers refer into node.members, which stays
        // untouched while writing.
        std::vector<const std::pair<QString, JsonNode> *> order;
        std::vector<std::pair<quint32, const std::pair<QString, JsonNode> *>> indexed;
        for (const auto &m : node.members) {
            if (const auto idx = arrayIndexKey(m.first))
                indexed.emplace_back(*idx, &m);
            else
                order.push_back(&m);
        }
        // Names are unique after parsing and each canonical index string maps to one number, so
        // the unstable sort meets no ties.
        std::sort(indexed.begin(), indexed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<const std::pair<QString, JsonNode> *> all;
        for (const auto &i : indexed)
            all.push_back(i.second);
        all.insert(all.end(), order.begin(), order.end());
        out.append(u'{');
        for (size_t i = 0; i < all.size(); ++i) {
            if (i)
                out.append(u',');
            newline(depth + 1);
            // Keys are re-escaped through jsonStringify just like string values.
            out.append(jsonStringify(QJsonValue(all[i]->first)));
            out.append(QLatin1String(": "));
            writeIndented(out, all[i]->second, depth + 1);
        }
        newline(depth);
        out.append(u'}');
        return;
    }
    }
}

QString fileNameOf(const QString &path) { return QFileInfo(path).fileName(); }

// Only a file that exists is checked; a missing path passes here and fails at the open. The limit
// is shown in whole megabytes by integer division, so 20 MiB reads as 20.
void checkSize(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxBytes)
        throw PolicyImportError(QStringLiteral("%1 is too large to import (over %2 MB). Split it into smaller "
                                               "policy articles.")
                                    .arg(info.fileName())
                                    .arg(maxBytes / (1024 * 1024)));
}

// Both the open and the read are checked, and each failure reports the file name with Qt's error
// string.
QByteArray readAllBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw PolicyImportError(QStringLiteral("Could not read %1: %2").arg(fileNameOf(path), f.errorString()));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw PolicyImportError(QStringLiteral("Could not read %1: %2").arg(fileNameOf(path), f.errorString()));
    return bytes;
}

// Deleter for unique_ptr that schedules deletion with deleteLater instead of deleting at once; a
// null pointer is ignored.
struct DeleteLater
{
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

} // namespace

// m_utf8 is built once from m_message, which is declared before it and so is already set. It lives
// as long as the exception, so the pointer returned by what() stays valid.
PolicyImportError::PolicyImportError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

// Case-insensitive: report.PDF counts as Pdf, but notes.md.bak ends with .bak and is Unsupported.
PolicyFileKind policyFileKind(QStringView fileName)
{
    const QString lower = fileName.toString().toLower();
    if (lower.endsWith(QLatin1String(".txt")) || lower.endsWith(QLatin1String(".md")))
        return PolicyFileKind::Text;
    if (lower.endsWith(QLatin1String(".json")))
        return PolicyFileKind::Json;
    if (lower.endsWith(QLatin1String(".pdf")))
        return PolicyFileKind::Pdf;
    return PolicyFileKind::Unsupported;
}

QString readPolicyTextFile(const QString &path)
{
    checkSize(path, kPolicyTextFileMaxBytes);
    // fromUtf8 drops a leading byte-order mark and replaces invalid bytes.
    return QString::fromUtf8(readAllBytes(path));
}

// Any syntax error gives nothing, leaving the caller to keep the original text.
std::optional<QString> reindentJsonText(QStringView text)
{
    const std::optional<JsonNode> node = OrderedJsonParser(text).parseDocument();
    if (!node)
        return std::nullopt;
    QString out;
    writeIndented(out, *node, 0);
    return out;
}

// Splits at CR, LF and the Unicode line and paragraph separators, trims each piece with
// jsTrimmedView and joins the non-empty ones with one space. The loop runs while start <= n so
// that the piece after the last break is visited; CRLF gives an empty piece, which is dropped.
// Example: "  Refunds\r\n within 30 days \n" becomes "Refunds within 30 days".
QString pdfPageText(QStringView pageText)
{
    QString out;
    qsizetype start = 0;
    const qsizetype n = pageText.size();
    while (start <= n) {
        qsizetype end = start;
        while (end < n && pageText[end] != u'\n' && pageText[end] != u'\r' && pageText[end] != u'\u2028'
               && pageText[end] != u'\u2029')
            ++end;
        const QStringView piece = jsTrimmedView(pageText.sliced(start, end - start));
        if (!piece.isEmpty()) {
            if (!out.isEmpty())
                out.append(u' ');
            out.append(piece);
        }
        start = end + 1;
    }
    return out;
}

// The size cap and readability are checked before the document is loaded; load errors map to three
// user messages.
PdfText extractPdfText(const QString &path)
{
    checkSize(path, kPolicyPdfFileMaxBytes);
    if (!QFileInfo(path).isReadable())
        throw PolicyImportError(QStringLiteral("Could not read %1.").arg(fileNameOf(path)));
    QPdfDocument doc;
    const QPdfDocument::Error error = doc.load(path);
    switch (error) {
    case QPdfDocument::Error::None:
        break;
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        throw PolicyImportError(QStringLiteral("%1 is password-protected. Save an unprotected copy and import that.")
                                    .arg(fileNameOf(path)));
    case QPdfDocument::Error::FileNotFound:
        throw PolicyImportError(QStringLiteral("Could not read %1.").arg(fileNameOf(path)));
    default:
        throw PolicyImportError(QStringLiteral("%1 could not be read as a PDF file.").arg(fileNameOf(path)));
    }
    PdfText result;
    result.totalPages = doc.pageCount();
    QStringList blocks;
    // Pages with no text are skipped, but the headers keep the PDF's numbering: if page 2 of 3 is
    // empty, the blocks are Page 1 and Page 3 and pagesWithText is 2.
    for (int page = 0; page < result.totalPages; ++page) {
        const QString joined = pdfPageText(doc.getAllText(page).text());
        if (joined.isEmpty())
            continue;
        ++result.pagesWithText;
        blocks.append(QStringLiteral("--- Page %1 ---\n").arg(page + 1) + joined);
    }
    // Blocks are separated by a blank line, and the joined text is normalised once.
    result.text = normalizePolicyText(blocks.join(QStringLiteral("\n\n")));
    return result;
}

// An Unsupported kind returns with empty text and no exception, so callers must check kind. JSON
// that fails to parse is kept as read, with jsonParsed false.
PreparedPolicyFile preparePolicyFile(const QString &path)
{
    PreparedPolicyFile out;
    out.kind = policyFileKind(fileNameOf(path));
    switch (out.kind) {
    case PolicyFileKind::Unsupported:
        break;
    case PolicyFileKind::Pdf: {
        const PdfText pdf = extractPdfText(path);
        if (pdf.imageOnly())
            throw PolicyImportError(kImageOnlyPdfError);
        out.text = pdf.text;
        out.totalPages = pdf.totalPages;
        out.pagesWithText = pdf.pagesWithText;
        break;
    }
    case PolicyFileKind::Json: {
        out.text = readPolicyTextFile(path);
        if (auto indented = reindentJsonText(out.text)) {
            out.text = std::move(*indented);
            out.jsonParsed = true;
        }
        break;
    }
    case PolicyFileKind::Text:
        out.text = readPolicyTextFile(path);
        break;
    }
    return out;
}

// Validates the URL, then issues one GET and waits until it finishes, is aborted at maxBytes, or
// is aborted by the timer. The reply is owned by a unique_ptr with DeleteLater, so it is released
// on every exit, including throws.
QCoro::Task<QString> fetchKnowledgeBaseText(QNetworkAccessManager *network, QUrl url, int limitMs, qint64 maxBytes)
{
    const QString scheme = url.scheme().toLower();
    if (!network || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PolicyImportError(kKbFetchFailed);

    QNetworkRequest request(url);
    // Redirects are followed only within http(s) and never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    QNetworkReply *raw = reply.get();

    struct State
    {
        QByteArray body;
        bool truncated = false;
        bool timedOut = false;
    };
    // Shared so that the readyRead handler, the timer callback and this coroutine frame see the
    // same flags and body.
    const auto state = std::make_shared<State>();
    const auto take = [raw, state, maxBytes] {
        if (state->truncated)
            return;
        // Reads only the remaining budget: with maxBytes at 2,097,152 and 2,000,000 bytes held, at
        // most 97,152 more are read.
        state->body += raw->read(maxBytes - state->body.size());
        // Reaching the cap counts as truncation only when more data waits or the reply is still
        // running. A body of exactly maxBytes that has finished is kept whole and goes on to the
        // status check.
        if (state->body.size() >= maxBytes && (raw->bytesAvailable() > 0 || !raw->isFinished())) {
            // Enough for any policy article: stop reading and drop the rest.
            state->truncated = true;
            if (!raw->isFinished())
                raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    // The timer callback has raw as its context, so it is not run after the reply is destroyed. If
    // the reply has already finished, the callback does nothing.
    QTimer::singleShot(limitMs, raw, [raw, state] {
        if (raw->isFinished())
            return;
        state->timedOut = true;
        raw->abort();
    });
    // Awaiting the reply resumes when it finishes, which an abort from either lambda also causes.
    if (!raw->isFinished())
        co_await raw;
    // Checked first because the timer's abort also finishes the reply, leaving a partial body.
    if (state->timedOut)
        throw PolicyImportError(kKbFetchFailed);
    // A truncated body skips the final read and the status check, and its first maxBytes are
    // returned.
    if (!state->truncated) {
        // A last read collects bytes that arrived after the final readyRead.
        take();
        // Any HTTP answer counts, whatever its status; no answer is a failure.
        if (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            throw PolicyImportError(kKbFetchFailed);
    }
    // Decoding replaces invalid UTF-8 sequences, including a multi-byte character cut at the cap.
    co_return QString::fromUtf8(state->body);
}

} // namespace qy
