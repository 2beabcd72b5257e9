#include "common/TextGuards.h"

#include "common/JsText.h"

#include <algorithm>
#include <cmath>

namespace qy {

double effectiveLimit(double requested, double defaultLimit, double floor)
{
    // "Missing, zero or not a number" fall back to the default; a negative
    // request is a number, so it just lands on the floor.
    const double wanted = (requested == 0 || std::isnan(requested)) ? defaultLimit : requested;
    return std::max(floor, wanted);
}

namespace {

// A text seen through a per-character cleaning rule (drop, keep or replace),
// without materialising the cleaned copy. The guards only ever need the
// cleaned length and its first and last few thousand characters, so a 5-MB
// paste costs one reading pass and two small copies instead of a full copy.
// Map returns -1 to drop a character, else the character to use.
template<typename Map>
struct MappedText
{
    QStringView src;
    Map map;

    // The range of src whose cleaned form is the cleaned text trimmed.
    std::pair<qsizetype, qsizetype> trimmedRange() const
    {
        qsizetype b = 0, e = src.size();
        while (b < e) {
            const int m = map(src[b].unicode());
            if (m >= 0 && !isJsSpace(char16_t(m)))
                break;
            ++b;
        }
        while (e > b) {
            const int m = map(src[e - 1].unicode());
            if (m >= 0 && !isJsSpace(char16_t(m)))
                break;
            --e;
        }
        return {b, e};
    }
    qsizetype keptCount(qsizetype b, qsizetype e) const
    {
        qsizetype n = 0;
        for (const char16_t *p = src.utf16() + b, *end = src.utf16() + e; p != end; ++p)
            n += map(*p) >= 0 ? 1 : 0;
        return n;
    }
    // End index after `count` kept characters from b (or e).
    qsizetype afterFirst(qsizetype b, qsizetype e, qsizetype count) const
    {
        for (; b < e && count > 0; ++b)
            if (map(src[b].unicode()) >= 0)
                --count;
        return b;
    }
    // Start index of the last `count` kept characters before e (or b).
    qsizetype beforeLast(qsizetype b, qsizetype e, qsizetype count) const
    {
        for (; e > b && count > 0; --e)
            if (map(src[e - 1].unicode()) >= 0)
                --count;
        return e;
    }
    // Whether a cut at `pos` (b <= pos <= e) falls inside a surrogate pair of
    // the cleaned text: the kept character before it is a high surrogate and
    // the kept one from it on is a low surrogate.
    bool splitsPair(qsizetype b, qsizetype e, qsizetype pos) const
    {
        int before = -1, after = -1;
        for (qsizetype i = pos; i > b && before < 0;)
            before = map(src[--i].unicode());
        for (qsizetype i = pos; i < e && after < 0;)
            after = map(src[i++].unicode());
        return before >= 0 && after >= 0 && QChar::isHighSurrogate(char16_t(before))
            && QChar::isLowSurrogate(char16_t(after));
    }
    void appendCleaned(QString &out, qsizetype b, qsizetype e) const
    {
        const qsizetype at = out.size();
        out.resize(at + (e - b));
        char16_t *w = reinterpret_cast<char16_t *>(out.data()) + at;
        for (const char16_t *p = src.utf16() + b, *end = src.utf16() + e; p != end; ++p) {
            const int m = map(*p);
            if (m >= 0)
                *w++ = char16_t(m);
        }
        out.truncate(w - reinterpret_cast<char16_t *>(out.data()));
    }
    QString cleaned(qsizetype b, qsizetype e) const
    {
        QString out;
        out.reserve(e - b);
        appendCleaned(out, b, e);
        return out;
    }
};

template<typename Map>
MappedText<Map> mapped(QStringView src, Map map)
{
    return MappedText<Map>{src, map};
}

constexpr auto mapNulCr = [](char16_t c) -> int { return (c == 0 || c == u'\r') ? -1 : int(c); };

// The shared shape of the prompt and output guards: the cleaned, trimmed text
// when it fits the limit; otherwise its head (trimmed), an empty line, the
// notice, an empty line and its tail (trimmed). `notice` receives the cleaned
// length.
template<typename Map, typename Notice>
QString boundHeadAndTail(const MappedText<Map> &text, double limit, double headShare, double tailShare,
                         Notice notice)
{
    const auto [b, e] = text.trimmedRange();
    const qsizetype length = text.keptCount(b, e);
    if (double(length) <= limit)
        return text.cleaned(b, e);
    const qsizetype head = std::min(qsizetype(std::floor(limit * headShare)), length);
    const qsizetype tail = std::min(qsizetype(std::floor(limit * tailShare)), length);
    // (limit is finite here: the length exceeded it.)
    // Neither cut splits a surrogate pair: a head that would end inside one
    // ends before it, a tail that would start inside one starts after it, so
    // no half character (shown as "?") reaches the prompt or the screen.
    qsizetype headEnd = text.afterFirst(b, e, head);
    if (text.splitsPair(b, e, headEnd))
        headEnd = text.afterFirst(b, e, head - 1);
    qsizetype tailStart = text.beforeLast(b, e, tail);
    if (text.splitsPair(b, e, tailStart))
        tailStart = text.beforeLast(b, e, tail - 1);
    const QString headText = jsTrim(text.cleaned(b, headEnd));
    const QString tailText = jsTrim(text.cleaned(tailStart, e));
    const QString noticeText = notice(length);
    QString out;
    out.reserve(headText.size() + tailText.size() + noticeText.size() + 4);
    out.append(headText);
    out.append(QLatin1String("\n\n"));
    out.append(noticeText);
    out.append(QLatin1String("\n\n"));
    out.append(tailText);
    return jsTrim(out);
}

QString promptNotice(qsizetype length) { return promptsafety::notice(length); }

QString outputNotice(qsizetype length)
{
    return QStringLiteral("--- QUILLARY OUTPUT SAFETY LIMIT: The AI returned ") + groupedEnUs(double(length))
        + QStringLiteral(" characters. Middle low-priority output was omitted to keep the desktop app "
                         "responsive. Review the transcript if details are missing. ---");
}

bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isBlankedControl(char16_t c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// A limit as a character or line count; an infinite limit never cuts.
qsizetype countOf(double limit)
{
    constexpr double most = 1e15;
    return limit >= most ? qsizetype(most) : qsizetype(limit);
}

} // namespace

QString truncatePrompt(QStringView text, double limit)
{
    const double effective = effectiveLimit(limit, textlimit::promptDefault, textlimit::promptFloor);
    return boundHeadAndTail(mapped(text, mapNulCr), effective, textlimit::promptHeadShare,
                            textlimit::promptTailShare, promptNotice);
}

QString limitOutput(QStringView text, double limit)
{
    const double effective = effectiveLimit(limit, textlimit::outputDefault, textlimit::outputFloor);
    return boundHeadAndTail(mapped(text, mapNulCr), effective, textlimit::outputHeadShare,
                            textlimit::outputTailShare, outputNotice);
}

QString limitDisplay(QStringView text, const DisplayLimits &limits)
{
    const double maxChars
        = effectiveLimit(limits.chars, textlimit::displayCharsDefault, textlimit::displayCharsFloor);
    const double maxLineLength
        = effectiveLimit(limits.lineLength, textlimit::displayLineLengthDefault, textlimit::displayLineLengthFloor);
    const double maxLines = effectiveLimit(limits.lines, textlimit::displayLinesDefault, textlimit::displayLinesFloor);

    // 1.-2. Clean (drop NUL, CR and the bidirectional overrides that can make
    //    a note read differently from what it holds; blank the other control
    //    characters), trim, and bound the length. Handing an over-long text
    //    to limitOutput with the character limit is the same as cutting the
    //    cleaned text at limitOutput's own limit (never below its floor of
    //    12,000), so the cleaning rule is applied on the fly.
    const auto displayMap = [](char16_t c) -> int {
        if (c == 0 || c == u'\r' || isBidiControl(c))
            return -1;
        return isBlankedControl(c) ? int(u' ') : int(c);
    };
    const double outputLimit = effectiveLimit(maxChars, textlimit::outputDefault, textlimit::outputFloor);
    const auto view = mapped(text, displayMap);
    const auto [b, e] = view.trimmedRange();
    const qsizetype cleanedLength = view.keptCount(b, e);
    const QString bounded = double(cleanedLength) > maxChars && double(cleanedLength) > outputLimit
        ? boundHeadAndTail(view, outputLimit, textlimit::outputHeadShare, textlimit::outputTailShare, outputNotice)
        : view.cleaned(b, e);

    // 3. Display lines: over-long lines become consecutive pieces.
    const qsizetype pieceLength = countOf(std::floor(maxLineLength));
    const qsizetype lineCap = countOf(std::ceil(maxLines));
    const QStringView all(bounded);
    QString out;
    out.reserve(std::min<qsizetype>(bounded.size() + bounded.size() / std::max<qsizetype>(pieceLength, 1) + 1,
                                    bounded.size() + lineCap));
    qsizetype emitted = 0;
    bool leftOut = false;
    qsizetype pos = 0;
    const auto pushLine = [&](QStringView piece) {
        if (emitted > 0)
            out.append(QLatin1Char('\n'));
        out.append(piece);
        ++emitted;
    };
    while (true) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = all.size();
        const QStringView line = all.sliced(pos, end - pos);
        if (double(line.size()) <= maxLineLength) {
            if (emitted >= lineCap) {
                leftOut = true;
                break;
            }
            pushLine(line);
        } else {
            for (qsizetype at = 0; at < line.size();) {
                if (emitted >= lineCap) {
                    leftOut = true;
                    break;
                }
                // A piece that would end inside a surrogate pair ends before
                // it; the next piece starts with the pair.
                qsizetype length = std::min(pieceLength, line.size() - at);
                if (length > 1 && at + length < line.size() && line[at + length - 1].isHighSurrogate()
                    && line[at + length].isLowSurrogate())
                    --length;
                pushLine(line.sliced(at, length));
                at += length;
            }
            if (leftOut)
                break;
        }
        if (end >= all.size())
            break;
        pos = end + 1;
    }

    // 4. Say so when the line cap hid text.
    if (leftOut) {
        out.append(QLatin1Char('\n'));
        out.append(QStringLiteral("--- QUILLARY DISPLAY SAFETY LIMIT: Output was shortened to ")
                   + groupedEnUs(double(lineCap))
                   + QStringLiteral(" display lines to keep the desktop app responsive. ---"));
    }
    // 5. Trim.
    return jsTrim(out);
}

QString guardOutput(QStringView text)
{
    return limitDisplay(text, DisplayLimits{textlimit::wrapChars, textlimit::wrapLineLength, textlimit::wrapLines});
}

} // namespace qy
