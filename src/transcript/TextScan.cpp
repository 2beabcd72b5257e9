// The whitespace normalisation and NUL/CR removal every transcript path
// applies before looking at a line.
#include "transcript/TextScan.h"

#include <algorithm>

namespace qy {

namespace textscan {

qsizetype normalizeLineInto(QChar *dst, QStringView raw) noexcept
{
    qsizetype out = 0;
    int run = 0;            // effective length of the pending whitespace run
    char16_t runChar = 0;   // the run's character when it is one long
    bool inFeedRun = false; // inside a run of tabs / vertical tabs / form feeds
    for (const QChar qc : raw) {
        const char16_t c = qc.unicode();
        if (c == 0 || c == u'\r')
            continue;
        if (isJsSpace(c)) {
            if (c == u'\t' || c == 0x0B || c == 0x0C) {
                if (!inFeedRun) {
                    ++run;
                    runChar = u' ';
                    inFeedRun = true;
                }
            } else {
                ++run;
                runChar = c;
                inFeedRun = false;
            }
            continue;
        }
        if (run) {
            if (out) // leading whitespace is trimmed away
                dst[out++] = QChar(run >= 2 ? u' ' : runChar);
            run = 0;
            inFeedRun = false;
        }
        dst[out++] = qc;
    }
    return out; // a trailing run is trimmed away
}

QString withoutNulAndCr(const QString &text)
{
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    // Vectorised searches first: most pastes hold neither character.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype cr = text.indexOf(QChar(u'\r'));
    if (nul < 0 && cr < 0)
        return text;
    const qsizetype first = nul < 0 ? cr : (cr < 0 ? nul : std::min(nul, cr));
    QString out(n, Qt::Uninitialized);
    QChar *o = out.data();
    qsizetype w = first;
    std::copy(d, d + first, o);
    for (qsizetype i = first; i < n; ++i) {
        if (d[i].unicode() != 0 && d[i].unicode() != u'\r')
            o[w++] = d[i];
    }
    out.truncate(w);
    return out;
}

} // namespace textscan

} // namespace qy
