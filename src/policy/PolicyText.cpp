#include "policy/PolicyText.h"

#include "common/JsText.h"

namespace qy {

QString normalizePolicyText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inSpaceRun = false; // last kept character came from a space/tab/FF/VT run
    qsizetype lineFeeds = 0; // length of the current run of line feeds
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == 0 || c == u'\r')
            continue; // deleted outright: they neither break nor extend a run
        if (c == u' ' || c == u'\t' || c == 0x0B || c == 0x0C) {
            lineFeeds = 0;
            if (!inSpaceRun)
                out.append(QLatin1Char(' '));
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        if (c == u'\n') {
            if (++lineFeeds <= 2)
                out.append(qc);
            continue;
        }
        lineFeeds = 0;
        out.append(qc);
    }
    return jsTrim(out);
}

} // namespace qy
