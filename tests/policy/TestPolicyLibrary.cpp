// The policy library workflow and its imports: files into the pack and into
// the library (text, JSON, text and scanned PDFs made here with QPdfWriter),
// the knowledge-base fetch against the loopback server, archive, removal and
// clearing with their confirmations, the conflict report export, and a
// 500-card library surviving the start-up size sweep.
#include "app/AppServices.h"
#include "common/JsText.h"
#include "policy/PolicyImport.h"
#include "policy/PolicyLibrary.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/LoopbackServer.h"
#include "support/TestProfile.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace qy;

namespace {

// Blocks until the task ends; the workflow's actions never throw.
template <typename T>
T await(QCoro::Task<T> task)
{
    // waitFor turns a local event loop until the task finishes, so network replies, timers and
    // signals are delivered meanwhile.
    return QCoro::waitFor(std::move(task));
}

// A PDF whose pages carry the given lines of text; an empty page has none,
// and "#image" draws a picture instead of text (a scanned page).
void writePdf(const QString &path, const QList<QStringList> &pages)
{
    // At 72 dpi one drawing unit is one point; lines sit 24 units apart starting at y = 60, and a
    // new page is started before every page but the first, so an empty list still yields a blank
    // page.
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 12));
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages.at(p)) {
            if (line == QLatin1String("#image")) {
                QImage image(200, 100, QImage::Format_RGB32);
                image.fill(Qt::darkGray);
                painter.drawImage(QPoint(40, y), image);
            } else {
                painter.drawText(40, y, line);
            }
            y += 24;
        }
    }
}

// Writes the exact bytes given, which lets tests feed byte-order marks, invalid UTF-8 or fake PDF
// headers.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Action names in the order the library recorded them.
QStringList actions(const test::FakeEventSink &events)
{
    QStringList out;
    for (const auto &e : events.events)
        out.append(e.action);
    return out;
}

} // namespace

class TestPolicyLibrary : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pdfExtraction();
    void reindentJson_data();
    void reindentJson();
    void importIntoPack();
    void importPdfIntoPack();
    void importFailures();
    void libraryBatchImport();
    void createAddArchiveRemoveClear();
    void appendAndClearPolicy();
    void storeRefusesLibrary();
    void stampingFollowsScope();
    void knowledgeBaseFetch();
    void knowledgeBaseLimits();
    void conflictsAndReport();
    void qaPolicyStep();
    void libraryOf500SurvivesSizeSweep();

private:
    // A fresh profile per test gives the settings store its own file.
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<QTemporaryDir> m_dir;
    test::FakeEventSink m_events;
    test::FakePrompts m_prompts;
    test::FakeFileSave m_fileSave;
    QNetworkAccessManager m_network;
    // The context hands the library the store, event sink, prompts, file saver and clock; it holds
    // raw pointers to the members above.
    AppContext m_ctx;
    std::unique_ptr<PolicyLibrary> m_lib;
    // Each notice is stored as "tone|text" so tests can compare tone and text together.
    QStringList m_notices;
};

void TestPolicyLibrary::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_dir = std::make_unique<QTemporaryDir>();
    m_events.events.clear();
    m_prompts = test::FakePrompts();
    m_fileSave = test::FakeFileSave();
    m_ctx = AppContext();
    m_ctx.store = m_store.get();
    m_ctx.events = &m_events;
    m_ctx.prompts = &m_prompts;
    m_ctx.fileSave = &m_fileSave;
    // A fixed UTC clock makes createdAt, updatedAt and report names predictable.
    m_ctx.now = [] { return QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9), Qt::UTC); };
    // The workspace id is stored with padding, which shows where it is trimmed (event details) and
    // where it is kept as is (card stamps).
    m_store->writeText(key::workspaceId, QStringLiteral(" Acme "));
    m_lib = std::make_unique<PolicyLibrary>(m_ctx, &m_network);
    m_notices.clear();
    // Records every notify signal the library emits during the test.
    connect(m_lib.get(), &PolicyLibrary::notify, this, [this](const QString &text, const QString &tone) {
        m_notices.append(tone + QLatin1Char('|') + text);
    });
}

void TestPolicyLibrary::cleanup()
{
    // The library goes before the store its context points to, and the store before the profile
    // that owns its file.
    m_lib.reset();
    m_store.reset();
    m_profile.reset();
}

void TestPolicyLibrary::pdfExtraction()
{
    const QString textPdf = m_dir->filePath("three.pdf");
    // Page 2 is empty, and page 1's second line has outer spaces.
    writePdf(textPdf, {{"Refund Policy", "  Refunds within 30 days.  "}, {}, {"Escalate to a supervisor."}});
    const PdfText text = extractPdfText(textPdf);
    QCOMPARE(text.totalPages, 3);
    QCOMPARE(text.pagesWithText, 2);
    // The empty page is skipped, but later pages keep their real numbers; the lines of one page
    // are joined by single spaces and trimmed, and page blocks are separated by a blank line.
    QCOMPARE(text.text, QStringLiteral("--- Page 1 ---\nRefund Policy Refunds within 30 days.\n\n"
                                       "--- Page 3 ---\nEscalate to a supervisor."));

    const QString scanned = m_dir->filePath("scan.pdf");
    writePdf(scanned, {{"#image"}, {"#image"}});
    const PdfText image = extractPdfText(scanned);
    QCOMPARE(image.totalPages, 2);
    // Pages holding only images produce no text, which marks the file as image-only.
    QVERIFY(image.imageOnly());
    QCOMPARE(image.text, QString());

    // Carriage returns, blank lines and non-breaking spaces all collapse to single spaces, and the
    // ends are trimmed.
    QCOMPARE(pdfPageText(QStringLiteral("  a \r\n\r\n b\u00A0\nc  ")), QStringLiteral("a b c"));
    const QString broken = writeFile(*m_dir, "broken.pdf", "not a pdf at all");
    // Bytes that are not a PDF raise PolicyImportError instead of returning empty text.
    QVERIFY_THROWS_EXCEPTION(PolicyImportError, extractPdfText(broken));
}

void TestPolicyLibrary::reindentJson_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Keys keep their input order, nesting indents by two spaces, and an escaped slash is written
    // as a plain slash.
    QTest::newRow("key order kept, two spaces")
        << "{\"zeta\":1,\"alpha\":[true,null,{}],\"mid\":{\"b\":\"x\\/y\",\"a\":[]}}"
        << "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null,\n    {}\n  ],\n  \"mid\": {\n    \"b\": \"x/y\",\n"
           "    \"a\": []\n  }\n}";
    // Keys that are canonical integers come first in numeric order ("2" before "10"); "01" is not
    // one and stays in place, and the repeated "b" keeps its first slot with the value 5.
    QTest::newRow("integer keys first, repeated key keeps first place and last value")
        << "{\"b\":1,\"10\":2,\"a\":3,\"2\":4,\"b\":5,\"01\":6}"
        << "{\n  \"2\": 4,\n  \"10\": 2,\n  \"b\": 5,\n  \"a\": 3,\n  \"01\": 6\n}";
    // 1.50 becomes 1.5, -0 becomes 0, 1e2 becomes 100 and the overflowing 1e400 becomes null; é is
    // written literally while tab and U+0001 stay escaped.
    QTest::newRow("numbers and strings as JavaScript writes them")
        << " [1.50, -0, 1e2, 1e400, \"\\u00e9\\t\\u0001\"] "
        << "[\n  1.5,\n  0,\n  100,\n  null,\n  \"\u00e9\\t\\u0001\"\n]";
    QTest::newRow("scalar") << "\"text\"" << "\"text\"";
}

void TestPolicyLibrary::reindentJson()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(reindentJsonText(in), std::optional<QString>(out));
    // Trailing commas, leading zeros, single quotes, text after the value, raw tabs inside strings
    // and empty input all give no result.
    for (const char *bad : {"{\"a\":1,}", "[01]", "{'a':1}", "[1] x", "\"tab\there\"", ""})
        QVERIFY2(!reindentJsonText(QString::fromLatin1(bad)), bad);
}

void TestPolicyLibrary::importIntoPack()
{
    // The extension matches without regard to case; the UTF-8 byte-order mark is dropped, CRLF
    // becomes LF and the invalid byte becomes U+FFFD.
    const QString txt = writeFile(*m_dir, "Refunds.TXT", "\xEF\xBB\xBFRefunds within 30 days.\r\nBad byte: \xFF");
    await(m_lib->importPackFile(txt));
    QCOMPARE(m_lib->packText(), QStringLiteral("Refunds within 30 days.\nBad byte: \uFFFD"));
    QCOMPARE(m_lib->sourceMode(), QStringLiteral("file_stack"));
    // The pack is written to the store as soon as it changes.
    QCOMPARE(m_store->readText(key::policyText), m_lib->packText());

    const QString json = writeFile(*m_dir, "rules.json", "{\"z\":1,\"a\":2}");
    // A second import is appended after a separator that names the file and the local time.
    await(m_lib->importPackFile(json));
    // Re-indented with two spaces, which the pack's normalisation then
    // collapses like any run of spaces.
    QCOMPARE(m_lib->packText(), QStringLiteral("Refunds within 30 days.\nBad byte: \uFFFD\n\n--- rules.json \u2022 ")
                                    + localDateTimeText(m_ctx.now())
                                    + QStringLiteral(" ---\n{\n \"z\": 1,\n \"a\": 2\n}"));
    // A .json that does not parse goes in as its text.
    m_lib->clearPolicy();
    // A file that fails to parse as JSON is imported as plain text and raises no error.
    await(m_lib->importPackFile(writeFile(*m_dir, "broken.json", "{ not json")));
    QCOMPARE(m_lib->packText(), QStringLiteral("{ not json"));
    QVERIFY(m_lib->error().isEmpty());
    // Text and JSON imports record no events; only PDF imports and failures do.
    QVERIFY(m_events.events.isEmpty());
}

void TestPolicyLibrary::importPdfIntoPack()
{
    const QString pdf = m_dir->filePath("policy.pdf");
    writePdf(pdf, {{"Refund Policy"}, {}, {"Escalate to a supervisor."}});
    await(m_lib->importPackFile(pdf));
    QCOMPARE(m_lib->packText(),
             QStringLiteral("--- Page 1 ---\nRefund Policy\n\n--- Page 3 ---\nEscalate to a supervisor."));
    QCOMPARE(m_notices, QStringList{"success|PDF text imported from 2/3 pages."});
    QCOMPARE(actions(m_events), QStringList{"policy_pdf_import_success"});
    const QJsonObject d = m_events.events.first().details;
    // PDF import events use the admin scope and carry the trimmed workspace id.
    QCOMPARE(m_events.events.first().scope, QStringLiteral("admin"));
    QCOMPARE(d.value("workspaceId").toString(), QStringLiteral("Acme"));
    QCOMPARE(d.value("pagesWithText").toInt(), 2);
    QCOMPARE(d.value("totalPages").toInt(), 3);
    // The pack was empty before, so its whole length is the imported PDF text.
    QCOMPARE(d.value("chars").toInt(), m_lib->packText().size());
    // One page is written in the singular.
    QCOMPARE(pdfImportNotice(1, 1), QStringLiteral("PDF text imported from 1/1 page."));

    // A scanned PDF adds nothing and explains why.
    const QString scanned = m_dir->filePath("scan.pdf");
    writePdf(scanned, {{"#image"}});
    const QString before = m_lib->packText();
    await(m_lib->importPackFile(scanned));
    QCOMPARE(m_lib->error(), QString(kImageOnlyPdfError));
    // A failed import leaves the existing pack untouched.
    QCOMPARE(m_lib->packText(), before);
}

void TestPolicyLibrary::importFailures()
{
    await(m_lib->importPackFile(writeFile(*m_dir, "policy.docx", "PK")));
    // An unsupported extension only sets the error; no event is recorded.
    QCOMPARE(m_lib->error(), QStringLiteral("Import supports .txt, .md, .json, and text-based .pdf files."));
    QVERIFY(m_events.events.isEmpty());

    await(m_lib->importPackFile(m_dir->filePath("missing.md")));
    QVERIFY(m_lib->error().startsWith(QStringLiteral("Could not read missing.md")));
    // Read failures are also shown as a danger notice that carries the error text.
    QCOMPARE(m_notices.last(), QStringLiteral("danger|Uh oh \u2014 ") + m_lib->error());
    QCOMPARE(actions(m_events), QStringList{"policy_import_failed"});
    QCOMPARE(m_events.events.first().details.value("fileName").toString(), QStringLiteral("missing.md"));
    QCOMPARE(m_events.events.first().details.value("message").toString(), m_lib->error());
    QCOMPARE(m_lib->packText(), QString());

    // A file that starts with a PDF header but cannot be parsed gets its own message naming the
    // file.
    await(m_lib->importPackFile(writeFile(*m_dir, "fake.pdf", "%PDF-1.4 garbage")));
    QCOMPARE(m_lib->error(), QStringLiteral("fake.pdf could not be read as a PDF file."));
}

void TestPolicyLibrary::libraryBatchImport()
{
    const QString a = writeFile(*m_dir, "a_refunds.md", "# Refund Policy\nRefunds within 30 days of purchase.");
    const QString b = writeFile(*m_dir, "b.txt", "Escalation procedure\nEscalate outages to tier 2 at once.");
    const QString scanned = m_dir->filePath("scan.pdf");
    writePdf(scanned, {{"#image"}});
    const QString docx = writeFile(*m_dir, "c.docx", "PK");

    // The scanned PDF and the .docx fail; the batch carries on to the files after them.
    await(m_lib->importLibraryFiles({a, scanned, b, docx}));
    QCOMPARE(m_lib->library().size(), 2);
    // Files are processed in order, so the last card ends up first.
    QCOMPARE(m_lib->library().at(0).toObject().value("title").toString(), QStringLiteral("Escalation procedure"));
    const QJsonObject first = m_lib->library().at(1).toObject();
    // The Markdown heading marker is stripped from the title.
    QCOMPARE(first.value("title").toString(), QStringLiteral("Refund Policy"));
    QCOMPARE(first.value("source").toString(), QStringLiteral("library_file"));
    QCOMPARE(first.value("fileName").toString(), QStringLiteral("a_refunds.md"));
    QCOMPARE(first.value("createdAt").toString(), QStringLiteral("2025-01-31T14:05:09.000Z"));
    QCOMPARE(first.value("team_id").toString(), QStringLiteral("default")); // stamped at once
    // The error holds the last failure, the .docx, replacing the scanned PDF's message.
    QCOMPARE(m_lib->error(), QStringLiteral("Smart Policy Routing supports .txt, .md, .json, and text-based .pdf files."));
    QCOMPARE(m_notices, (QStringList{"success|Policy card added: Refund Policy",
                                     "success|Policy card added: Escalation procedure",
                                     "success|4 policy files stacked into the Smart Policy Routing library."}));
    QCOMPARE(actions(m_events), (QStringList{"policy_card_added", "policy_card_added", "policy_library_batch_import"}));
    QCOMPARE(m_events.events.first().details.value("chars").toInt(), first.value("text").toString().size());
    // The batch count includes the files that failed: 4, not 2.
    QCOMPARE(m_events.events.last().details.value("fileCount").toInt(), 4);
    // Stored at once, whole.
    QCOMPARE(parsePolicyLibrary(m_store->readText(key::policyLibrary)), m_lib->library());

    // An earlier file's error is cleared when the next file starts; one file: no batch notice.
    m_notices.clear();
    // With a single file the batch notice is left out, so only the card notice appears.
    await(m_lib->importLibraryFiles({a}));
    QVERIFY(m_lib->error().isEmpty());
    QCOMPARE(m_notices.size(), 1);

    m_events.events.clear();
    // A read failure in the library path records its own event action, not the pack's.
    await(m_lib->importLibraryFiles({m_dir->filePath("gone.txt")}));
    QCOMPARE(actions(m_events), QStringList{"policy_library_import_failed"});
    QVERIFY(m_notices.last().startsWith(QStringLiteral("danger|Uh oh \u2014 Could not read gone.txt")));
}

void TestPolicyLibrary::createAddArchiveRemoveClear()
{
    // Text made only of whitespace is refused and no card is created.
    QVERIFY(!m_lib->createCard(QStringLiteral(" \n\t"), "manual", ""));
    QCOMPARE(m_lib->error(), QStringLiteral("Add policy text before creating a policy library card."));
    // An empty pack cannot be added to the library.
    QVERIFY(!m_lib->canAddPackToLibrary());

    m_lib->setPackText(QStringLiteral("Warranty Replacement Policy\nReplacements ship within 5 days."));
    QVERIFY(m_lib->canAddPackToLibrary());
    // A card made from the pack is marked manual and named after the pack; its title is the first
    // line and its category is taken from the text.
    QVERIFY(m_lib->addPackToLibrary());
    QVERIFY(m_lib->error().isEmpty());
    const QJsonObject card = m_lib->library().first().toObject();
    QCOMPARE(card.value("source").toString(), QStringLiteral("manual"));
    QCOMPARE(card.value("fileName").toString(), QStringLiteral("Current Policy Pack"));
    QCOMPARE(m_events.events.last().details.value("title").toString(), QStringLiteral("Warranty Replacement Policy"));
    QCOMPARE(m_events.events.last().details.value("category").toString(), QStringLiteral("Warranty / Returns"));
    const QString id = card.value("id").toString();
    QCOMPARE(id.size(), 36);

    // The library picks up the new clock, so it reads m_ctx at call time and not from a copy made
    // when it was built.
    m_ctx.now = [] { return QDateTime(QDate(2025, 2, 1), QTime(9, 0), Qt::UTC); };
    m_lib->toggleArchived(id);
    QCOMPARE(m_lib->counts().archived, 1);
    QCOMPARE(m_lib->library().first().toObject().value("updatedAt").toString(),
             QStringLiteral("2025-02-01T09:00:00.000Z"));
    m_lib->toggleArchived(id);
    QCOMPARE(m_lib->counts().active, 1);

    // Remove asks first; "Keep policy" keeps it.
    PolicyConfirmation asked;
    // The hook takes over the confirmation; returning false keeps the card.
    m_lib->setConfirmHook([&asked](const PolicyConfirmation &c) {
        asked = c;
        return false;
    });
    QVERIFY(!m_lib->requestRemoveCard(id));
    QCOMPARE(asked.title, QStringLiteral("Remove this policy card?"));
    QCOMPARE(asked.body, QStringLiteral("This will remove \"Warranty Replacement Policy\" from Smart Policy Routing. "
                                        "Archive is safer if you may need this policy later."));
    QCOMPARE(asked.confirmLabel, QStringLiteral("Remove policy"));
    QCOMPARE(asked.cancelLabel, QStringLiteral("Keep policy"));
    QCOMPARE(m_lib->library().size(), 1);

    QVERIFY(m_lib->createCard(QStringLiteral("Billing procedure for invoices."), "manual", "x.txt"));
    // An empty hook sends confirmations back to the context's prompts, which take answers from the
    // queue and record each question's title.
    m_lib->setConfirmHook({}); // back to the context's prompts
    m_prompts.confirmAnswers.enqueue(false);
    QVERIFY(!m_lib->requestClearLibrary());
    QCOMPARE(m_prompts.asked, QStringList{"Clear the full policy library?"});
    // The body carries the card count and switches between "card" and "cards".
    QCOMPARE(clearLibraryConfirmation(2).body,
             QStringLiteral("This will remove all 2 stored policy cards from Smart Policy Routing on this device. This "
                            "cannot be undone unless you re-import them or restore a config snapshot."));
    QVERIFY(clearLibraryConfirmation(1).body.contains(QStringLiteral("all 1 stored policy card from")));
    QCOMPARE(clearLibraryConfirmation(1).confirmLabel, QStringLiteral("Clear policy library"));
    QCOMPARE(clearLibraryConfirmation(1).cancelLabel, QStringLiteral("Keep policies"));

    m_prompts.confirmAnswers.enqueue(true);
    QVERIFY(m_lib->requestRemoveCard(id));
    // The confirmed removal leaves only the card created above.
    QCOMPARE(m_lib->library().size(), 1);
    m_prompts.confirmAnswers.enqueue(true);
    QVERIFY(m_lib->requestClearLibrary());
    QVERIFY(m_lib->library().isEmpty());
    QVERIFY(!m_lib->canClearLibrary());
    QCOMPARE(m_notices.last(), QStringLiteral("success|Policy library cleared."));
    QCOMPARE(actions(m_events).last(), QStringLiteral("policy_library_cleared"));
    // Clearing stores an empty JSON array, not an empty string.
    QCOMPARE(m_store->readText(key::policyLibrary), QStringLiteral("[]"));
    // No answer is queued here, so the call returns without asking anything.
    QVERIFY(!m_lib->requestClearLibrary()); // nothing to clear, nothing asked
}

void TestPolicyLibrary::appendAndClearPolicy()
{
    // Whitespace-only text is refused and the source mode stays manual.
    QVERIFY(!m_lib->appendToPolicyPack(QStringLiteral(" \n ")));
    QCOMPARE(m_lib->sourceMode(), QStringLiteral("manual"));
    // Runs of spaces and tabs collapse and the trailing line break is trimmed.
    m_lib->setPackText(QStringLiteral("Typed\t text\r\n"));
    QVERIFY(m_lib->appendToPolicyPack(QStringLiteral("More   text")));
    // Appending adds a separator with a stock label and the local time, then switches the mode to
    // file_stack.
    QCOMPARE(m_lib->packText(), QStringLiteral("Typed text\n\n--- Imported policy \u2022 ")
                                    + localDateTimeText(m_ctx.now()) + QStringLiteral(" ---\nMore text"));
    QCOMPARE(m_lib->sourceMode(), QStringLiteral("file_stack"));
    m_lib->setPolicyUrl(QStringLiteral(" https://kb.example.com/a "));
    // The URL is stored exactly as typed, spaces included.
    QCOMPARE(m_store->readText(key::policyUrl), QStringLiteral(" https://kb.example.com/a "));
    // Clearing resets the text, the URL and the source mode, and empties the stored text.
    m_lib->clearPolicy();
    QCOMPARE(m_lib->packText(), QString());
    QCOMPARE(m_lib->policyUrl(), QString());
    QCOMPARE(m_lib->sourceMode(), QStringLiteral("manual"));
    QCOMPARE(m_store->readText(key::policyText), QString());
}

void TestPolicyLibrary::storeRefusesLibrary()
{
    // A store that refuses the write is reported, never passed off as saved;
    // the card stays for this session and the next change writes again.
    m_store->setRefuseWrites(true);
    // A refused write makes createCard return false and sets the error, while the card stays in
    // memory.
    QVERIFY(!m_lib->createCard(QStringLiteral("Refund Policy\nRefunds within 30 days."), "manual", ""));
    QVERIFY(m_lib->error().startsWith(QStringLiteral("The policy library could not be saved on this device")));
    QCOMPARE(m_notices, QStringList{QStringLiteral("danger|Uh oh \u2014 ") + m_lib->error()});
    QCOMPARE(m_lib->library().size(), 1);
    m_store->setRefuseWrites(false);
    QVERIFY(m_lib->createCard(QStringLiteral("Printer Guide\nRestart the printer."), "manual", ""));
    // The next successful write stores both cards, the earlier unsaved one included.
    QCOMPARE(parsePolicyLibrary(m_store->readText(key::policyLibrary)).size(), 2);
}

void TestPolicyLibrary::stampingFollowsScope()
{
    QVERIFY(m_lib->createCard(QStringLiteral("Refund Policy\nRefunds within 30 days."), "manual", ""));
    // Cards are stamped with the workspace id unchanged, padding kept.
    QCOMPARE(m_lib->library().first().toObject().value("workspace_id").toString(), QStringLiteral(" Acme "));
    // While stamping is held, a scope change does not touch the existing cards.
    m_lib->holdStamping(true);
    m_lib->setScope(PolicyScope{"Other", "Team X", "", "sales", "sales"});
    QVERIFY(!m_lib->library().first().toObject().value("tags").toArray().contains(QStringLiteral("industry:sales")));
    m_lib->holdStamping(false);
    // Releasing the hold applies the pending scope: the industry tag is added and the stored copy
    // is updated to match.
    const QJsonObject card = m_lib->library().first().toObject();
    QVERIFY(card.value("tags").toArray().contains(QStringLiteral("industry:sales")));
    QCOMPARE(card.value("team_id").toString(), QStringLiteral("default")); // first scope kept
    QCOMPARE(parsePolicyLibrary(m_store->readText(key::policyLibrary)).first().toObject(), card);

    // A managed configuration's library replaces the local one, an empty one too.
    m_lib->replaceLibrary(QJsonArray());
    QVERIFY(m_lib->library().isEmpty());
}

void TestPolicyLibrary::knowledgeBaseFetch()
{
    test::LoopbackServer server;
    QVERIFY(server.listen());
    QString page = QStringLiteral("<html>Not found</html>");
    // Padding makes the 404 page longer than the 20,000 characters kept from any fetch.
    page += QString(30000, u'x');
    server.setResponse("/kb/missing", test::CannedResponse::text(404, page.toUtf8(), "text/html"));
    server.setResponse("/kb/refunds", test::CannedResponse::text(200, "Refunds within 30 days.\r\n"));

    // A URL of blanks counts as no URL.
    m_lib->setPolicyUrl(QStringLiteral("  "));
    await(m_lib->fetchKnowledgeBase());
    QCOMPARE(m_lib->error(), QStringLiteral("Paste a KB URL first."));

    const QString url = server.url("/kb/refunds").toString();
    // Leading spaces are trimmed before fetching.
    m_lib->setPolicyUrl(QStringLiteral(" ") + url);
    await(m_lib->fetchKnowledgeBase());
    QVERIFY(m_lib->error().isEmpty());
    // The CRLF is trimmed, and with the pack empty no separator is added.
    QCOMPARE(m_lib->packText(), QStringLiteral("Refunds within 30 days."));
    QCOMPARE(m_lib->sourceMode(), QStringLiteral("url_stack"));
    QCOMPARE(server.lastRequest().method, QByteArray("GET"));

    // A 404 page is still text: its first 20,000 characters are appended.
    m_lib->setPolicyUrl(server.url("/kb/missing").toString());
    await(m_lib->fetchKnowledgeBase());
    QVERIFY(m_lib->error().isEmpty());
    QVERIFY(m_lib->packText().contains(QStringLiteral("--- ") + server.url("/kb/missing").toString()));
    // The marker is 22 characters long, so 20,000 − 22 padding characters follow it.
    QVERIFY(m_lib->packText().endsWith(QStringLiteral("<html>Not found</html>") + QString(20000 - 22, u'x')));

    // Only http and https are fetched.
    const QString before = m_lib->packText();
    const qsizetype requests = server.requestCount();
    for (const QString &bad : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/x"),
                               QStringLiteral("kb.example.com/article")}) {
        m_lib->setPolicyUrl(bad);
        await(m_lib->fetchKnowledgeBase());
        QCOMPARE(m_lib->error(), QString(kKbFetchFailed));
    }
    QCOMPARE(m_lib->packText(), before);
    // No request reaches the server, so other schemes and scheme-less text are refused before any
    // network call.
    QCOMPARE(server.requestCount(), requests);

    // No answer at all.
    server.setResponse("/kb/closed", test::CannedResponse::closed());
    m_lib->setPolicyUrl(server.url("/kb/closed").toString());
    await(m_lib->fetchKnowledgeBase());
    // A connection closed without a reply gives the same generic error.
    QCOMPARE(m_lib->error(), QString(kKbFetchFailed));
}

void TestPolicyLibrary::knowledgeBaseLimits()
{
    test::LoopbackServer server;
    QVERIFY(server.listen());
    // A 5 MB body: reading stops at 2 MB and the fetch still succeeds.
    server.setResponse("/big", test::CannedResponse::text(200, QByteArray(5 * 1024 * 1024, 'a')));
    auto big = fetchKnowledgeBaseText(&m_network, server.url("/big"));
    // The body is read up to 2 MiB and the rest discarded, without failing the fetch.
    QCOMPARE(await(std::move(big)).size(), 2 * 1024 * 1024);
    m_lib->setPolicyUrl(server.url("/big").toString());
    await(m_lib->fetchKnowledgeBase());
    // Of the 2 MiB, only the first 20,000 characters enter the pack.
    QCOMPARE(m_lib->packText(), QString(20000, u'a'));

    // A server that never answers is given up after the time limit.
    server.setResponse("/slow", test::CannedResponse::text(200, "late").withDelay(3000));
    QElapsedTimer timer;
    timer.start();
    bool failed = false;
    auto slow = [&]() -> QCoro::Task<> {
        try {
            // The third argument is the time limit in milliseconds, here well below the server's
            // 3000 ms delay.
            auto fetch = fetchKnowledgeBaseText(&m_network, server.url("/slow"), 300);
            co_await fetch;
        } catch (const PolicyImportError &e) {
            // A timeout raises PolicyImportError with the generic fetch message.
            failed = e.message() == kKbFetchFailed;
        }
    };
    await(slow());
    QVERIFY(failed);
    // Finishing well before 3000 ms shows the fetch stopped at its limit instead of waiting for
    // the reply.
    QVERIFY(timer.elapsed() < 2500);
}

void TestPolicyLibrary::conflictsAndReport()
{
    QVERIFY(m_lib->createCard(QStringLiteral("Refund Policy A\nRefunds within 30 days."), "manual", ""));
    QVERIFY(m_lib->createCard(QStringLiteral("Refund Policy B\nRefunds within 14 days."), "manual", ""));
    // QTRY_COMPARE keeps the event loop turning until the count matches, so the conflict list may
    // be recomputed after a delay.
    QTRY_COMPARE(m_lib->conflicts().size(), 1);
    QVERIFY(m_lib->exportConflictReport());
    // The file name takes its date from the fixed clock.
    QCOMPARE(m_fileSave.last().name, QStringLiteral("Quillary_Policy_Conflict_Report_2025-01-31.txt"));
    QCOMPARE(m_fileSave.last().mimeType, QStringLiteral("text/plain;charset=utf-8"));
    const QString report = QString::fromUtf8(m_fileSave.last().content);
    // The report's Generated line uses the same local time text as the pack separators.
    QVERIFY(report.contains(QStringLiteral("Generated: ") + localDateTimeText(m_ctx.now())));
    QVERIFY(report.contains(QStringLiteral("Conflicts Detected: 1")));
    QCOMPARE(m_notices.last(), QStringLiteral("success|Policy conflict report exported."));
    QCOMPARE(m_events.events.last().action, QStringLiteral("policy_conflict_report_export"));
    QCOMPARE(m_events.events.last().details.value("conflictCount").toInt(), 1);
    QCOMPARE(m_events.events.last().details.value("activePolicies").toInt(), 2);

    // Archiving one card ends the conflict; a cancelled save reports nothing.
    m_lib->toggleArchived(m_lib->library().first().toObject().value("id").toString());
    QTRY_COMPARE(m_lib->conflicts().size(), 0);
    m_fileSave.fail = true;
    const qsizetype notices = m_notices.size();
    // A failed save returns false and adds no notice.
    QVERIFY(!m_lib->exportConflictReport());
    QCOMPARE(m_notices.size(), notices);
}

void TestPolicyLibrary::qaPolicyStep()
{
    QVERIFY(m_lib->createCard(QStringLiteral("Refund Policy\nRefunds within 30 days of purchase."), "manual", ""));
    QVERIFY(m_lib->createCard(QStringLiteral("Printer Guide\nRestart the printer first."), "manual", ""));
    m_lib->setPackText(QStringLiteral("Pack text"));
    QaPolicy qa = m_lib->qaPolicy(QStringLiteral("Customer: I want a refund"), QStringLiteral("Refunded."),
                                  QStringLiteral("1. Accuracy (30 pts) - x"), QString());
    // Only the refund card matches the refund conversation, and the pack text stays out of the
    // context while routing is on.
    QCOMPARE(qa.routed.size(), 1);
    QCOMPARE(qa.facts.matchedPolicies, QStringList{"Refund Policy"});
    QVERIFY(qa.context.startsWith(QStringLiteral("SMART POLICY ROUTING - MATCHED POLICY CARDS:\nPolicy 1: Refund Policy")));
    QVERIFY(!qa.context.contains(QStringLiteral("Pack text")));

    // The setting is stored as "0".
    m_lib->setRoutingEnabled(false);
    QCOMPARE(m_store->readText(key::policyRoutingEnabled), QStringLiteral("0"));
    qa = m_lib->qaPolicy(QStringLiteral("refund"), QString(), QString(), QString());
    QVERIFY(qa.routed.isEmpty());
    QVERIFY(!qa.facts.policyRoutingEnabled);
    // With routing off, no cards are routed and the context falls back to the pack text under its
    // own heading.
    QVERIFY(qa.context.startsWith(QStringLiteral("COMPANY POLICY / GUIDELINES:\nPack text")));

    m_lib->setMaxInjected(40);
    // Values above 15 are clamped to 15, and the clamped value is what gets stored.
    QCOMPARE(m_lib->maxInjected(), 15);
    QCOMPARE(m_store->readText(key::policyMaxInjected), QStringLiteral("15"));
}

void TestPolicyLibrary::libraryOf500SurvivesSizeSweep()
{
    // 500 realistic articles (about 2 KB each) are far over the sweep's
    // 350,000-character limit; the library's owner caps it by count instead.
    QJsonArray library;
    for (int i = 0; i < 500; ++i) {
        QString text = QStringLiteral("Refund and Returns Policy %1\n").arg(i);
        for (int k = 0; k < 12; ++k)
            text += QStringLiteral("Agents must verify the account email and ZIP before any refund over $%1; refunds "
                                   "are issued within %2 days of purchase.\n")
                        .arg(i + k)
                        .arg(14 + k);
        // Each card has a title line and twelve roughly 190-character lines, about 2,300
        // characters, so 500 of them pass 900,000 characters once stored.
        library.append(*buildPolicyCard(text, "library_file", "kb.txt", QString::number(i), "2025-01-31T00:00:00.000Z"));
    }
    const QString stored = policyLibraryJson(library);
    QVERIFY(stored.size() > 900000);
    m_store->writeText(key::policyLibrary, stored);
    // Registers the capped lists the same way the application does, so the sweep treats the
    // library key as it would in use.
    CappedLists capped; // as the application registers them
    registerCappedLists(capped);
    sweepOversizedCache(*m_store, capped);
    runBootGuard(*m_store, 0, capped);
    // Neither the start-up sweep nor the boot guard shortens or drops the oversized library entry.
    QCOMPARE(m_store->readText(key::policyLibrary), stored);
}

int main(int argc, char **argv)
{
    // QPdfWriter draws text with the platform's fonts.
    QGuiApplication app(argc, argv);
    // qExec runs init before and cleanup after every test slot, so each test gets a fresh profile,
    // store and library.
    TestPolicyLibrary test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestPolicyLibrary.moc"
