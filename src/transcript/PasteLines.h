#pragma once
// A pasted text as paste cleanup reads it: NUL characters and carriage
// returns removed, split at line feeds, every line normalised (whitespace
// runs to one space, trimmed) and the empty ones left out; the lines a
// cleaner keeps, joined again and bounded by the prompt safety truncation
// without building an oversized text first; and the counting of lines by
// their lower-cased text (duplicates on ordinary pages, repeats on provider
// pages).
//
// Sized for a paste of megabytes on every change of a transcript field: one
// pass to split, lines viewed in place unless normalisation changes them,
// per-line storage in fixed chunks so no single allocation grows with the
// paste.

#include "transcript/PasteLineFacts.h"

#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

namespace qy::paste {

// Chunks released by one preparation are kept for the next on the same
// thread, at most 48 per type (3 MB). This is the one pool that pays for
// itself: the preparation runs on every change of a transcript field, the
// allocator hands freed blocks back to the system between calls, and
// touching fresh memory made a 1.8 MB ticket page about three times slower
// in BenchPastePipeline (the line counters' tables, pooled before, showed no
// difference and are no longer kept).
inline constexpr size_t kPooledChunks = 48;
template<typename T>
std::vector<std::unique_ptr<T[]>> &chunkPool()
{
    thread_local std::vector<std::unique_ptr<T[]>> pool;
    return pool;
}
// Per-line storage in fixed chunks of 4,096 entries: no single allocation
// grows with the paste, and chunks of lines never visited never exist.
template<typename T>
class Chunked
{
public:
    static constexpr size_t kShift = 12;
    static constexpr size_t kSize = size_t(1) << kShift;

    Chunked() = default;
    Chunked(const Chunked &) = delete;
    Chunked &operator=(const Chunked &) = delete;
    Chunked(Chunked &&) = default;
    Chunked &operator=(Chunked &&) = default;
    ~Chunked() { clear(); }

    size_t size() const { return m_size; }
    void clear()
    {
        auto &pool = chunkPool<T>();
        for (auto &chunk : m_chunks) {
            if (chunk && pool.size() < kPooledChunks)
                pool.push_back(std::move(chunk));
        }
        m_chunks.clear();
        m_size = 0;
    }
    void push_back(const T &value)
    {
        if ((m_size >> kShift) >= m_chunks.size())
            m_chunks.push_back(newChunk());
        m_chunks[m_size >> kShift][m_size & (kSize - 1)] = value;
        ++m_size;
    }
    const T &operator[](size_t i) const { return m_chunks[i >> kShift][i & (kSize - 1)]; }
    // Grows to hold index i; new entries hold T's default value.
    T &at(size_t i)
    {
        const size_t chunk = i >> kShift;
        if (chunk >= m_chunks.size())
            m_chunks.resize(chunk + 1);
        if (!m_chunks[chunk])
            m_chunks[chunk] = newChunk();
        return m_chunks[chunk][i & (kSize - 1)];
    }

private:
    static std::unique_ptr<T[]> newChunk()
    {
        auto &pool = chunkPool<T>();
        if (pool.empty())
            return std::make_unique<T[]>(kSize);
        std::unique_ptr<T[]> chunk = std::move(pool.back());
        pool.pop_back();
        std::fill(chunk.get(), chunk.get() + kSize, T{});
        return chunk;
    }
    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_size = 0;
};

// A pasted text split at line feeds and normalised once: every path reads
// the non-empty lines from here. Most lines of a paste are already in normal
// form apart from their ends, so a line views the cleaned text directly and
// only the others are rewritten into a side buffer.
struct PreparedPaste
{
    struct Span
    {
        qsizetype start;
        quint32 length;
        bool rewritten;
        bool ascii; // no character above U+007F
    };
    static_assert(sizeof(Span) == 16);

    QString cleaned;              // the input without NUL and CR
    std::vector<QChar> rewritten; // normalised forms of lines that needed rewriting
    Chunked<Span> spans;          // one per non-empty line
    mutable Chunked<HitSlot> hitSlots;

    QStringView line(size_t i) const
    {
        const Span &s = spans[i];
        return s.rewritten ? QStringView(rewritten.data() + s.start, qsizetype(s.length))
                           : QStringView(cleaned.constData() + s.start, qsizetype(s.length));
    }
    int count() const { return int(spans.size()); }
    HitSlot *slot(size_t i) const { return &hitSlots.at(i); }
    bool ascii(size_t i) const { return spans[i].ascii; }
    // Adds a line given on its own (it stays one line even when it holds line
    // feeds); normalised here, left out when empty.
    void addLine(QStringView line);
};

// Splits at line feeds and finds, in the same pass, the trimmed extent of
// each line, whether anything inside would change under normalisation, and
// whether it is plain ASCII. The text is only copied when it holds NUL or CR.
PreparedPaste prepareLines(const QString &text);

// The kept lines joined by line feeds, as one text that is never built whole
// when it is longer than the prompt bound.
class JoinedLines
{
public:
    JoinedLines(const PreparedPaste &p, const std::vector<int> &indices);
    // Lines are trimmed and non-empty, so the joined text is already trimmed.
    qsizetype size() const { return m_size; }

    QString all() const;
    // The prompt safety truncation of the joined text (the same text, cut
    // the same way), without building it.
    QString bounded(double limit) const;

private:
    void appendRange(QString &out, qsizetype from, qsizetype to) const;

    const PreparedPaste &m_p;
    const std::vector<int> &m_indices;
    qsizetype m_size = 0;
};

// Non-blank lines of a text (a line of only whitespace does not count).
int nonBlankLineCount(QStringView text);

// Counts lines by lower-cased text: a small open-addressing table that keeps
// each key's hash, so a probe compares text only when the hashes agree. Keys
// view the prepared lines; lower-cased copies of non-ASCII lines live here.
// With Collapse, any whitespace character counts as a space (lines are
// normalised, so runs are already single).
template<bool Collapse>
class LineCounter
{
public:
    LineCounter();
    LineCounter(const LineCounter &) = delete;
    LineCounter &operator=(const LineCounter &) = delete;

    // Adds one occurrence unless `limit` are already counted; returns
    // whether it was added.
    bool addUpTo(const LowerLine &low, int limit);
    void add(const LowerLine &low);
    // f(count) for every distinct line.
    template<typename F>
    void forEach(F &&f) const
    {
        for (const Slot &slot : m_slots) {
            if (slot.count)
                f(slot.count);
        }
    }

private:
    struct Slot
    {
        size_t hash = 0;
        QStringView text;
        int count = 0;
    };

    void grow();

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    std::deque<QString> m_copies;
};

extern template class LineCounter<false>;
extern template class LineCounter<true>;

} // namespace qy::paste
