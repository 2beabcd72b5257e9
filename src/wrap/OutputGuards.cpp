#include "wrap/OutputGuards.h"

#include "common/JsText.h"
#include "wrap/WrapTemplates.h"

#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

namespace qy {

namespace {

// Copies `text` into `storage` without the characters `drop` selects and
// returns a view of the copy; returns `text` itself (no copy) when nothing
// would be dropped, which is the common case for well-formed text.
template<typename Drop>
QStringView filtered(QStringView text, QString &storage, Drop drop)
{
    const char16_t *begin = text.utf16();
    const char16_t *end = begin + text.size();
    const char16_t *p = begin;
    while (p != end && !drop(*p))
        ++p;
    if (p == end)
        return text;
    storage = QString(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(storage.data());
    const qsizetype kept = p - begin;
    std::copy(begin, p, out);
    out += kept;
    for (; p != end; ++p)
        if (!drop(*p))
            *out++ = *p;
    storage.truncate(out - reinterpret_cast<char16_t *>(storage.data()));
    return storage;
}

// Function objects rather than functions so the filter loop inlines them.
constexpr auto isCr = [](char16_t c) { return c == u'\r'; };

bool isWholeOf(QStringView view, const QString &storage)
{
    return !storage.isNull() && view.data() == storage.constData() && view.size() == storage.size();
}

// jsTrim without a second copy when the text already lives in `storage`.
QString trimmedText(QStringView view, QString &storage)
{
    const QStringView trimmed = jsTrimmedView(view);
    if (!isWholeOf(view, storage))
        return trimmed.toString();
    char16_t *begin = reinterpret_cast<char16_t *>(storage.data());
    const qsizetype offset = trimmed.utf16() - view.utf16();
    const qsizetype length = trimmed.size();
    if (offset > 0)
        std::copy(begin + offset, begin + offset + length, begin);
    storage.truncate(length);
    return std::move(storage);
}

} // namespace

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

// Index of the label that ends right before `colon` (ASCII case-insensitive),
// or -1. Scanning colons and looking back is much cheaper than trying every
// position, since colons are rare in prose.
int labelEndingAt(QStringView s, qsizetype colon)
{
    for (int k = 0; k < int(kLabels.size()); ++k) {
        const qsizetype start = colon - kLabels[size_t(k)].size();
        if (start >= 0 && labelAt(s, start) == k)
            return k;
    }
    return -1;
}

// Next "**" at or after `from`, or -1 (single-character search is the fast one).
qsizetype findDoubleStar(QStringView s, qsizetype from)
{
    while (true) {
        const qsizetype i = s.indexOf(u'*', from);
        if (i < 0 || i + 1 >= s.size())
            return -1;
        if (s[i + 1] == u'*')
            return i;
        from = i + 1;
    }
}

bool hasAt(QStringView s, qsizetype pos, QLatin1String what)
{
    return pos >= 0 && s.size() - pos >= what.size() && s.sliced(pos, what.size()) == what;
}

// One left-to-right replacement pass: "**Label:**" -> "Label:" (withColon) or
// "**Label**" -> "Label", keeping the label as written. Returns `s` itself
// when nothing was replaced.
QStringView unwrapBoldLabels(QStringView s, bool withColon, QString &storage)
{
    const QLatin1String closing = withColon ? QLatin1String(":**") : QLatin1String("**");
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype i = findDoubleStar(s, from);
        if (i < 0)
            break;
        const int idx = labelAt(s, i + 2);
        if (idx >= 0) {
            const qsizetype labelEnd = i + 2 + kLabels[size_t(idx)].size();
            if (hasAt(s, labelEnd, closing)) {
                if (out.isNull())
                    out.reserve(s.size());
                out.append(s.sliced(copied, i - copied));
                out.append(s.sliced(i + 2, labelEnd - (i + 2)));
                if (withColon)
                    out.append(QLatin1Char(':'));
                copied = from = labelEnd + closing.size();
                continue;
            }
        }
        from = i + 1;
    }
    if (out.isNull())
        return s;
    out.append(s.sliced(copied));
    storage = std::move(out);
    return storage;
}

// Carriage returns first, then every "**" (left to right, so "***" leaves "*").
QStringView withoutBoldMarkers(QStringView text, QString &storage)
{
    QString crStorage;
    const QStringView s = filtered(text, crStorage, isCr);
    qsizetype i = findDoubleStar(s, 0);
    if (i < 0) {
        if (s.utf16() == text.utf16() && s.size() == text.size())
            return text;
        storage = std::move(crStorage);
        return storage;
    }
    QString out;
    out.reserve(s.size());
    qsizetype copied = 0;
    while (i >= 0) {
        out.append(s.sliced(copied, i - copied));
        copied = i + 2;
        i = findDoubleStar(s, copied);
    }
    out.append(s.sliced(copied));
    storage = std::move(out);
    return storage;
}

} // namespace

WrapSections parseSections(QStringView text)
{
    WrapSections result;
    QString crStorage, colonStorage, bareStorage;
    const QStringView noCr = filtered(text, crStorage, isCr);
    const QStringView colonDone = unwrapBoldLabels(noCr, true, colonStorage);
    const QStringView bareDone = unwrapBoldLabels(colonDone, false, bareStorage);
    QString &owner = isWholeOf(bareDone, bareStorage) ? bareStorage
        : isWholeOf(bareDone, colonStorage)          ? colonStorage
                                                     : crStorage;
    result.raw = trimmedText(bareDone, owner);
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
    for (qsizetype colon = raw.indexOf(u':'); colon >= 0; colon = raw.indexOf(u':', colon + 1)) {
        const int idx = labelEndingAt(raw, colon);
        if (idx < 0)
            continue;
        const qsizetype i = colon - kLabels[size_t(idx)].size();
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
        QString storage;
        *fields[size_t(k)] = trimmedText(withoutBoldMarkers(raw.sliced(start, end - start), storage), storage);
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
    qsizetype summaryLength = std::min<qsizetype>(1800, guarded.size());
    if (summaryLength < guarded.size() && guarded.at(summaryLength - 1).isHighSurrogate()
        && guarded.at(summaryLength).isLowSurrogate())
        --summaryLength;
    fallback.summary = guarded.first(summaryLength);
    fallback.keyIssue = QStringLiteral("Review generated output manually.");
    fallback.resolution = QStringLiteral("Generated output could not be safely section-parsed by the desktop renderer.");
    fallback.actionItems = QStringLiteral("Review the source transcript and regenerate with a shorter transcript if needed.");
    fallback.priority = QStringLiteral("Review");
    fallback.raw = guarded;
    return fallback;
}

// ---- layout ---------------------------------------------------------------

namespace {

// Replaces every `placeholder` in `text` by `value`, literally and left to
// right, as long as the text stays within `cap` characters; the occurrences
// that would take it past the cap are left as written. Returns whether any
// was left. Linear in the size of the result, and a step that can't expand
// anything copies nothing (the texts here can be megabytes).
bool replaceWithinCap(QString &text, QLatin1String placeholder, const QString &value, qsizetype cap)
{
    const QStringMatcher matcher(QString(placeholder), Qt::CaseSensitive);
    const QStringView source(text);
    const qsizetype p = placeholder.size();
    qsizetype count = 0;
    for (qsizetype at = matcher.indexIn(source); at >= 0; at = matcher.indexIn(source, at + p))
        ++count;
    if (count == 0)
        return false;
    const qsizetype growth = value.size() - p;
    if (growth <= 0 || text.size() + count * growth <= cap) {
        text.replace(placeholder, value, Qt::CaseSensitive);
        return false;
    }
    // Only the occurrences before the first one that no longer fits are
    // replaced: each replacement grows the text by `growth`.
    const qsizetype fitting = std::max<qsizetype>(0, (cap - text.size()) / growth);
    if (fitting == 0)
        return true;
    QString out;
    out.reserve(text.size() + fitting * growth + 256); // room for the closing notice
    qsizetype copied = 0;
    qsizetype at = matcher.indexIn(source);
    for (qsizetype done = 0; done < fitting; ++done, at = matcher.indexIn(source, at + p)) {
        out.append(source.sliced(copied, at - copied));
        out.append(value);
        copied = at + p;
    }
    out.append(source.sliced(copied));
    text = std::move(out);
    return true;
}

} // namespace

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
    // written, not expanded like a regex replacement pattern. Placeholder text
    // inside a value is expanded again by the later steps, so an answer full
    // of placeholders multiplies the text at every step (a few kilobytes can
    // ask for gigabytes); the expansion stops at a cap and says so.
    bool leftOut = false;
    for (const auto &[placeholder, value] : steps)
        leftOut |= replaceWithinCap(out, placeholder, *value, wraplimit::filledTemplateCap);
    // Trimmed in place: at the cap this text is megabytes.
    qsizetype lead = 0, end = out.size();
    while (lead < end && isJsSpace(out.at(lead)))
        ++lead;
    while (end > lead && isJsSpace(out.at(end - 1)))
        --end;
    out.truncate(end);
    out.remove(0, lead);
    if (leftOut)
        out += QStringLiteral("\n\n--- QUILLARY TEMPLATE SAFETY LIMIT: Placeholders inside the AI answer would have "
                              "grown the wrap past ")
            + groupedEnUs(double(wraplimit::filledTemplateCap))
            + QStringLiteral(" characters, so the rest were left as written. Review the generated output. ---");
    return out;
}

QString cleanSectionText(QStringView text)
{
    QString storage;
    QStringView rest = jsTrimmedView(withoutBoldMarkers(text, storage));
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
