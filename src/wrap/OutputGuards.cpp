#include "wrap/OutputGuards.h"

#include "common/JsText.h"
#include "wrap/WrapTemplates.h"

#include <array>
#include <cmath>
#include <exception>
#include <vector>

namespace qy {

double effectiveLimit(double requested, double defaultLimit, double floor)
{
    // "Missing, zero or not a number" fall back to the default; a negative
    // request is a number, so it just lands on the floor.
    const double wanted = (requested == 0 || std::isnan(requested)) ? defaultLimit : requested;
    return std::max(floor, wanted);
}

namespace {

// Removes NUL and CR; everything else is kept as is.
QString withoutNulAndCr(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() != 0 && c.unicode() != u'\r')
            out.append(c);
    return out;
}

// The shared head/notice/tail shape of the prompt and output guards.
QString keepHeadAndTail(QStringView text, double limit, double headShare, double tailShare,
                        const QString &notice)
{
    const QString cleaned = withoutNulAndCr(text);
    const QStringView trimmed = jsTrimmedView(cleaned);
    if (double(trimmed.size()) <= limit)
        return trimmed.toString();
    const qsizetype head = qsizetype(std::floor(limit * headShare));
    const qsizetype tail = qsizetype(std::floor(limit * tailShare));
    const QStringView headText = jsTrimmedView(trimmed.first(std::min(head, trimmed.size())));
    const QStringView tailText = jsTrimmedView(trimmed.last(std::min(tail, trimmed.size())));
    QString out;
    out.reserve(headText.size() + tailText.size() + notice.size() + 4);
    out.append(headText);
    out.append(QLatin1String("\n\n"));
    out.append(notice);
    out.append(QLatin1String("\n\n"));
    out.append(tailText);
    return jsTrim(out);
}

bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isBlankedControl(char16_t c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

} // namespace

QString truncatePrompt(QStringView text, double limit)
{
    const double effective = effectiveLimit(limit, wraplimit::promptDefault, wraplimit::promptFloor);
    // The count in the notice is the cleaned length, which keepHeadAndTail
    // computes again; building the notice lazily would save nothing that
    // matters next to the copy itself.
    const QString cleaned = withoutNulAndCr(text);
    const qsizetype length = jsTrimmedView(cleaned).size();
    if (double(length) <= effective)
        return jsTrim(cleaned);
    const QString notice = QStringLiteral("--- QUILLARY SAFETY TRUNCATION: ") + groupedEnUs(double(length))
        + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority "
                         "text was omitted to prevent app freeze. ---");
    return keepHeadAndTail(cleaned, effective, wraplimit::promptHeadShare, wraplimit::promptTailShare, notice);
}

QString limitOutput(QStringView text, double limit)
{
    const double effective = effectiveLimit(limit, wraplimit::outputDefault, wraplimit::outputFloor);
    const QString cleaned = withoutNulAndCr(text);
    const qsizetype length = jsTrimmedView(cleaned).size();
    if (double(length) <= effective)
        return jsTrim(cleaned);
    const QString notice = QStringLiteral("--- QUILLARY OUTPUT SAFETY LIMIT: The AI returned ")
        + groupedEnUs(double(length))
        + QStringLiteral(" characters. Middle low-priority output was omitted to keep the desktop app "
                         "responsive. Review the transcript if details are missing. ---");
    return keepHeadAndTail(cleaned, effective, wraplimit::outputHeadShare, wraplimit::outputTailShare, notice);
}

QString limitDisplay(QStringView text, const DisplayLimits &limits)
{
    const double maxChars
        = effectiveLimit(limits.chars, wraplimit::displayCharsDefault, wraplimit::displayCharsFloor);
    const double maxLineLength
        = effectiveLimit(limits.lineLength, wraplimit::displayLineLengthDefault, wraplimit::displayLineLengthFloor);
    const double maxLines = effectiveLimit(limits.lines, wraplimit::displayLinesDefault, wraplimit::displayLinesFloor);

    // 1. Clean in one pass: drop NUL, CR and the bidirectional overrides that
    //    can make a note read differently from what it holds; blank the other
    //    control characters.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == 0 || c == u'\r' || isBidiControl(c))
            continue;
        cleaned.append(isBlankedControl(c) ? QChar(u' ') : qc);
    }
    QString bounded = jsTrim(cleaned);
    cleaned.clear();

    // 2. Bound the length (limitOutput applies its own, higher floor).
    if (double(bounded.size()) > maxChars)
        bounded = limitOutput(bounded, maxChars);

    // 3. Display lines: over-long lines become consecutive pieces.
    const qsizetype pieceLength = qsizetype(std::floor(maxLineLength));
    const qsizetype lineCap = qsizetype(std::ceil(maxLines));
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
            for (qsizetype at = 0; at < line.size(); at += pieceLength) {
                if (emitted >= lineCap) {
                    leftOut = true;
                    break;
                }
                pushLine(line.sliced(at, std::min(pieceLength, line.size() - at)));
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
    return limitDisplay(text, DisplayLimits{wraplimit::wrapChars, wraplimit::wrapLineLength, wraplimit::wrapLines});
}

// ---- sections -------------------------------------------------------------

namespace {

// The five labels, in answer order. Their first letters differ, so at most one
// label can start at any position, which keeps every scan below single-pass.
constexpr std::array<QLatin1String, 5> kLabels{QLatin1String("Summary"), QLatin1String("Key Issue"),
                                               QLatin1String("Resolution"), QLatin1String("Action Items"),
                                               QLatin1String("Priority")};

char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Index of the label that starts at `pos` (ASCII case-insensitive, like the
// answer's own regex flavour: non-ASCII look-alikes such as U+017F never
// match), or -1.
int labelAt(QStringView s, qsizetype pos)
{
    if (pos >= s.size())
        return -1;
    int idx;
    switch (asciiLower(s[pos].unicode())) {
    case u's': idx = 0; break;
    case u'k': idx = 1; break;
    case u'r': idx = 2; break;
    case u'a': idx = 3; break;
    case u'p': idx = 4; break;
    default: return -1;
    }
    const QLatin1String label = kLabels[size_t(idx)];
    if (s.size() - pos < label.size())
        return -1;
    for (qsizetype i = 1; i < label.size(); ++i)
        if (asciiLower(s[pos + i].unicode()) != asciiLower(char16_t(uchar(label[i].toLatin1()))))
            return -1;
    return idx;
}

bool hasAt(QStringView s, qsizetype pos, QLatin1String what)
{
    return pos >= 0 && s.size() - pos >= what.size() && s.sliced(pos, what.size()) == what;
}

// One left-to-right replacement pass: "**Label:**" -> "Label:" (withColon) or
// "**Label**" -> "Label", keeping the label as written.
QString unwrapBoldLabels(QStringView s, bool withColon)
{
    const QLatin1String closing = withColon ? QLatin1String(":**") : QLatin1String("**");
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == u'*' && hasAt(s, i, QLatin1String("**"))) {
            const int idx = labelAt(s, i + 2);
            if (idx >= 0) {
                const qsizetype labelEnd = i + 2 + kLabels[size_t(idx)].size();
                if (hasAt(s, labelEnd, closing)) {
                    out.append(s.sliced(i + 2, labelEnd - (i + 2)));
                    if (withColon)
                        out.append(QLatin1Char(':'));
                    i = labelEnd + closing.size();
                    continue;
                }
            }
        }
        out.append(s[i]);
        ++i;
    }
    return out;
}

QString withoutCr(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c.unicode() != u'\r')
            out.append(c);
    return out;
}

// Carriage returns first, then every "**" (left to right, so "***" leaves "*").
QString withoutBoldMarkers(QStringView text)
{
    const QString s = withoutCr(text);
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'*' && i + 1 < s.size() && s[i + 1] == u'*') {
            ++i;
            continue;
        }
        out.append(s[i]);
    }
    return out;
}

} // namespace

WrapSections parseSections(QStringView text)
{
    WrapSections result;
    const QString noCr = withoutCr(text);
    result.raw = jsTrim(unwrapBoldLabels(unwrapBoldLabels(noCr, true), false));
    const QStringView raw(result.raw);
    const qsizetype n = raw.size();

    // One pass: the first "Label:" of each kind anywhere, and every line break
    // that is followed by "Label:" and a whitespace character (the places
    // where an earlier section ends).
    std::array<qsizetype, 5> first{-1, -1, -1, -1, -1};
    struct Stop
    {
        qsizetype at; // index of the line break
        int label;
    };
    std::vector<Stop> stops;
    for (qsizetype i = 0; i < n; ++i) {
        const int idx = labelAt(raw, i);
        if (idx < 0)
            continue;
        const qsizetype colon = i + kLabels[size_t(idx)].size();
        if (colon >= n || raw[colon] != u':')
            continue;
        if (first[size_t(idx)] < 0)
            first[size_t(idx)] = i;
        if (i > 0 && raw[i - 1] == u'\n' && colon + 1 < n && isJsSpace(raw[colon + 1]))
            stops.push_back(Stop{i - 1, idx});
    }

    std::array<QString *, 5> fields{&result.summary, &result.keyIssue, &result.resolution, &result.actionItems,
                                    &result.priority};
    for (int k = 0; k < 5; ++k) {
        if (first[size_t(k)] < 0)
            continue;
        qsizetype start = first[size_t(k)] + kLabels[size_t(k)].size() + 1;
        while (start < n && isJsSpace(raw[start]))
            ++start;
        qsizetype end = n;
        // stops are in text order; the first later-label stop at or after the
        // start ends the section (the shortest run).
        auto it = std::lower_bound(stops.begin(), stops.end(), start,
                                   [](const Stop &s, qsizetype v) { return s.at < v; });
        for (; it != stops.end(); ++it) {
            if (it->label > k) {
                end = it->at;
                break;
            }
        }
        *fields[size_t(k)] = jsTrim(withoutBoldMarkers(raw.sliced(start, end - start)));
    }
    return result;
}

WrapSections parseWrapGuarded(QStringView rawOutput, const DiagnosticFn &diagnostics, const SectionParser &parser)
{
    const QString guarded = guardOutput(rawOutput);
    QString message;
    try {
        return parser ? parser(guarded) : parseSections(guarded);
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (message.isEmpty())
        message = QStringLiteral("Generated output parse failed.");
    if (diagnostics) {
        QJsonObject details;
        details.insert(QStringLiteral("message"), message);
        details.insert(QStringLiteral("rawLength"), double(rawOutput.size()));
        diagnostics(QStringLiteral("agent"), QStringLiteral("generated_output_parse_guard"), details);
    }
    WrapSections fallback;
    fallback.summary = guarded.first(std::min<qsizetype>(1800, guarded.size()));
    fallback.keyIssue = QStringLiteral("Review generated output manually.");
    fallback.resolution = QStringLiteral("Generated output could not be safely section-parsed by the desktop renderer.");
    fallback.actionItems = QStringLiteral("Review the source transcript and regenerate with a shorter transcript if needed.");
    fallback.priority = QStringLiteral("Review");
    fallback.raw = guarded;
    return fallback;
}

// ---- layout ---------------------------------------------------------------

QString fillTemplate(QStringView templateText, const WrapValues &values)
{
    QString out = templateText.isEmpty() ? defaultTemplate() : templateText.toString();
    const std::array<std::pair<QLatin1String, const QString *>, 8> steps{{
        {QLatin1String("{{ticketId}}"), &values.ticketId},
        {QLatin1String("{{auditId}}"), &values.auditId},
        {QLatin1String("{{generatedAt}}"), &values.generatedAt},
        {QLatin1String("{{summary}}"), &values.summary},
        {QLatin1String("{{keyIssue}}"), &values.keyIssue},
        {QLatin1String("{{resolution}}"), &values.resolution},
        {QLatin1String("{{actionItems}}"), &values.actionItems},
        {QLatin1String("{{priority}}"), &values.priority},
    }};
    // Literal replacement: an answer containing "$&" or "$$" must come out as
    // written, not expanded like a regex replacement pattern.
    for (const auto &[placeholder, value] : steps)
        out.replace(placeholder, *value, Qt::CaseSensitive);
    return jsTrim(out);
}

QString cleanSectionText(QStringView text)
{
    const QString cleaned = jsTrim(withoutBoldMarkers(text));
    QStringView rest(cleaned);
    for (int k = 0; k < 5; ++k) {
        if (labelAt(rest, 0) != k)
            continue;
        const qsizetype colon = kLabels[size_t(k)].size();
        if (colon >= rest.size() || rest[colon] != u':')
            continue;
        qsizetype at = colon + 1;
        while (at < rest.size() && isJsSpace(rest[at]))
            ++at;
        rest = rest.sliced(at);
    }
    return jsTrim(rest);
}

QString layoutWrap(QStringView rawOutput, QStringView ticketId, QStringView auditId, QStringView activeTemplateText,
                   const QString &generatedAt, const DiagnosticFn &diagnostics)
{
    if (rawOutput.isEmpty())
        return QString();
    const WrapSections sections = parseWrapGuarded(rawOutput, diagnostics);
    WrapValues values;
    values.ticketId = ticketIdOf(ticketId);
    if (values.ticketId.isEmpty())
        values.ticketId = QStringLiteral("(missing)");
    values.auditId = auditId.isEmpty() ? QStringLiteral("(missing)") : auditId.toString();
    values.generatedAt = generatedAt;
    values.summary = cleanSectionText(sections.summary);
    values.keyIssue = cleanSectionText(sections.keyIssue);
    values.resolution = cleanSectionText(sections.resolution);
    values.actionItems = cleanSectionText(sections.actionItems);
    values.priority = cleanSectionText(sections.priority);
    return guardOutput(fillTemplate(activeTemplateText, values));
}

// ---- identifiers ----------------------------------------------------------

QString newAuditIdText(const QDateTime &now, double random)
{
    // The digits of the fraction in base 16, as Number.prototype.toString(16)
    // writes them. Multiplying a double in [0, 1) by 16 and removing the
    // integer part is exact, and the first six digits are never affected by
    // the shortest-form rounding of the last digits.
    QString digits;
    double fraction = std::isfinite(random) ? std::fabs(random - std::trunc(random)) : 0.0;
    static constexpr char hex[] = "0123456789ABCDEF";
    while (fraction > 0 && digits.size() < 6) {
        fraction *= 16;
        const int digit = int(fraction);
        digits.append(QLatin1Char(hex[digit]));
        fraction -= digit;
    }
    return QStringLiteral("QY-") + now.toLocalTime().date().toString(QStringLiteral("yyyyMMdd"))
        + QLatin1Char('-') + digits;
}

QString ticketIdOf(QStringView text) { return jsTrim(text); }

} // namespace qy
