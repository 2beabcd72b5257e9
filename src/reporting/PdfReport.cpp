/*
 * Renders an ROI report as a paged PDF and exports it through the host's file-save service.
 * ReportPainter keeps a PdfWriter, the report and a vertical cursor y. Each section method draws
 * at y and moves it down, calling ensure() first so that a block which would cross kBottom starts
 * on a fresh page instead. draw() fixes the section order and stamps the footers last, because
 * "Page k of n" needs the final page count. renderValuePdf checks its inputs, runs the painter and
 * saves the bytes; exportValuePdf runs that render in the background, saves the file, counts the
 * export and logs an event.
 */
#include "reporting/PdfReport.h"

#include "common/JsText.h"
#include "host/Async.h"
#include "reporting/PdfWriter.h"
#include "reporting/ValueFormat.h"

#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qy {
namespace {

using pdf::Align;
using pdf::Paint;
using pdf::PdfWriter;
using pdf::Rgb;

// The report's palette.
constexpr Rgb ink{12, 25, 45};
constexpr Rgb navy{19, 35, 63};
constexpr Rgb slate{55, 70, 98};
constexpr Rgb steel{77, 95, 130};
constexpr Rgb muted{108, 124, 158};
constexpr Rgb lineColor{214, 221, 233};
constexpr Rgb lineSoft{230, 235, 244};
constexpr Rgb blue{111, 124, 255};
constexpr Rgb blueDark{78, 91, 222};
constexpr Rgb cyan{34, 211, 238};
constexpr Rgb cyanDark{20, 171, 194};
constexpr Rgb green{31, 209, 155};
constexpr Rgb greenDark{16, 151, 113};
constexpr Rgb amber{244, 196, 107};
constexpr Rgb red{255, 107, 107};
constexpr Rgb softBlue{243, 246, 255};
constexpr Rgb softCyan{239, 252, 255};
constexpr Rgb softGreen{239, 255, 248};
constexpr Rgb softRed{255, 242, 242};
constexpr Rgb softAmber{255, 249, 235};
constexpr Rgb softGray{247, 249, 252};
constexpr Rgb white{255, 255, 255};
// Cover-only colours: the right-hand panel, the small caps line and the light body text on the
// navy block.
constexpr Rgb coverPanel{29, 52, 90};
constexpr Rgb coverEyebrow{190, 201, 224};
constexpr Rgb coverBody{226, 234, 246};

// Horizontal margins: kContent is kRight - kLeft (570 - 42 = 528). Every table's column widths add
// up to exactly 528, and full-width boxes and text wrapping use this value.
constexpr double kLeft = 42;
constexpr double kRight = 570;
constexpr double kContent = 528;
constexpr double kTop = 42;
// Content must end at or above kBottom; the footer rule at 758 and footer text at 774 sit in the
// band below it, so body content never overlaps them.
constexpr double kBottom = pdf::pageHeight - 52; // 740

// Colours for a callout box: the background fill, the outline, and the vertical accent bar down
// its left side.
struct Tone
{
    Rgb fill, border, accent;
};
constexpr Tone toneBlue{softBlue, lineColor, blueDark};
constexpr Tone toneGreen{softGreen, {188, 235, 218}, greenDark};
constexpr Tone toneAmber{softAmber, {241, 223, 176}, {176, 123, 34}};

QString num(double x) { return value::numberText(x); }
// Rounds before formatting, so a QA average of 87.6 prints as "88%".
QString percent(double x) { return value::numberText(jsRound(x)) + QLatin1Char('%'); }
QString hours2(double h) { return value::fixed(h, 2) + QStringLiteral(" hrs"); }
QString signalCount(double n) { return value::countText(n, QStringLiteral("signal"), QStringLiteral("signals")); }

// Returns the trimmed text, not the original, or the fallback when only whitespace was given; the
// fallback itself is returned untrimmed.
QString orText(const QString &value, const QString &fallback)
{
    const QString t = jsTrim(value);
    return t.isEmpty() ? fallback : t;
}

// Per-table layout. maxLines caps the lines in each cell, with a trailing "..." when text is
// dropped. boldFirst sets the first column in bold for both measuring and drawing. minRowHeight is
// a floor; rows grow to fit their tallest cell.
struct TableOptions
{
    double headerHeight = 24;
    double minRowHeight = 25;
    double fontSize = 8.6;
    int maxLines = 3;
    bool boldFirst = true;
};

// One chart row. It holds the raw figures, plus 0-100 shares that chartRows() derives for bar
// lengths and line-chart heights.
struct ChartRowShares
{
    QString label;
    double hours = 0;
    double value = 0;
    double qa = 0;
    double riskTotal = 0;
    double hourShare = 0;
    double valueShare = 0;
    double qaShare = 0;
    double riskShare = 0;
};

// The document being drawn: the current page and y, and the texts that every
// page repeats.
class ReportPainter
{
public:
    // Works out the team and range texts once, because both the cover and every running header
    // reuse them. The team label falls back from the display name to the workspace id, then to the
    // team id, then to "Workspace". An empty sanitized range label becomes "Selected range".
    ReportPainter(PdfWriter &w, const RoiReport &r, const QString &reportId)
        : w(w), r(r), reportId(reportId)
    {
        teamLabel = value::reportLabel(r.metadata.teamDisplayName, QString());
        if (teamLabel.isEmpty())
            teamLabel = orText(r.metadata.workspaceId, orText(r.metadata.teamId, QStringLiteral("Workspace")));
        rangeText = pdf::sanitize(r.metadata.rangeLabel);
        if (rangeText.isEmpty())
            rangeText = QStringLiteral("Selected range");
    }

    // The first page is added here directly rather than through newPage(), so the cover page gets
    // no running header. Every later page gets one. footers() has to run last, after all pages
    // exist.
    void draw()
    {
        w.addPage();
        y = kTop;
        cover();
        recipientCard();
        keyFigures();
        usageLedger();
        executiveSummary();
        impactDashboard();
        leadershipViews();
        methodology();
        teamSummary();
        perAgent();
        department();
        notes();
        footers();
    }

private:
    // ---- page flow
    void ensure(double h)
    {
        // Only moves to a fresh page; it does not split the block. Example: with y = 700 and h =
        // 48, 748 > 740, so a new page starts and y becomes 42.
        if (y + h > kBottom)
            newPage();
    }
    void newPage()
    {
        // The header text at 24 and its rule at 32 both sit above kTop (42), so resetting y to
        // kTop puts content just under them.
        w.addPage();
        y = kTop;
        runningHeader();
    }

    void runningHeader()
    {
        w.setFont(true, 8.2);
        w.setTextColor(muted);
        // The title is capped at min(528 * 0.45, 245) = 237.6 pt. The right-aligned team/range
        // text gets whatever remains minus a 38 pt gap, but never less than 160 pt. Example: a 200
        // pt title leaves 528 - 200 - 38 = 290 pt.
        const QString left = w.truncate(QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT"), std::min(kContent * 0.45, 245.0));
        w.text(left, kLeft, 24);
        const double leftWidth = w.textWidth(left);
        w.setFont(false, 7.2);
        const QString right = orText(teamLabel, QStringLiteral("Team")) + QStringLiteral(" | ") + rangeText;
        w.text(w.truncate(right, std::max(160.0, kContent - leftWidth - 38)), kRight, 24, Align::Right);
        w.setDrawColor(lineSoft);
        w.setLineWidth(0.8);
        w.line(kLeft, 32, kRight, 32);
    }

    void footers()
    {
        // Goes back over every finished page with selectPage, so the total n is known when each
        // footer is written.
        const int n = w.pageCount();
        for (int k = 0; k < n; ++k) {
            w.selectPage(k);
            w.setDrawColor(lineSoft);
            w.setLineWidth(0.8);
            w.line(kLeft, 758, kRight, 758);
            w.setFont(false, 8.2);
            w.setTextColor(muted);
            w.text(QStringLiteral("Quillary"), kLeft, 774);
            // 306 is the middle of the content width (42 + 528 / 2), so the report id is centred
            // between the left and right footer texts.
            w.text(QStringLiteral("Report ID ") + reportId, 306, 774, Align::Center);
            w.text(QStringLiteral("Page %1 of %2").arg(k + 1).arg(n), kRight, 774, Align::Right);
        }
    }

    // ---- drawing elements
    // keep: the room the section's first block reserves, so a heading never
    // ends a page without anything under it.
    void sectionHeading(const QString &title, const QString &subtitle, double keep)
    {
        // 48 is roughly the heading's own height. With a one-line subtitle it advances 17 + 14 +
        // 12 + 6 = 49; with no subtitle it advances 17 + 14 + 4 = 35. A longer subtitle can run
        // past what was reserved.
        ensure(48 + keep);
        w.setDrawColor(lineSoft);
        w.setLineWidth(0.8);
        w.line(kLeft, y, kRight, y);
        y += 17;
        w.setFont(true, 15);
        w.setTextColor(ink);
        w.text(title, kLeft, y);
        y += 14;
        if (subtitle.isEmpty()) {
            y += 4;
            return;
        }
        w.setFont(false, 9.8);
        w.setTextColor(steel);
        // Wraps with the 9.8 pt font just set, because splitToWidth measures using the current
        // font. Lines are 12 pt apart.
        const QStringList lines = w.splitToWidth(subtitle, kContent);
        w.lines(lines, kLeft, y, 12);
        y += double(lines.size()) * 12 + 6;
    }

    // Lines are size + 3.5 apart, so 10.5 pt text sits on a 14 pt pitch. The whole paragraph is
    // wrapped before ensure() so it moves to the next page as one piece. Example: 3 lines reserve
    // 3 * 14 + 10 + 4 = 56 pt.
    void paragraph(const QString &text, double size = 10.5, Rgb color = ink, double gap = 10)
    {
        const double lineHeight = size + 3.5;
        w.setFont(false, size);
        w.setTextColor(color);
        const QStringList lines = w.splitToWidth(text, kContent);
        ensure(double(lines.size()) * lineHeight + gap + 4);
        w.lines(lines, kLeft, y, lineHeight);
        y += double(lines.size()) * lineHeight + gap;
    }

    // Rounded tag of fixed 24 pt height. The text is cut to 156 pt and the tag is text width + 20,
    // capped at 176 (156 + 20), giving 10 pt of padding on each side.
    void pill(double x, double top, const QString &text, Rgb fill)
    {
        w.setFont(true, 8.8);
        const QString shown = w.truncate(text, 156);
        const double width = std::min(176.0, w.textWidth(shown) + 20);
        w.setFillColor(fill);
        w.roundedRect(x, top, width, 24, 12, Paint::Fill);
        w.setTextColor(white);
        w.text(shown, x + 10, top + 15.7);
    }

    // Box height is 25 + titleLines * 12 + 8 + bodyLines * 12.8 + 16. Example: one title line and
    // three body lines give 25 + 12 + 8 + 38.4 + 16 = 99.4; ensure() reserves 111.4 including the
    // 12 pt gap after. Text starts at 66 (kLeft + 24), right of the accent bar at kLeft + 12.
    void callout(const QString &title, const QString &body, const Tone &tone)
    {
        const double wrap = kContent - 62;
        w.setFont(true, 10);
        // Each font is set before its split, because wrapping measures with the current font. Both
        // fonts are set again before drawing for the same reason.
        const QStringList titleLines = w.splitToWidth(pdf::sanitize(title), wrap);
        w.setFont(false, 8.9);
        const QStringList bodyLines = w.splitToWidth(pdf::sanitize(body), wrap);
        const double height = 25 + double(titleLines.size()) * 12 + 8 + double(bodyLines.size()) * 12.8 + 16;
        ensure(height + 12);
        w.setFillColor(tone.fill);
        w.setDrawColor(tone.border);
        w.setLineWidth(0.8);
        w.roundedRect(kLeft, y, kContent, height, 12, Paint::FillStroke);
        w.setFillColor(tone.accent);
        w.roundedRect(kLeft + 12, y + 12, 5, height - 24, 2, Paint::Fill);
        w.setFont(true, 10);
        w.setTextColor(ink);
        w.lines(titleLines, 66, y + 20, 12);
        const double bodyY = y + 20 + double(titleLines.size()) * 12 + 8;
        w.setFont(false, 8.9);
        w.setTextColor(slate);
        w.lines(bodyLines, 66, bodyY, 12.8);
        y += height + 12;
    }

    // A headline card: a small caption (label), the large figure (value), a short grey explanation
    // (hint) and the colour of its left bar (accent).
    struct Figure
    {
        QString label, value, hint;
        Rgb accent;
    };

    // Lays cards out three per row, each (528 - 28) / 3 ≈ 166.7 pt wide with 14 pt gaps. Each row
    // is an 82 pt card plus 14 pt spacing, so y moves 96 per row and ensure(96) runs before each
    // row. Six figures make two rows.
    void figureCards(const QList<Figure> &figures)
    {
        const double cardWidth = (kContent - 28) / 3;
        for (qsizetype start = 0; start < figures.size(); start += 3) {
            ensure(96);
            for (qsizetype i = start; i < std::min(start + 3, figures.size()); ++i) {
                const Figure &f = figures.at(i);
                const double x = kLeft + double(i - start) * (cardWidth + 14);
                w.setFillColor(white);
                w.setDrawColor(lineColor);
                w.setLineWidth(0.8);
                w.roundedRect(x, y, cardWidth, 82, 12, Paint::FillStroke);
                w.setFillColor(f.accent);
                w.roundedRect(x + 12, y + 14, 4, 42, 2, Paint::Fill);
                w.setFont(true, 8.7);
                w.setTextColor(steel);
                w.text(fitOrCut(f.label, cardWidth - 36), x + 24, y + 21);
                // A large figure is set smaller rather than cut: a money
                // amount must never lose digits.
                double size = 20;
                w.setFont(true, size);
                // Drops one point at a time. At 11 pt it stops shrinking and draws the value at
                // that size, whatever its width.
                while (size > 11 && w.textWidth(f.value) > cardWidth - 36) {
                    size -= 1;
                    w.setFont(true, size);
                }
                w.setTextColor(ink);
                w.text(f.value, x + 24, y + 48);
                w.setFont(false, 8.4);
                w.setTextColor(muted);
                // The hint is wrapped to the card's inner width and kept to two lines at a 10 pt
                // pitch.
                w.lines(cutLines(w.splitToWidth(f.hint, cardWidth - 36), 2, cardWidth - 36), x + 24, y + 64, 10);
            }
            y += 96;
        }
    }

    // The text as it stands when it fits; else cut to the width (a long
    // label must not run into the figures beside it).
    QString fitOrCut(const QString &text, double width) const
    {
        // Measures with whatever font is current, so the caller must set the font it will draw
        // with before calling this.
        return w.textWidth(text) <= width ? text : w.truncate(text, width);
    }

    // At most max lines; when lines were dropped the last kept one ends in
    // "..." so the cut shows.
    QStringList cutLines(QStringList lines, int max, double width) const
    {
        // Example: lines [a, b, c, d] with max 2. rest is "b c d", the kept lines are [a, b], and
        // the second becomes "b c d ..." cut to the width. Measuring again uses the current font.
        if (lines.size() <= max)
            return lines;
        const QString rest = QStringList(lines.mid(max - 1)).join(QLatin1Char(' '));
        lines = lines.mid(0, max);
        lines[max - 1] = w.truncate(rest + QStringLiteral(" ..."), width);
        return lines;
    }

    // The band's width is the sum of the column widths rather than kContent. Labels are placed 7
    // pt into each column at a fixed 8.6 pt bold and are neither wrapped nor cut. y then moves
    // past the band plus a 4 pt gap.
    void tableHeader(const QStringList &headers, const QList<double> &widths, const TableOptions &o)
    {
        double total = 0;
        for (double cw : widths)
            total += cw;
        w.setFillColor(softGray);
        w.setDrawColor(lineColor);
        w.setLineWidth(0.8);
        w.roundedRect(kLeft, y, total, o.headerHeight, 7, Paint::FillStroke);
        w.setFont(true, 8.6);
        w.setTextColor(steel);
        double x = kLeft;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            w.text(headers.at(i), x + 7, y + 15.5);
            x += widths.at(i);
        }
        y += o.headerHeight + 4;
    }

    void table(const QStringList &headers, const QList<QStringList> &rows, const QList<double> &widths,
               const TableOptions &o)
    {
        // Reserves the header plus one minimum row, so a header never ends a page alone. Each
        // section passes this same amount as its heading keep; for example 24 + 25 + 8 = 57.
        ensure(o.headerHeight + o.minRowHeight + 8);
        tableHeader(headers, widths, o);
        // Body line pitch is fontSize + 3; the default 8.6 pt gives 11.6.
        const double lineHeight = o.fontSize + 3;
        for (qsizetype ri = 0; ri < rows.size(); ++ri) {
            const QStringList &row = rows.at(ri);
            QList<QStringList> cells;
            // Starts at 1 so a row whose cells are all empty still gets one line of height.
            qsizetype most = 1;
            for (qsizetype ci = 0; ci < widths.size(); ++ci) {
                // The font is set per column before wrapping, because a bold first column measures
                // wider than the rest.
                w.setFont(o.boldFirst && ci == 0, o.fontSize);
                const double width = widths.at(ci) - 12;
                // row.value(ci) yields an empty string for a missing cell, so a row shorter than
                // the column list still draws every column.
                QStringList lines = cutLines(w.splitToWidth(row.value(ci), width), o.maxLines, width);
                most = std::max(most, lines.size());
                cells.append(lines);
            }
            // Example: at 8.6 pt, a cell that wraps to 3 lines needs 3 * 11.6 + 9 = 43.8 pt, which
            // beats the 25 pt floor. Rows are never split across pages.
            const double rowHeight = std::max(o.minRowHeight, double(most) * lineHeight + 9);
            // Checked here rather than through ensure(), so the header can be drawn again at the
            // top of the new page before the row that did not fit.
            if (y + rowHeight > kBottom) {
                newPage();
                tableHeader(headers, widths, o);
            }
            double x = kLeft;
            for (qsizetype ci = 0; ci < widths.size(); ++ci) {
                // Stripes alternate by row index, starting with white for the first row.
                w.setFillColor(ri % 2 == 0 ? white : softGray);
                w.setDrawColor(lineSoft);
                w.setLineWidth(0.8);
                w.rect(x, y, widths.at(ci), rowHeight, Paint::FillStroke);
                w.setFont(o.boldFirst && ci == 0, o.fontSize);
                w.setTextColor(ink);
                w.lines(cells.at(ci), x + 7, y + 14, lineHeight);
                x += widths.at(ci);
            }
            y += rowHeight;
        }
        y += 12;
    }

    // ---- the document
    void cover()
    {
        // Drawn at fixed positions from kTop and independent of y. The 170 pt panel at the right
        // edge overlaps the end of the 528 pt navy block, and both are 166 pt tall.
        w.setFillColor(navy);
        w.roundedRect(kLeft, kTop, kContent, 166, 18, Paint::Fill);
        w.setFillColor(coverPanel);
        w.roundedRect(kRight - 170, kTop, 170, 166, 18, Paint::Fill);

        w.setFont(true, 8.6);
        w.setTextColor(coverEyebrow);
        w.text(QStringLiteral("QUILLARY EXECUTIVE OPERATIONS"), 62, 66);

        w.setFont(true, 23);
        w.setTextColor(white);
        const QStringList title = cutLines(w.splitToWidth(QStringLiteral("Operational Value Report"), 290), 2, 290);
        w.lines(title, 62, 97, 24);

        // One 24 pt title line gives 97 + 24 + 2 = 123. The five detail lines then start 21 pt
        // lower, 12.5 apart, so the last baseline is at 123 + 21 + 50 = 194, inside the block's
        // bottom at 208.
        const double subtitleY = 97 + double(title.size()) * 24 + 2;
        w.setFont(false, 10.2);
        w.setTextColor(coverBody);
        w.text(w.truncate(QStringLiteral("Wrap documentation, QA visibility, and capacity impact"), 290), 62, subtitleY);

        // When a recipient is set, its parts are joined with " | "; otherwise the line reads
        // "Leadership review".
        const RoiRecipient rec = reportRecipient(r);
        const QStringList lines{
            QStringLiteral("Workspace / Team: ") + teamLabel,
            QStringLiteral("Department: ")
                + orText(r.metadata.departmentTitle, QStringLiteral("Customer Support / Tech Support")),
            QStringLiteral("Reporting Period: ") + rangeText,
            QStringLiteral("Prepared For: ")
                + (rec.isSet() ? rec.joined(QStringLiteral(" | ")) : QStringLiteral("Leadership review")),
            QStringLiteral("Generated: ") + r.metadata.generatedAt + QStringLiteral(" | Report ID: ") + reportId,
        };
        w.setFont(false, 9);
        for (qsizetype i = 0; i < lines.size(); ++i)
            w.text(w.truncate(lines.at(i), 290), 62, subtitleY + 21 + double(i) * 12.5);

        // x = 420 falls inside the right panel, which starts at 570 - 170 = 400.
        pill(420, 66, QStringLiteral("Config v") + orText(r.metadata.configVersion, QStringLiteral("1.0")), green);
        w.setFont(false, 8);
        w.setTextColor(coverBody);
        w.text(QStringLiteral("Prepared for leadership review"), 505, 164, Align::Center);
        // Jumps past the 166 pt cover block (ending at 208) with a 28 pt gap. The cover does not
        // advance y while drawing.
        y = 236;
    }

    // Skipped entirely, leaving y unchanged, when the report has no recipient. The card is 76 pt
    // tall and y moves 90, which includes the gap after it.
    void recipientCard()
    {
        const RoiRecipient rec = reportRecipient(r);
        if (!rec.isSet())
            return;
        ensure(88);
        w.setFillColor(softBlue);
        w.setDrawColor(lineColor);
        w.setLineWidth(0.8);
        w.roundedRect(kLeft, y, kContent, 76, 12, Paint::FillStroke);
        w.setFillColor(blueDark);
        w.roundedRect(kLeft + 8, y + 14, 4, 48, 2, Paint::Fill);
        w.setFont(true, 8.8);
        w.setTextColor(steel);
        w.text(QStringLiteral("PREPARED FOR"), 62, y + 18);
        w.setFont(true, 15);
        w.setTextColor(ink);
        w.text(w.truncate(orText(rec.name, QStringLiteral("Leadership review")), 488), 62, y + 40);
        w.setFont(false, 10);
        w.setTextColor(slate);
        w.text(w.truncate(orText(rec.title, QStringLiteral("Operational value recipient")), 488), 62, y + 58);
        y += 90;
    }

    // Six cards, so figureCards() lays out two rows. The last card's hint shows the annual value
    // only when the assumptions enable the annual projection.
    void keyFigures()
    {
        const RoiTeamSummary &t = r.teamSummary;
        figureCards({
            {QStringLiteral("Active Seats / Devices"), num(t.activeAgents),
             QStringLiteral("Seats or devices represented in the report"), blue},
            {QStringLiteral("Documented Wraps"), num(t.totalWraps), QStringLiteral("Completed wrap activity counted"),
             cyan},
            {QStringLiteral("Recovered Hours"), hours2(t.totalTimeSavedHours),
             QStringLiteral("Capacity recovered from faster documentation"), green},
            {QStringLiteral("Productivity Value"), value::currency(t.teamLaborValueSaved),
             QStringLiteral("Labor-value estimate from selected assumptions"), blueDark},
            {QStringLiteral("Average QA Score"), percent(t.avgQaScore), QStringLiteral("Quality average across QA activity"),
             greenDark},
            {QStringLiteral("Monthly Projection"), value::currency(t.monthlyProductivityValue),
             r.assumptions.includeAnnualProjection
                 ? QStringLiteral("Annual view: ") + value::currency(t.annualProductivityValue)
                 : QStringLiteral("Annual projection disabled"),
             amber},
        });
    }

    void usageLedger()
    {
        sectionHeading(QStringLiteral("Count-Only Usage Ledger"),
                       QStringLiteral("Privacy-first wrap volume tracking for day/week/month/year ROI proof."), 57);
        const RoiUsageLedger &l = r.usageLedger;
        // A ledger value of zero or less falls back: the range total to the team's total wraps,
        // and the wrap speed to the configured measured wrap time.
        const double range = l.rangeWraps > 0 ? l.rangeWraps : r.teamSummary.totalWraps;
        const double speed = l.avgWrapDurationSec > 0 ? l.avgWrapDurationSec : r.assumptions.measuredWrapSec;
        TableOptions o;
        o.minRowHeight = 25;
        o.maxLines = 2;
        o.boldFirst = false;
        // Two metric/value pairs per row. The widths 132 + 110 + 132 + 154 fill the 528 pt content
        // width.
        table({QStringLiteral("Metric"), QStringLiteral("Value"), QStringLiteral("Metric"), QStringLiteral("Value")},
              {{QStringLiteral("Today wraps"), num(l.todayWraps), QStringLiteral("This week"), num(l.weekWraps)},
               {QStringLiteral("This month"), num(l.monthWraps), QStringLiteral("This year"), num(l.yearWraps)},
               {QStringLiteral("Selected range"), num(range), QStringLiteral("Avg wrap speed"),
                value::fixed(speed, 1) + QStringLiteral(" sec")},
               {QStringLiteral("Privacy mode"), QStringLiteral("Count only"), QStringLiteral("Stored content"),
                QStringLiteral("No transcripts or notes")}},
              {132, 110, 132, 154}, o);
    }

    void executiveSummary()
    {
        sectionHeading(QStringLiteral("Executive Summary"),
                       QStringLiteral("A concise leadership readout, written for operational review rather than raw "
                                      "system output."), 26);
        const RoiTeamSummary &t = r.teamSummary;
        QStringList bullets;
        // The report's own insight lines are used only when there are both wraps and agent rows.
        // If the report gives none, three lines are built from the team totals. Without activity,
        // two fixed explanatory lines are shown instead.
        if (t.totalWraps > 0 && !r.agentRows.isEmpty()) {
            bullets = r.insightLines;
            if (bullets.isEmpty())
                bullets = {QStringLiteral("Recovered %1 from faster documentation in the selected range.")
                               .arg(value::durationHours(t.totalTimeSavedHours)),
                           QStringLiteral("Estimated productivity value measured at %1 based on the visible assumptions.")
                               .arg(value::currency(t.teamLaborValueSaved)),
                           QStringLiteral("Average QA health measured at %1, giving managers a quality signal "
                                          "alongside speed.")
                               .arg(percent(t.avgQaScore))};
        } else {
            bullets = {QStringLiteral("This reporting range already contains QA activity and governance visibility. As "
                                      "completed wrap volume grows, the productivity and labor-value sections will "
                                      "populate automatically."),
                       QStringLiteral("The report is structured for enterprise review: executive KPIs, visual "
                                      "analytics, transparent assumptions, team summary, device-level detail, and "
                                      "operational notes.")};
        }
        // At most the first four bullets are drawn, each as its own paragraph with an 8 pt gap.
        for (const QString &b : bullets.mid(0, 4))
            paragraph(QStringLiteral("• ") + b, 10.6, ink, 8);
    }

    // Uses the report's chart rows, keeping no more than valuepdf::maxChartRows, or a single row
    // made from the team summary when there are none. Hours, value and risk become percentages of
    // the largest value among the rows, rounded and capped at 100. Example: hours of 4 and 10 give
    // shares of 40 and 100. QA is already a percentage, so it is only clamped to 0-100.
    QList<ChartRowShares> chartRows() const
    {
        QList<ChartRowShares> rows;
        if (!r.chartRows.isEmpty()) {
            for (const RoiChartRow &c : r.chartRows) {
                ChartRowShares s;
                s.label = value::reportLabel(c.label);
                s.hours = c.timeSavedHours;
                s.value = c.laborValueSaved;
                s.qa = c.avgQaScore;
                s.riskTotal = c.riskFlags + c.complianceFlags;
                rows.append(s);
                // Checked after the append, so exactly maxChartRows rows are kept once the cap is
                // reached.
                if (rows.size() == valuepdf::maxChartRows)
                    break;
            }
        } else {
            const RoiTeamSummary &t = r.teamSummary;
            ChartRowShares s;
            s.label = value::reportLabel(r.metadata.teamDisplayName);
            s.hours = t.totalTimeSavedHours;
            s.value = t.teamLaborValueSaved;
            s.qa = t.avgQaScore;
            s.riskTotal = t.totalRiskFlags + t.totalComplianceFlags;
            rows.append(s);
        }
        // The maxima start at 1, so all-zero or negative data never divides by zero; with all risk
        // totals at 0 every risk share is 0.
        double maxHours = 1, maxValue = 1, maxRisk = 1;
        for (const ChartRowShares &s : rows) {
            maxHours = std::max(maxHours, s.hours);
            maxValue = std::max(maxValue, s.value);
            maxRisk = std::max(maxRisk, s.riskTotal);
        }
        auto share = [](double part, double whole) { return std::min(100.0, jsRound(part / whole * 100)); };
        for (ChartRowShares &s : rows) {
            // Negative inputs are clamped to 0 before sharing, so no share is ever negative.
            s.hourShare = share(std::max(0.0, s.hours), maxHours);
            s.valueShare = share(std::max(0.0, s.value), maxValue);
            s.qaShare = std::clamp(s.qa, 0.0, 100.0);
            s.riskShare = share(std::max(0.0, s.riskTotal), maxRisk);
        }
        return rows;
    }

    void impactDashboard()
    {
        sectionHeading(QStringLiteral("Executive Impact Dashboard"),
                       QStringLiteral("A visual readout of capacity recovery, labor value, quality health, and risk "
                                      "visibility."), 28 + 110);
        // Room for the legend line. The heading's keep of 28 + 110 already covered the legend and
        // one row card.
        ensure(28);
        struct Legend
        {
            QString label;
            Rgb color;
        };
        const Legend legend[] = {{QStringLiteral("Recovered Time"), cyan},
                                 {QStringLiteral("Labor Value"), blue},
                                 {QStringLiteral("QA Health"), green},
                                 {QStringLiteral("Risk Visibility"), red}};
        double x = kLeft;
        w.setFont(false, 8.8);
        for (const Legend &item : legend) {
            w.setFillColor(item.color);
            w.roundedRect(x, y, 10, 10, 3, Paint::Fill);
            w.setTextColor(steel);
            w.text(item.label, x + 14, y + 8.5);
            // Each legend item moves x by its label's width plus 42 pt, leaving room for the next
            // 10 pt swatch and the gap before it.
            x += w.textWidth(item.label) + 42;
        }
        y += 24;

        for (const ChartRowShares &row : chartRows()) {
            ensure(110);
            w.setFillColor(white);
            w.setDrawColor(lineColor);
            w.setLineWidth(0.8);
            // Each row card is 98 pt tall and y moves 110 per card, so ensure(110) keeps a card
            // whole on one page.
            w.roundedRect(kLeft, y, kContent, 98, 12, Paint::FillStroke);
            const QString summary = QStringLiteral("%1  |  %2  |  QA %3  |  %4 risk/comp")
                                        .arg(hours2(row.hours), value::currency(row.value), percent(row.qa),
                                             num(row.riskTotal));
            w.setFont(false, 8.8);
            const double summaryWidth = w.textWidth(summary);
            w.setTextColor(steel);
            w.text(summary, 556, y + 19, Align::Right);
            w.setFont(true, 10.5);
            w.setTextColor(ink);
            // The summary is right-aligned at 556 (kRight - 14). The label, starting at 56, gets
            // the space left of it less a 12 pt gap, but at least 60 pt. Example: a 300 pt summary
            // leaves 556 - 300 - 12 - 56 = 188 pt.
            w.text(fitOrCut(row.label, std::max(60.0, 556 - summaryWidth - 12 - 56)), 56, y + 19);

            struct Bar
            {
                QString name, value;
                double share;
                Rgb full, soft;
            };
            const Bar bars[] = {
                {QStringLiteral("Time saved"), hours2(row.hours), row.hourShare, cyan, softCyan},
                {QStringLiteral("Labor value"), value::currency(row.value), row.valueShare, blue, softBlue},
                {QStringLiteral("QA health"), percent(row.qa), row.qaShare, green, softGreen},
                {QStringLiteral("Risk visibility"), signalCount(row.riskTotal), row.riskShare, red, softRed},
            };
            for (int i = 0; i < 4; ++i) {
                const Bar &b = bars[i];
                // The four bars are spaced 14 pt apart, starting 36 pt below the card's top.
                const double barY = y + 36 + i * 14;
                w.setFont(true, 8.6);
                w.setTextColor(slate);
                w.text(b.name, 58, barY + 8);
                w.setFillColor(b.soft);
                w.roundedRect(174, barY, 326, 8, 4, Paint::Fill);
                w.setFillColor(b.full);
                // The track runs 326 pt from x = 174 to 500, and the fill is share / 100 * 326
                // with an 8 pt minimum, so a zero share still shows a stub. Example: a share of 40
                // fills 130.4 pt.
                w.roundedRect(174, barY, std::max(8.0, b.share / 100 * 326), 8, 4, Paint::Fill);
                w.setFont(true, 8.4);
                w.setTextColor(ink);
                w.text(b.value, 552, barY + 8, Align::Right);
            }
            y += 110;
        }
    }

    // Both views show only the first chart row, so when several rows exist the others appear only
    // in the dashboard above. The two cards are each (528 - 14) / 2 = 257 pt wide and 178 pt tall;
    // y then moves 192.
    void leadershipViews()
    {
        sectionHeading(QStringLiteral("Leadership View Options"),
                       QStringLiteral("A line view and pie view are included so executives can read the same data in "
                                      "the style they prefer."), 200);
        const QList<ChartRowShares> rows = chartRows();
        const ChartRowShares row = rows.isEmpty() ? ChartRowShares() : rows.first();
        ensure(200);
        const double cardWidth = (kContent - 14) / 2;
        const double cardHeight = 178;
        const QString labels[] = {QStringLiteral("Time"), QStringLiteral("Value"), QStringLiteral("QA"),
                                  QStringLiteral("Risk")};
        const QString values[] = {hours2(row.hours), value::currency(row.value), percent(row.qa),
                                  signalCount(row.riskTotal)};
        const Rgb colors[] = {cyan, blue, green, red};

        auto card = [&](double x, const QString &title, const QString &subtitle) {
            w.setFillColor(white);
            w.setDrawColor(lineColor);
            w.setLineWidth(0.8);
            w.roundedRect(x, y, cardWidth, cardHeight, 12, Paint::FillStroke);
            w.setFont(true, 11);
            w.setTextColor(ink);
            w.text(title, x + 14, y + 18);
            w.setFont(false, 8.6);
            w.setTextColor(steel);
            w.text(w.truncate(subtitle, cardWidth - 28), x + 14, y + 33);
        };

        // Line view.
        {
            const double x = kLeft;
            card(x, QStringLiteral("Line Graph View"), QStringLiteral("Trend-style view across the four executive metrics."));
            // Inside the card: ah = 178 - 52 = 126, so plotH = 126 - 70 = 56. With aw = 233, plotW
            // = 233 - 54 = 179.
            const double ax = x + 12, ay = y + 45, aw = cardWidth - 24, ah = cardHeight - 52;
            const double plotX = ax + 28, plotTop = ay + 30, plotW = aw - 54, plotH = ah - 70;
            w.setDrawColor(lineSoft);
            w.setLineWidth(0.8);
            for (int i = 0; i < 5; ++i) {
                // Five gridlines mark 0, 25, 50, 75 and 100 percent.
                const double gy = plotTop + i * plotH / 4;
                w.line(plotX, gy, plotX + plotW, gy);
            }
            const double shares[] = {row.hourShare, row.valueShare, row.qaShare, row.riskShare};
            QList<QPointF> points;
            for (int i = 0; i < 4; ++i)
                points.append(QPointF(plotX + i * plotW / 3, plotTop + plotH - std::clamp(shares[i], 0.0, 100.0) / 100 * plotH));
            w.setDrawColor(cyanDark);
            w.setLineWidth(2.2);
            w.polyline(points);
            for (int i = 0; i < 4; ++i) {
                w.setFillColor(colors[i]);
                w.circle(points[i].x(), points[i].y(), 4.5);
                w.setFont(true, 8.4);
                w.setTextColor(slate);
                // Each metric's label and value sit centred under its point, near the bottom of
                // the card.
                w.text(labels[i], points[i].x(), ay + ah - 18, Align::Center);
                w.setFont(false, 7.5);
                w.setTextColor(muted);
                w.text(values[i], points[i].x(), ay + ah - 7, Align::Center);
            }
        }
        // Pie view.
        {
            const double x = kLeft + cardWidth + 14;
            card(x, QStringLiteral("Pie Chart View"), QStringLiteral("Share-style view of the same executive signals."));
            const double ax = x + 12, ay = y + 45, aw = cardWidth - 24, ah = cardHeight - 52;
            const double cx = ax + 66, cy = ay + ah / 2 + 8, radius = 44;
            const double raw[] = {row.hours, row.value, row.qa, row.riskTotal};
            double sum = 0;
            double slices[4];
            for (int i = 0; i < 4; ++i) {
                // Non-finite values count as 0, and every slice is at least 0.1, so the sum is
                // always positive and every metric gets at least a sliver. The slices use the raw
                // figures (hours, currency, percent and count) as they are, not the normalized
                // shares.
                slices[i] = std::max(0.1, std::isfinite(raw[i]) ? raw[i] : 0.0);
                sum += slices[i];
            }
            // Starting at -90 degrees with y growing downward puts the first slice at the top, and
            // increasing angles run clockwise on the page.
            double angle = -90;
            for (int i = 0; i < 4; ++i) {
                const double degrees = slices[i] / sum * 360;
                // Each slice is filled as a fan of triangles, about one per 12 degrees and at
                // least 4. Example: a 180 degree slice uses 15 triangles.
                const int steps = std::max(4, int(std::ceil(degrees / 12)));
                w.setFillColor(colors[i]);
                for (int s = 0; s < steps; ++s) {
                    const double a0 = (angle + degrees * s / steps) * std::numbers::pi / 180;
                    const double a1 = (angle + degrees * (s + 1) / steps) * std::numbers::pi / 180;
                    w.triangle(cx, cy, cx + radius * std::cos(a0), cy + radius * std::sin(a0),
                               cx + radius * std::cos(a1), cy + radius * std::sin(a1));
                }
                angle += degrees;
            }
            w.setFillColor(white);
            // A white disc over the centre turns the pie into a ring with room for the "ROI" text.
            w.circle(cx, cy, 19);
            w.setFont(true, 9);
            w.setTextColor(ink);
            w.text(QStringLiteral("ROI"), cx, cy + 3.2, Align::Center);
            for (int i = 0; i < 4; ++i) {
                // Legend rows are 20 pt apart, to the right of the pie, with the values
                // right-aligned near the card's inner edge.
                const double rowY = ay + 28 + i * 20;
                w.setFillColor(colors[i]);
                w.rect(x + 130, rowY - 8.5, 10, 10, Paint::Fill);
                w.setFont(true, 8.6);
                w.setTextColor(ink);
                w.text(labels[i], x + 146, rowY);
                w.setFont(false, 8.2);
                w.setTextColor(steel);
                w.text(values[i], ax + aw - 12, rowY, Align::Right);
            }
        }
        y += 192;
        callout(QStringLiteral("Chart reading note"),
                QStringLiteral("Time and labor value are normalized for visual comparison, while QA is shown as a "
                               "direct percentage. Risk visibility is a manager signal count used for coaching and "
                               "operational follow-through."),
                toneBlue);
    }

    void methodology()
    {
        sectionHeading(QStringLiteral("Methodology and Assumptions"),
                       QStringLiteral("A transparent calculation model keeps the report useful for operations, "
                                      "finance, and manager review."), 60);
        const RoiAssumptions &a = r.assumptions;
        TableOptions inputs;
        inputs.minRowHeight = 28;
        inputs.maxLines = 2;
        // Columns of 158 + 112 + 258 = 528. Taller 28 pt minimum rows leave room for two-line
        // explanations.
        table({QStringLiteral("Input"), QStringLiteral("Current Setting"), QStringLiteral("How it is used")},
              {{QStringLiteral("Manual wrap baseline"), num(a.baselineSec) + QStringLiteral(" sec"),
                QStringLiteral("The expected manual documentation time without Quillary.")},
               {QStringLiteral("Average Quillary wrap time"), num(a.measuredWrapSec) + QStringLiteral(" sec"),
                QStringLiteral("The measured or configured wrap completion benchmark.")},
               {QStringLiteral("Average hourly wage"), value::currency(a.hourlyWage),
                QStringLiteral("Labor-value conversion for recovered capacity.")},
               {QStringLiteral("Labor multiplier"), value::fixed(a.laborMultiplier, 2),
                QStringLiteral("Optional overhead multiplier for loaded labor planning.")},
               {QStringLiteral("Workdays per month"), value::fixed(a.workdaysPerMonth, 1),
                QStringLiteral("Used for month and annual planning projections.")}},
              {158, 112, 258}, inputs);

        // Each formula row shows the report's text, or the standard definition for that formula
        // when the report's text is blank.
        const RoiFormulas standard = RoiFormulas::standard();
        const RoiFormulas &f = r.formulas;
        TableOptions formulas;
        formulas.minRowHeight = 25;
        formulas.maxLines = 2;
        table({QStringLiteral("Formula"), QStringLiteral("Definition")},
              {{QStringLiteral("Time Saved Per Wrap"), orText(f.timeSavedPerWrap, standard.timeSavedPerWrap)},
               {QStringLiteral("Total Time Saved"), orText(f.totalTimeSaved, standard.totalTimeSaved)},
               {QStringLiteral("Labor Value Saved"), orText(f.laborValueSaved, standard.laborValueSaved)},
               {QStringLiteral("Monthly Productivity Value"),
                orText(f.monthlyProductivityValue, standard.monthlyProductivityValue)},
               {QStringLiteral("Annual Productivity Value"),
                orText(f.annualProductivityValue, standard.annualProductivityValue)}},
              {170, 358}, formulas);
    }

    void teamSummary()
    {
        sectionHeading(QStringLiteral("Team Summary"),
                       QStringLiteral("Team-level value, QA visibility, and governance signals consolidated for "
                                      "manager review."), 57);
        const RoiTeamSummary &t = r.teamSummary;
        TableOptions o;
        o.minRowHeight = 25;
        o.maxLines = 2;
        o.boldFirst = false;
        // Same four-column metric/value layout as the usage ledger, with widths 144 + 96 + 150 +
        // 138 = 528.
        table({QStringLiteral("Metric"), QStringLiteral("Value"), QStringLiteral("Metric"), QStringLiteral("Value")},
              {{QStringLiteral("Total QA Audits"), num(t.totalQaAudits), QStringLiteral("Average QA Score"),
                percent(t.avgQaScore)},
               {QStringLiteral("Total Risk Flags"), num(t.totalRiskFlags), QStringLiteral("Total Compliance Flags"),
                num(t.totalComplianceFlags)},
               {QStringLiteral("Enterprise Signals"), num(t.totalEnterpriseSignals), QStringLiteral("Missing Steps"),
                num(t.totalMissingSteps)},
               {QStringLiteral("Recovered Hours"), hours2(t.totalTimeSavedHours), QStringLiteral("Productivity Value"),
                value::currency(t.teamLaborValueSaved)}},
              {144, 96, 150, 138}, o);
    }

    void perAgent()
    {
        sectionHeading(QStringLiteral("Per-Agent / Device Breakdown"),
                       QStringLiteral("Device name appears first so managers can identify users quickly while the Seat "
                                      "User ID remains available for audit traceability."), 60);
        // With no agent rows, an amber callout stands in for the table and nothing else is drawn
        // in this section.
        if (r.agentRows.isEmpty()) {
            callout(QStringLiteral("No per-agent rows in this range"),
                    QStringLiteral("No agent wrap activity was available for the selected range. Once wraps are "
                                   "generated, this table will show device name, seat ID, QA, recovered hours, value, "
                                   "and risk/compliance counts."),
                    toneAmber);
            return;
        }
        QList<QStringList> rows;
        const qsizetype shown = std::min<qsizetype>(r.agentRows.size(), valuepdf::maxAgentRows);
        rows.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i) {
            const RoiAgentRow &a = r.agentRows.at(i);
            // A display name that is empty or only whitespace falls back to a name built from the
            // device name and seat user id.
            const QString name = jsTrim(a.agentDisplayName).isEmpty()
                ? value::agentDisplayName(a.deviceName, a.seatUserId)
                : a.agentDisplayName;
            rows.append({name, valuePdfAgentRole(a, r.metadata), num(a.wrapsGenerated), percent(a.avgQaScore),
                         hours2(a.totalTimeSavedHours), value::currency(a.laborValueSaved),
                         num(a.riskFlags) + QLatin1Char('/') + num(a.complianceFlags)});
        }
        TableOptions o;
        o.minRowHeight = 28;
        o.maxLines = 2;
        o.fontSize = 8.2;
        // Seven columns, 162 + 58 + 44 + 44 + 64 + 78 + 78 = 528, at a smaller 8.2 pt font so more
        // fits in each row.
        table({QStringLiteral("Device / Seat"), QStringLiteral("Role"), QStringLiteral("Wraps"), QStringLiteral("QA"),
               QStringLiteral("Hours"), QStringLiteral("Value"), QStringLiteral("Risk/Comp")},
              rows, {162, 58, 44, 44, 64, 78, 78}, o);
        // The callout reports how many rows beyond the cap were left out of the table.
        if (r.agentRows.size() > valuepdf::maxAgentRows)
            callout(QStringLiteral("Table capped for readability"),
                    QStringLiteral("%1 additional row(s) were omitted from the PDF view. The source data remains "
                                   "available in the desktop report context.")
                        .arg(r.agentRows.size() - valuepdf::maxAgentRows),
                    toneBlue);
    }

    void department()
    {
        sectionHeading(QStringLiteral("Department Interpretation"),
                       QStringLiteral("Department framing helps leadership connect the numbers to day-to-day operating "
                                      "decisions."), 42);
        // The department text is a single paragraph; it moves to the next page whole if it does
        // not fit.
        paragraph(departmentInterpretation(r), 10.5, ink, 10);
    }

    void notes()
    {
        sectionHeading(QStringLiteral("Report Notes"),
                       QStringLiteral("Operational context for finance, managers, and executive reviewers."), 25);
        // The report's disclaimers are used when present; otherwise three default notes are drawn
        // as smaller, steel-coloured bullets.
        QStringList lines = r.disclaimers;
        if (lines.isEmpty())
            lines = {QStringLiteral("Productivity value reflects the selected assumptions and recorded usage activity."),
                     QStringLiteral("Use this report as a capacity, QA, coaching, and workflow visibility summary for "
                                    "operational planning."),
                     QStringLiteral("The model is designed to become more useful as completed wrap volume and QA "
                                    "history increase.")};
        for (const QString &line : lines)
            paragraph(QStringLiteral("• ") + line, 9.8, steel, 7);
    }

    // w and r are references, so the painter must not outlive the writer and the report;
    // renderValuePdf keeps all three in one scope. y is the cursor that every drawing method reads
    // and advances.
    PdfWriter &w;
    const RoiReport &r;
    QString reportId;
    QString teamLabel;
    QString rangeText;
    double y = kTop;
};

// Matches only after trimming and lowercasing the whole value: " Manager " matches "manager",
// "managers" does not.
bool readsRole(const QString &value, QLatin1String role) { return lowerCased(jsTrim(value)) == role; }

} // namespace

// The id carries only the UTC calendar day as yyyyMMdd, so every export on the same UTC day gets
// the same id, and near midnight it can differ from the local date.
QString valuePdfReportId(const QDateTime &now)
{
    return QStringLiteral("QLR-ROI-") + now.toUTC().toString(QStringLiteral("yyyyMMdd"));
}

// Department and range become file-name slugs, falling back to "department" and "range" when there
// is nothing usable to slug.
QString valuePdfFileName(const RoiReport &report)
{
    return QStringLiteral("Quillary_Operational_Value_Report_")
        + value::fileNameSlug(report.metadata.departmentTitle, QStringLiteral("department")) + QLatin1Char('_')
        + value::fileNameSlug(report.metadata.rangeLabel, QStringLiteral("range")) + QStringLiteral(".pdf");
}

// The first candidate that reads exactly "manager" or "agent" decides, checked in the order
// row.role, then the usage fields role, seatRole and userRole. Otherwise the row is a manager when
// its seat user matches the metadata's manager id, or matches the generating user while that
// user's role is manager, or when a usage flag marks it. Any other row is AGENT.
QString valuePdfAgentRole(const RoiAgentRow &row, const RoiMetadata &md)
{
    const QLatin1String manager("manager");
    const QLatin1String agent("agent");
    const QString candidates[] = {row.role, row.usage.value(QLatin1String("role")).toString(),
                                  row.usage.value(QLatin1String("seatRole")).toString(),
                                  row.usage.value(QLatin1String("userRole")).toString()};
    for (const QString &c : candidates) {
        if (readsRole(c, manager))
            return QStringLiteral("MANAGER");
        if (readsRole(c, agent))
            return QStringLiteral("AGENT");
    }
    const QString user = jsTrim(row.seatUserId);
    const bool marked = row.usage.value(QLatin1String("isManager")).toBool()
        || row.usage.value(QLatin1String("is_manager")).toBool();
    // The non-empty checks keep a blank seat user id from matching a blank manager or
    // generating-user id.
    if ((!user.isEmpty() && user == jsTrim(md.managerId))
        || (!user.isEmpty() && user == jsTrim(md.generatedUserId) && readsRole(md.userRole, manager)) || marked)
        return QStringLiteral("MANAGER");
    return QStringLiteral("AGENT");
}

ValuePdf renderValuePdf(const RoiReport &report, const QDateTime &now)
{
    ValuePdf out;
    PdfWriter writer;
    // A writer that failed to start returns its error with no bytes.
    if (!writer.ok()) {
        out.error = writer.error();
        return out;
    }
    // Written as !(wage > 0) so that NaN is refused along with zero and negative wages, since NaN
    // > 0 is false.
    if (!(report.assumptions.hourlyWage > 0)) {
        out.error = valuepdf::wageMessage;
        return out;
    }
    ReportPainter painter(writer, report, valuePdfReportId(now));
    painter.draw();
    out.pages = writer.pageCount();
    // An empty save is treated as failure; the writer's own error is preferred over the generic
    // message.
    out.bytes = writer.save();
    if (out.bytes.isEmpty())
        out.error = writer.error().isEmpty() ? QString(valuepdf::failedMessage) : writer.error();
    return out;
}

// The report is taken by value and the lambda captures it by copy, so the background render works
// on its own copy.
QCoro::Task<TextExportOutcome> exportValuePdf(AppContext &ctx, RoiReport report)
{
    TextExportOutcome out;
    // The clock is read here, before dispatch, from the context's injected clock when one is set,
    // otherwise from the system.
    const QDateTime now = ctx.now ? ctx.now() : QDateTime::currentDateTime();
    auto rendering = runInBackground([report, now] { return renderValuePdf(report, now); });
    ValuePdf rendered;
    // An exception thrown by the background render becomes an error string rather than escaping
    // the coroutine.
    try {
        rendered = co_await rendering;
    } catch (const std::exception &e) {
        rendered.error = QString::fromUtf8(e.what());
    } catch (...) {
        rendered.error = valuepdf::failedMessage;
    }
    if (rendered.bytes.isEmpty()) {
        out.error = rendered.error.isEmpty() ? QString(valuepdf::failedMessage) : rendered.error;
        co_return out;
    }
    // Without a file-save service there is nowhere to write, so the export fails with the generic
    // message.
    if (!ctx.fileSave) {
        out.error = valuepdf::failedMessage;
        co_return out;
    }
    QString error;
    const auto saved = ctx.fileSave->save(valuePdfFileName(report), rendered.bytes, valuepdf::mimeType, &error);
    if (!saved) {
        // A failed save with no error text counts as the user cancelling rather than as an error.
        out.cancelled = error.isEmpty();
        out.error = error;
        co_return out;
    }
    // The export is counted, the notice set and the event logged only after the file was saved;
    // the event is skipped when no event log is present.
    countReportExport(ctx);
    out.ok = true;
    out.notice = valuepdf::exportedNotice;
    if (ctx.events)
        ctx.events->logEvent(QStringLiteral("manager"), QStringLiteral("roi_pdf_export"),
                             QJsonObject{{QStringLiteral("workspaceId"), report.metadata.workspaceId},
                                         {QStringLiteral("department"), report.metadata.departmentTitle},
                                         {QStringLiteral("activeAgents"), report.teamSummary.activeAgents}});
    co_return out;
}

} // namespace qy
