#pragma once
// A small PDF drawing surface over libharu for the value report: US Letter
// pages, the standard Helvetica faces (no embedded fonts), text, lines,
// rectangles, rounded rectangles, circles and triangles. Coordinates are the
// report's own: points from the top-left corner of the page, text drawn on
// its baseline at y. The flip to PDF's bottom-left origin happens here, once.
//
// Every string drawn or measured passes through encodeCp1252: the base-14
// Helvetica only knows the Windows-1252 characters, so anything else gets a
// visible replacement instead of a broken glyph.
//
// One writer is one document; it is not shared between threads, but several
// writers may work on different threads at once.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace qy::pdf {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

enum class Align { Left, Center, Right };
enum class Paint { Fill, Stroke, FillStroke };

inline constexpr double pageWidth = 612;
inline constexpr double pageHeight = 792;

// The text as Windows-1252 bytes for Helvetica: characters of that code page
// stay; arrows become "->", odd spaces a space, control characters (tab and
// line breaks included) a space; every other character, an emoji with its
// modifiers and joiners counted as one, becomes "?". Decomposed accents are
// composed first so "e" + combining acute still prints as "é".
QByteArray encodeCp1252(QStringView text);

// The report's text clean-up for lines that are cut to a width and for
// callout cards: arrows read " to ", dashes and curly quotes become their
// ASCII forms, anything else outside printable ASCII becomes a space, no
// spaces around slashes, exactly one around vertical bars, white space runs
// collapsed, trimmed.
QString sanitize(QStringView text);

class PdfWriter
{
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // False when the PDF library could not start a document (or any drawing
    // call failed since); error() says why.
    bool ok() const;
    QString error() const;

    void addPage();
    int pageCount() const { return int(m_pages.size()); }
    // Makes an earlier page the one drawn on (0-based).
    void selectPage(int index);

    void setFont(bool bold, double size);
    double fontSize() const { return m_size; }
    void setTextColor(Rgb c) { m_text = c; }
    void setFillColor(Rgb c) { m_fill = c; }
    void setDrawColor(Rgb c) { m_draw = c; }
    void setLineWidth(double w) { m_lineWidth = w; }

    // Width in points of the text in the current font and size, as drawn.
    double textWidth(QStringView text) const;
    // The text broken into lines no wider than width: line feeds start a new
    // line, lines break between words, and a word wider than the width is
    // broken between characters. An empty text is one empty line.
    QStringList splitToWidth(const QString &text, double width) const;
    // Sanitised; unchanged when it fits, else the longest prefix (trailing
    // spaces dropped) plus "..." that fits; "..." alone when nothing does.
    QString truncate(const QString &text, double width) const;

    void text(const QString &text, double x, double y, Align align = Align::Left);
    // Lines drawn lineHeight apart, the first baseline at y.
    void lines(const QStringList &lines, double x, double y, double lineHeight);
    void line(double x1, double y1, double x2, double y2);
    void rect(double x, double y, double w, double h, Paint paint);
    void roundedRect(double x, double y, double w, double h, double radius, Paint paint);
    void circle(double cx, double cy, double radius);
    void triangle(double x1, double y1, double x2, double y2, double x3, double y3);
    // A polyline through the points (x, y pairs), stroked.
    void polyline(const QList<QPointF> &points);

    // The finished document (compressed). Empty when the library failed;
    // error() then says why.
    QByteArray save();

private:
    struct Impl;
    void applyFill(Rgb c);
    void applyStroke();
    double flip(double y) const { return pageHeight - y; }
    std::array<double, 256> &widths(bool bold) const;

    Impl *d;
    std::vector<void *> m_pages;
    void *m_page = nullptr;
    bool m_bold = false;
    double m_size = 10;
    Rgb m_text, m_fill, m_draw;
    double m_lineWidth = 1;
};

} // namespace qy::pdf
