/*
 * Turns report text into Windows-1252 bytes for the built-in Helvetica faces, measures it from
 * per-byte width tables filled once at construction, wraps and truncates it, and draws text and
 * shapes on the current page through libharu, flipping each y from the top-left origin to PDF's
 * bottom-left one. libharu reports errors through a callback into the Impl's ErrorState, where the
 * first error is kept, and ok() and error() read it from there. A caller constructs the writer,
 * adds a page before drawing (drawing calls with no page return at once), then calls save, which
 * streams the whole document into a byte array.
 */
#include "reporting/PdfWriter.h"

#include <QRegularExpression>

#include <hpdf.h>

#include <algorithm>
#include <cmath>

namespace qy::pdf {
namespace {

// Windows-1252 bytes 0x80–0x9F and the characters they stand for (the five
// holes of the code page are left out).
struct HighByte
{
    char16_t unicode;
    unsigned char byte;
};
// Searched linearly by cp1252Byte; with 27 entries a miss costs 27 comparisons.
constexpr HighByte kHighBytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// Returns the code page byte for a character, or -1 when the code page has none, which sends
// encodeCp1252 on to its other replacements.
int cp1252Byte(char32_t c)
{
    // In these two ranges Windows-1252 and Unicode agree, so the code point is the byte; C0
    // controls, DEL and 0x80–0x9F are left out here and become spaces in encodeCp1252.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (const HighByte &h : kHighBytes)
        if (h.unicode == c)
            return h.byte;
    return -1;
}

bool isArrow(char32_t c)
{
    return c == 0x2192 || c == 0x27A1 || c == 0x279C || c == 0x21D2 || c == 0x27F6 || c == 0x2794;
}

// Parts of an emoji sequence that only modify the character before them.
bool isModifier(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F)          // variation selectors
        || (c >= 0x1F3FB && c <= 0x1F3FF)        // skin tones
        || (c >= 0xE0020 && c <= 0xE007F)        // tag characters (flags)
        || c == 0x20E3                           // keycap
        || (c >= 0x0300 && c <= 0x036F)          // combining accents left after composition
        || c == 0x200B || c == 0x2060 || c == 0xFEFF; // zero-width characters
}

// A flag emoji is a pair of these; encodeCp1252 writes one "?" per pair.
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Unicode spaces the code page lacks; U+00A0 is not listed because cp1252Byte already keeps it as
// byte 0xA0.
bool isOddSpace(char32_t c)
{
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The first libharu failure and its detail code; HPDF_OK means none has happened.
struct ErrorState
{
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// The error handler given to HPDF_New with the Impl's ErrorState as user data. Only the first
// error is recorded, so failures that follow from it do not hide the cause.
void HPDF_STDCALL onError(HPDF_STATUS code, HPDF_STATUS detail, void *user)
{
    auto *state = static_cast<ErrorState *>(user);
    if (state->code == HPDF_OK) {
        state->code = code;
        state->detail = detail;
    }
}

// The control-point distance, as a fraction of the radius, at which a cubic Bézier closely follows
// a quarter circle; roundedRect multiplies it by the corner radius.
constexpr double kKappa = 0.5522847498;

} // namespace

QByteArray encodeCp1252(QStringView text)
{
    // NFC composes "e" plus a combining acute into U+00E9, which the code page has; any combining
    // mark still left is dropped by isModifier.
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    QByteArray out;
    out.reserve(composed.size());
    bool joinNext = false;     // after a zero-width joiner: the next character belongs to the same emoji
    bool pairedFlag = false;   // the second regional indicator of a flag
    const auto ucs4 = composed.toUcs4();
    for (const char32_t c : ucs4) {
        // A zero-width joiner is dropped and also drops the next character. For example, a man
        // emoji, ZWJ and a laptop emoji give "?" for the first character, and the laptop is
        // skipped.
        if (c == 0x200D) {
            joinNext = true;
            continue;
        }
        // Modifiers are checked before joinNext, so a variation selector between a joiner and the
        // joined character does not use up the skip.
        if (isModifier(c))
            continue;
        if (joinNext) {
            joinNext = false;
            continue;
        }
        if (isRegionalIndicator(c)) {
            if (pairedFlag) {
                pairedFlag = false;
                continue;
            }
            pairedFlag = true;
            out.append('?');
            continue;
        }
        // Any other character ends a pending pair, so a lone indicator does not swallow a later
        // one.
        pairedFlag = false;
        if (const int b = cp1252Byte(c); b >= 0) {
            out.append(char(b));
        } else if (isArrow(c)) {
            out.append("->");
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || isOddSpace(c)) {
            out.append(' ');
        } else if (c == 0x2212 || c == 0x2010 || c == 0x2011) {
            out.append('-');
        } else {
            out.append('?');
        }
    }
    return out;
}

// Works one UTF-16 unit at a time, so each half of a surrogate pair becomes a space, and the
// collapse below removes those spaces again. For example, "A → B" becomes "A  to  B" in the loop
// and "A to B" at the end.
QString sanitize(QStringView text)
{
    static const QRegularExpression slash(QStringLiteral("\\s*/\\s*"));
    static const QRegularExpression bar(QStringLiteral("\\s*\\|\\s*"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == 0x2192 || c == 0x27A1 || c == 0x279C)
            out += QStringLiteral(" to ");
        else if (c == 0x2013 || c == 0x2014)
            out += QLatin1Char('-');
        else if (c == 0x2018 || c == 0x2019)
            out += QLatin1Char('\'');
        else if (c == 0x201C || c == 0x201D)
            out += QLatin1Char('"');
        else if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r')
            out += ch;
        else
            out += QLatin1Char(' ');
    }
    // The slash and bar rules run before the collapse. The collapse then turns the tabs and line
    // breaks kept by the loop into single spaces, so the result is always one line.
    out.replace(slash, QStringLiteral("/"));
    out.replace(bar, QStringLiteral(" | "));
    out.replace(space, QStringLiteral(" "));
    return out.trimmed();
}

// Holds the libharu handles and, for each face, the glyph widths indexed by Windows-1252 byte in
// thousandths of the font size.
struct PdfWriter::Impl
{
    ErrorState error;
    HPDF_Doc doc = nullptr;
    HPDF_Font regular = nullptr;
    HPDF_Font bold = nullptr;
    std::array<double, 256> regularWidths{};
    std::array<double, 256> boldWidths{};
};

PdfWriter::PdfWriter()
    : d(new Impl)
{
    // The handler is registered at creation, so font lookups that fail below are already recorded
    // in d->error.
    d->doc = HPDF_New(&onError, &d->error);
    if (!d->doc)
        return;
    HPDF_SetCompressionMode(d->doc, HPDF_COMP_ALL);
    HPDF_SetInfoAttr(d->doc, HPDF_INFO_CREATOR, "Quillary");
    HPDF_SetInfoAttr(d->doc, HPDF_INFO_TITLE, "Operational Value Report");
    // WinAnsiEncoding matches the bytes encodeCp1252 produces; these are the base-14 faces, so no
    // font data is embedded.
    d->regular = HPDF_GetFont(d->doc, "Helvetica", "WinAnsiEncoding");
    d->bold = HPDF_GetFont(d->doc, "Helvetica-Bold", "WinAnsiEncoding");
    // Glyph widths once per face: measuring is then a table sum.
    for (int i = 1; i < 256; ++i) {
        const HPDF_BYTE byte = HPDF_BYTE(i);
        if (d->regular)
            d->regularWidths[size_t(i)] = HPDF_Font_TextWidth(d->regular, &byte, 1).width;
        if (d->bold)
            d->boldWidths[size_t(i)] = HPDF_Font_TextWidth(d->bold, &byte, 1).width;
    }
}

PdfWriter::~PdfWriter()
{
    if (d->doc)
        HPDF_Free(d->doc);
    delete d;
}

// Stays false after any libharu error until save() clears the recorded state.
bool PdfWriter::ok() const { return d->doc && d->regular && d->bold && d->error.code == HPDF_OK; }

QString PdfWriter::error() const
{
    // The recorded error code is checked before the missing fonts, so a font lookup that failed
    // with a code is reported with that code. For example, a code of 4097 prints as "error
    // 0x1001".
    if (!d->doc)
        return QStringLiteral("The PDF writer is unavailable on this device.");
    if (d->error.code != HPDF_OK)
        return QStringLiteral("The PDF writer failed (error 0x%1).").arg(uint(d->error.code), 4, 16, QLatin1Char('0'));
    if (!d->regular || !d->bold)
        return QStringLiteral("The PDF writer is unavailable on this device.");
    return QString();
}

// The new page is sized to US Letter and becomes current. If libharu cannot add it, the previous
// page stays current.
void PdfWriter::addPage()
{
    if (!d->doc)
        return;
    HPDF_Page page = HPDF_AddPage(d->doc);
    if (!page)
        return;
    HPDF_Page_SetWidth(page, HPDF_REAL(pageWidth));
    HPDF_Page_SetHeight(page, HPDF_REAL(pageHeight));
    m_pages.push_back(page);
    m_page = page;
}

void PdfWriter::selectPage(int index)
{
    // An index out of range is ignored, and the current page stays as it was.
    if (index >= 0 && index < pageCount())
        m_page = m_pages[size_t(index)];
}

// Only stored here; text() applies the font on every call, so measuring and drawing always use the
// same state.
void PdfWriter::setFont(bool bold, double size)
{
    m_bold = bold;
    m_size = size;
}

std::array<double, 256> &PdfWriter::widths(bool bold) const { return bold ? d->boldWidths : d->regularWidths; }

// Encodes exactly as text() does, adds the byte widths and scales them by size/1000. For example,
// a byte 500 units wide at 12 pt adds 6 pt.
double PdfWriter::textWidth(QStringView text) const
{
    const QByteArray bytes = encodeCp1252(text);
    const auto &w = widths(m_bold);
    double units = 0;
    for (const char c : bytes)
        units += w[size_t(static_cast<unsigned char>(c))];
    return units * m_size / 1000.0;
}

// Greedy wrapping. Words are split on single spaces, so runs of spaces collapse and CRs are
// removed. An empty paragraph gives an empty line, which keeps blank lines.
QStringList PdfWriter::splitToWidth(const QString &text, double width) const
{
    QStringList out;
    const double spaceWidth = textWidth(u" ");
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        QString current;
        double currentWidth = 0;
        const QStringList words = QString(paragraph).remove(QLatin1Char('\r')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            out << QString();
            continue;
        }
        for (QString word : words) {
            double wordWidth = textWidth(word);
            // The check for an empty line keeps a leading space off the first word of each line.
            if (!current.isEmpty() && currentWidth + spaceWidth + wordWidth <= width) {
                current += QLatin1Char(' ') + word;
                currentWidth += spaceWidth + wordWidth;
                continue;
            }
            if (!current.isEmpty()) {
                out << current;
                current.clear();
                currentWidth = 0;
            }
            // A word wider than the line is broken between characters.
            while (wordWidth > width && word.size() > 1) {
                qsizetype take = 1;
                while (take < word.size() && textWidth(QStringView(word).first(take + 1)) <= width)
                    ++take;
                // Keep surrogate pairs whole.
                if (take < word.size() && word.at(take).isLowSurrogate())
                    take = take > 1 ? take - 1 : take + 1;
                out << word.first(take);
                word = word.sliced(take);
                wordWidth = textWidth(word);
            }
            current = word;
            currentWidth = wordWidth;
        }
        out << current;
    }
    return out;
}

// Binary search over the prefix length, using the fact that a longer prefix is never narrower.
// best holds the longest "prefix..." that fits. For example, cutting "Hello world" at "Hello "
// gives "Hello...". If even "..." is too wide, it is returned anyway.
QString PdfWriter::truncate(const QString &text, double width) const
{
    const QString clean = sanitize(text);
    if (textWidth(clean) <= width)
        return clean;
    const QString dots = QStringLiteral("...");
    qsizetype lo = 0;
    qsizetype hi = clean.size();
    QString best;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        QString candidate = clean.first(mid);
        while (candidate.endsWith(QLatin1Char(' ')))
            candidate.chop(1);
        candidate += dots;
        if (textWidth(candidate) <= width) {
            best = candidate;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best.isEmpty() ? dots : best;
}

void PdfWriter::applyFill(Rgb c)
{
    // Colour channels go from 0–255 to libharu's 0–1 range.
    HPDF_Page_SetRGBFill(HPDF_Page(m_page), HPDF_REAL(c.r / 255.0), HPDF_REAL(c.g / 255.0), HPDF_REAL(c.b / 255.0));
}

void PdfWriter::applyStroke()
{
    HPDF_Page_SetRGBStroke(HPDF_Page(m_page), HPDF_REAL(m_draw.r / 255.0), HPDF_REAL(m_draw.g / 255.0),
                           HPDF_REAL(m_draw.b / 255.0));
    HPDF_Page_SetLineWidth(HPDF_Page(m_page), HPDF_REAL(m_lineWidth));
}

// y is the baseline measured from the top. Alignment moves x left by the full width or half of it.
// The width is computed here from the bytes already encoded, and text that encodes to nothing,
// such as modifiers alone, draws nothing.
void PdfWriter::text(const QString &text, double x, double y, Align align)
{
    if (!m_page || text.isEmpty())
        return;
    const QByteArray bytes = encodeCp1252(text);
    if (bytes.isEmpty())
        return;
    const auto &w = widths(m_bold);
    double units = 0;
    for (const char c : bytes)
        units += w[size_t(static_cast<unsigned char>(c))];
    const double width = units * m_size / 1000.0;
    if (align == Align::Center)
        x -= width / 2;
    else if (align == Align::Right)
        x -= width;
    auto *page = HPDF_Page(m_page);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, m_bold ? d->bold : d->regular, HPDF_REAL(m_size));
    // Sets the page's fill colour to the text colour, which is why each shape call applies m_fill
    // again.
    applyFill(m_text);
    HPDF_Page_TextOut(page, HPDF_REAL(x), HPDF_REAL(flip(y)), bytes.constData());
    HPDF_Page_EndText(page);
}

void PdfWriter::lines(const QStringList &list, double x, double y, double lineHeight)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        text(list.at(i), x, y + double(i) * lineHeight);
}

void PdfWriter::line(double x1, double y1, double x2, double y2)
{
    if (!m_page)
        return;
    auto *page = HPDF_Page(m_page);
    applyStroke();
    HPDF_Page_MoveTo(page, HPDF_REAL(x1), HPDF_REAL(flip(y1)));
    HPDF_Page_LineTo(page, HPDF_REAL(x2), HPDF_REAL(flip(y2)));
    HPDF_Page_Stroke(page);
}

namespace {
void finish(HPDF_Page page, Paint paint)
{
    switch (paint) {
    case Paint::Fill:
        HPDF_Page_Fill(page);
        break;
    case Paint::Stroke:
        HPDF_Page_Stroke(page);
        break;
    case Paint::FillStroke:
        HPDF_Page_FillStroke(page);
        break;
    }
}
} // namespace

void PdfWriter::rect(double x, double y, double w, double h, Paint paint)
{
    if (!m_page)
        return;
    auto *page = HPDF_Page(m_page);
    applyFill(m_fill);
    applyStroke();
    // PDF rectangles start at their lower-left corner, which is y + h in report terms. For
    // example, y = 100 and h = 50 give 792 − 150 = 642.
    HPDF_Page_Rectangle(page, HPDF_REAL(x), HPDF_REAL(flip(y + h)), HPDF_REAL(w), HPDF_REAL(h));
    finish(page, paint);
}

void PdfWriter::roundedRect(double x, double y, double w, double h, double radius, Paint paint)
{
    if (!m_page)
        return;
    // The radius is clamped to half the shorter side so that opposite corners do not overlap; a
    // radius of 0 or less draws a plain rectangle.
    const double r = std::max(0.0, std::min({radius, w / 2, h / 2}));
    if (r <= 0) {
        rect(x, y, w, h, paint);
        return;
    }
    auto *page = HPDF_Page(m_page);
    applyFill(m_fill);
    applyStroke();
    // Edges are in PDF space, so bottom holds the smaller value. The path starts after the
    // lower-left corner and runs counter-clockwise, and each corner is one cubic curve. For
    // example, r = 10 gives control points about 5.52 pt from each tangent point.
    const double left = x;
    const double right = x + w;
    const double bottom = flip(y + h);
    const double top = flip(y);
    const double k = r * kKappa;
    auto P = [](double v) { return HPDF_REAL(v); };
    HPDF_Page_MoveTo(page, P(left + r), P(bottom));
    HPDF_Page_LineTo(page, P(right - r), P(bottom));
    HPDF_Page_CurveTo(page, P(right - r + k), P(bottom), P(right), P(bottom + r - k), P(right), P(bottom + r));
    HPDF_Page_LineTo(page, P(right), P(top - r));
    HPDF_Page_CurveTo(page, P(right), P(top - r + k), P(right - r + k), P(top), P(right - r), P(top));
    HPDF_Page_LineTo(page, P(left + r), P(top));
    HPDF_Page_CurveTo(page, P(left + r - k), P(top), P(left), P(top - r + k), P(left), P(top - r));
    HPDF_Page_LineTo(page, P(left), P(bottom + r));
    HPDF_Page_CurveTo(page, P(left), P(bottom + r - k), P(left + r - k), P(bottom), P(left + r), P(bottom));
    HPDF_Page_ClosePath(page);
    finish(page, paint);
}

void PdfWriter::circle(double cx, double cy, double radius)
{
    // Always filled, never stroked; a radius of 0 or less draws nothing.
    if (!m_page || radius <= 0)
        return;
    auto *page = HPDF_Page(m_page);
    applyFill(m_fill);
    HPDF_Page_Circle(page, HPDF_REAL(cx), HPDF_REAL(flip(cy)), HPDF_REAL(radius));
    HPDF_Page_Fill(page);
}

void PdfWriter::triangle(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!m_page)
        return;
    auto *page = HPDF_Page(m_page);
    applyFill(m_fill);
    // A hairline edge in the fill colour: triangles that share a side (a pie
    // slice is a fan of them) would otherwise show anti-aliasing seams.
    HPDF_Page_SetRGBStroke(page, HPDF_REAL(m_fill.r / 255.0), HPDF_REAL(m_fill.g / 255.0), HPDF_REAL(m_fill.b / 255.0));
    HPDF_Page_SetLineWidth(page, HPDF_REAL(0.6));
    HPDF_Page_SetLineJoin(page, HPDF_ROUND_JOIN);
    HPDF_Page_MoveTo(page, HPDF_REAL(x1), HPDF_REAL(flip(y1)));
    HPDF_Page_LineTo(page, HPDF_REAL(x2), HPDF_REAL(flip(y2)));
    HPDF_Page_LineTo(page, HPDF_REAL(x3), HPDF_REAL(flip(y3)));
    HPDF_Page_ClosePath(page);
    HPDF_Page_FillStroke(page);
    HPDF_Page_SetLineJoin(page, HPDF_MITER_JOIN);
}

void PdfWriter::polyline(const QList<QPointF> &points)
{
    if (!m_page || points.size() < 2)
        return;
    auto *page = HPDF_Page(m_page);
    applyStroke();
    // Round joins and caps apply only to this stroke. They are set back to miter joins and butt
    // ends afterwards, so later lines and rectangles keep square corners.
    HPDF_Page_SetLineJoin(page, HPDF_ROUND_JOIN);
    HPDF_Page_SetLineCap(page, HPDF_ROUND_END);
    HPDF_Page_MoveTo(page, HPDF_REAL(points.first().x()), HPDF_REAL(flip(points.first().y())));
    for (qsizetype i = 1; i < points.size(); ++i)
        HPDF_Page_LineTo(page, HPDF_REAL(points.at(i).x()), HPDF_REAL(flip(points.at(i).y())));
    HPDF_Page_Stroke(page);
    HPDF_Page_SetLineJoin(page, HPDF_MITER_JOIN);
    HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
}

QByteArray PdfWriter::save()
{
    if (!ok())
        return {};
    // libharu writes the document into its own memory stream; the size read below is used only to
    // reserve space.
    if (HPDF_SaveToStream(d->doc) != HPDF_OK || !ok())
        return {};
    const HPDF_UINT32 size = HPDF_GetStreamSize(d->doc);
    QByteArray out;
    out.reserve(qsizetype(size));
    // Rewinds the stream so that reading starts at the first byte.
    HPDF_ResetStream(d->doc);
    HPDF_BYTE buffer[16384];
    for (;;) {
        HPDF_UINT32 chunk = sizeof(buffer);
        const HPDF_STATUS status = HPDF_ReadFromStream(d->doc, buffer, &chunk);
        // Appended before the status check, because the read that reports HPDF_STREAM_EOF can also
        // return the last bytes.
        out.append(reinterpret_cast<const char *>(buffer), qsizetype(chunk));
        if (status == HPDF_STREAM_EOF)
            break;
        if (status != HPDF_OK)
            return {};
    }
    // Reading to the end of the stream is not a failure of the document.
    d->error = ErrorState{};
    return out;
}

} // namespace qy::pdf
