#pragma once
// Scanning helpers shared by paste cleanup and compression. Both run on every
// change of a transcript field, so they look at each character a small,
// constant number of times and allocate nothing for plain ASCII lines.

#include "common/JsText.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <string_view>

namespace qy::textscan {

constexpr char16_t asciiLower(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}
constexpr bool isAsciiDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
// Word characters are ASCII only, like the \b of the patterns our peers use.
constexpr bool isWordChar(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isAsciiDigit(c) || c == u'_';
}

// The lower-cased form of one line. Pure ASCII lines (almost all of them) are
// viewed in place and folded on access; any other line is lower-cased once
// with full Unicode case mapping (linear, see lowerCased), so "İ" becomes
// "i̇" exactly as elsewhere.
class LowerLine
{
public:
    // `knownAscii`: the caller has already seen that the line is plain ASCII.
    explicit LowerLine(QStringView line, bool knownAscii = false)
        : m_view(line)
    {
        if (knownAscii)
            return;
        for (const QChar c : line) {
            if (c.unicode() >= 0x80) {
                m_owned = lowerCased(line);
                m_view = m_owned;
                break;
            }
        }
    }
    LowerLine(const LowerLine &) = delete;
    LowerLine &operator=(const LowerLine &) = delete;

    qsizetype size() const noexcept { return m_view.size(); }
    bool isEmpty() const noexcept { return m_view.isEmpty(); }
    char16_t operator[](qsizetype i) const noexcept { return asciiLower(m_view[i].unicode()); }
    char16_t at(qsizetype i) const noexcept { return i < m_view.size() ? (*this)[i] : char16_t(0); }
    QStringView view() const noexcept { return m_view; }
    bool ownsCopy() const noexcept { return !m_owned.isNull(); }

    // `w` is lower-case ASCII.
    bool matchesAt(qsizetype at, std::u16string_view w) const noexcept
    {
        if (at < 0 || at + qsizetype(w.size()) > m_view.size())
            return false;
        for (size_t k = 0; k < w.size(); ++k) {
            if ((*this)[at + qsizetype(k)] != w[k])
                return false;
        }
        return true;
    }
    bool startsWith(std::u16string_view w) const noexcept { return matchesAt(0, w); }
    bool equals(std::u16string_view w) const noexcept
    {
        return m_view.size() == qsizetype(w.size()) && matchesAt(0, w);
    }
    bool containsFrom(qsizetype from, std::u16string_view w) const noexcept
    {
        for (qsizetype i = from; i + qsizetype(w.size()) <= m_view.size(); ++i) {
            if (matchesAt(i, w))
                return true;
        }
        return false;
    }
    qsizetype skipSpaces(qsizetype i) const noexcept
    {
        while (i < m_view.size() && m_view[i].unicode() == u' ')
            ++i;
        return i;
    }
    qsizetype digitRunEnd(qsizetype i) const noexcept
    {
        while (i < m_view.size() && isAsciiDigit(m_view[i].unicode()))
            ++i;
        return i;
    }

private:
    QStringView m_view;
    QString m_owned;
};

// Deletes NUL and CR, turns every run of tabs/form feeds/vertical tabs into
// one space and every run of two or more whitespace characters into one
// space, trims. Writes at most raw.size() characters to dst; returns how many.
qsizetype normalizeLineInto(QChar *dst, QStringView raw) noexcept;

// The text without NUL characters and carriage returns (shared when there are none).
QString withoutNulAndCr(const QString &text);

} // namespace qy::textscan
