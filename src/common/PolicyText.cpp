#include "common/PolicyText.h"

#include "common/JsText.h"

#include <algorithm>
#include <string_view>

namespace qy {

QString normalizePolicyText(QStringView text)
{
    // Output is never longer than the input, so one buffer written through a
    // pointer does: this runs on whole imported documents.
    QString out(text.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *w = begin;
    bool inSpaceRun = false; // last kept character came from a space/tab/FF/VT run
    qsizetype lineFeeds = 0; // length of the current run of line feeds
    for (const char16_t c : std::u16string_view(text.utf16(), size_t(text.size()))) {
        if (c == 0 || c == u'\r')
            continue; // deleted outright: they neither break nor extend a run
        if (c == u' ' || c == u'\t' || c == 0x0B || c == 0x0C) {
            lineFeeds = 0;
            if (!inSpaceRun)
                *w++ = u' ';
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        if (c == u'\n') {
            if (++lineFeeds <= 2)
                *w++ = c;
            continue;
        }
        lineFeeds = 0;
        *w++ = c;
    }
    const QStringView trimmed = jsTrimmedView(QStringView(begin, w - begin));
    const qsizetype offset = trimmed.utf16() - begin;
    const qsizetype length = trimmed.size();
    if (offset > 0)
        std::copy(begin + offset, begin + offset + length, begin);
    out.truncate(length);
    return out;
}

} // namespace qy
