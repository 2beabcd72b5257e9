#pragma once
// Reading policy text from outside: .txt, .md and .json files, text-based PDF
// files (through Qt PDF) and knowledge-base pages fetched by URL. Everything
// here may take long and runs off the UI thread (files, PDFs) or
// asynchronously with a time limit (the fetch); the results are plain text
// for the policy library to append or turn into cards.

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringView>
#include <QUrl>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace qy {

// A failure whose message is shown to the user as it is.
class PolicyImportError : public std::exception
{
public:
    explicit PolicyImportError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

inline constexpr QLatin1String kPackExtensionError("Import supports .txt, .md, .json, and text-based .pdf files.");
inline constexpr QLatin1String kLibraryExtensionError(
    "Smart Policy Routing supports .txt, .md, .json, and text-based .pdf files.");
inline constexpr QLatin1String kImageOnlyPdfError(
    "This PDF does not contain selectable text. Image-only or scanned PDFs are not supported in this desktop build.");
inline constexpr QLatin1String kKbFetchFailed(
    "Could not fetch the URL. Open the KB in a browser, copy the policy text, then paste it here.");

// Files larger than these are refused before reading: a policy article is
// text, and reading a stray multi-gigabyte file would exhaust memory.
inline constexpr qint64 kPolicyTextFileMaxBytes = 20LL * 1024 * 1024;
inline constexpr qint64 kPolicyPdfFileMaxBytes = 200LL * 1024 * 1024;
// Knowledge-base fetch: limits of the safe form.
inline constexpr int kKbFetchLimitMs = 16000;
inline constexpr qint64 kKbFetchMaxBytes = 2LL * 1024 * 1024;
inline constexpr int kKbTextChars = 20000;

enum class PolicyFileKind { Text, Json, Pdf, Unsupported };
// By the lower-cased name's ending: .txt/.md, .json, .pdf, anything else.
PolicyFileKind policyFileKind(QStringView fileName);

// A whole file as UTF-8 text: a byte-order mark is dropped, invalid bytes
// become U+FFFD. Throws PolicyImportError.
QString readPolicyTextFile(const QString &path);

// JSON.stringify(JSON.parse(text), null, 2): the same value re-indented with
// two spaces, object members in the file's order (integer-like keys first in
// ascending order, as JavaScript objects keep them; a repeated key keeps its
// first place and its last value). Nothing when the text is not JSON.
std::optional<QString> reindentJsonText(QStringView text);

struct PdfText
{
    QString text; // "--- Page {n} ---" blocks of the pages with text, normalised
    int totalPages = 0;
    int pagesWithText = 0;
    bool imageOnly() const { return pagesWithText == 0; }
};
// The text of every page of a PDF file: a page's text is split at line breaks,
// each piece trimmed, empty pieces dropped, the rest joined with single
// spaces. Throws PolicyImportError when the file can't be read as a PDF.
// Safe to call from a worker thread.
PdfText extractPdfText(const QString &path);
// One page's text as above ("" when the page has none).
QString pdfPageText(QStringView pageText);

// A policy file made ready for import: the text to append or turn into a
// card, and for PDFs the page counts.
struct PreparedPolicyFile
{
    PolicyFileKind kind = PolicyFileKind::Unsupported;
    QString text;
    bool jsonParsed = false; // .json that parsed (re-indented)
    int totalPages = 0;
    int pagesWithText = 0;
};
// Reads and extracts one file (on the calling thread). Throws
// PolicyImportError for unreadable files and image-only PDFs (message
// kImageOnlyPdfError).
PreparedPolicyFile preparePolicyFile(const QString &path);

// GET the knowledge-base page and return its body as text (UTF-8, whatever
// the status code). Only http and https URLs are fetched; the body is read up
// to 2 MB and the rest dropped; TLS checks stay on; the request is aborted
// after limitMs. Every failure throws PolicyImportError(kKbFetchFailed).
QCoro::Task<QString> fetchKnowledgeBaseText(QNetworkAccessManager *network, QUrl url, int limitMs = kKbFetchLimitMs,
                                            qint64 maxBytes = kKbFetchMaxBytes);

} // namespace qy
