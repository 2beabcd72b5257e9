// The policy library's hot paths, on a library of 500 realistic policy
// articles (2 to 3 KB each, a dozen topics, thousands of distinct words):
//
//   routing      one audit of a 180,000-character transcript plus notes,
//                routed over the prepared library (what runs on each edit of
//                the QA inputs), and the same including stamping and
//                preparing the library (what runs after a library change);
//   conflicts    detection over 500 active cards, once on the realistic
//                library (the 60-conflict cap is reached early) and once on a
//                library without a single conflict (all 124,750 pairs checked);
//   derivation   card creation from a 100 KB article;
//   pdf          text extraction and card creation of a 50-page text PDF;
//   panels       the administration screen's policy area with the 500 cards
//                (styled like the application): building the area, opening
//                the "Smart Policy Routing" panel (content built, laid out
//                and painted), and one keystroke in a 20,000-character
//                Policy Pack (the text stored, the counts redrawn).
//
//   ./build/bin/BenchPolicy -median 9
//
// Targets: routing <= 10 ms, conflicts <= 50 ms, derivation <= 2 ms,
// 50-page PDF <= 1 s (off the UI thread), opening the panel <= 150 ms, a
// keystroke in the pack <= 16 ms (one frame).
#include "frame/FrameController.h"
#include "frame/Theme.h"
#include "policy/PolicyAdminPanel.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyCardListView.h"
#include "policy/PolicyConflicts.h"
#include "policy/PolicyImport.h"
#include "policy/PolicyLibrary.h"
#include "policy/PolicyRouting.h"
#include "policy/PolicyRoutingPanel.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qy;

namespace {

// Sentence templates of one topic; article() fills %1, %2 and %3 with numbers and each %w with a
// made-up word.
struct Topic
{
    const char *title;
    QStringList sentences;
};

const QList<Topic> &topics()
{
    // Built once on the first call; the eight topics repeat in turn as article numbers grow.
    static const QList<Topic> t = {
        {"Refund and Returns Policy",
         {"Customers may request a refund within %1 days of purchase for %w items.",
          "Agents must verify the order number and the billing ZIP before issuing any refund.",
          "Refunds over $%2 require supervisor approval and a note in the %w ticket.",
          "Store credit is offered when the original payment method has expired.",
          "Do not promise a refund date; the bank takes %3 business days to post it."}},
        {"Identity Verification Standard",
         {"Verify the caller with full name, email and ZIP before discussing the %w account.",
          "For %w changes also confirm the last four digits of the card on file.",
          "Never read a security question answer back to the caller.",
          "Escalate to the fraud queue after %3 failed verification attempts."}},
        {"Escalation Workflow",
         {"Escalate outages affecting more than %2 customers to tier 2 within %3 hours.",
          "Supervisor approval is required before any goodwill credit above $%2.",
          "Document the %w case number and the queue in every escalation note.",
          "Agents may transfer the call to the %w desk without manager approval."}},
        {"Warranty Replacement Procedure",
         {"Replacements ship within %3 business days once the %w fault is confirmed.",
          "The warranty covers manufacturing faults for %1 months from delivery.",
          "Exchange requests outside the warranty window go to the %w team.",
          "Collect the serial number and a photo of the damaged %w unit."}},
        {"Printer Troubleshooting Guide",
         {"Restart the %w printer and print a test page before any replacement.",
          "Check the network cable and the router lights when the %w device is offline.",
          "Record the error code shown on the %w display in the ticket.",
          "Advanced diagnostics need a senior technician and a remote session."}},
        {"Patient Privacy Guideline",
         {"Do not share medical details with anyone other than the patient.",
          "Eligibility and benefits questions need the member id and date of birth.",
          "HIPAA rules apply to every %w note; keep notes administrative.",
          "Transfer clinical questions to the nurse line within %3 minutes."}},
        {"Sales Discount Policy",
         {"Discounts above %3 percent need a signed quote and manager approval.",
          "Log every prospect and the %w product of interest in the CRM.",
          "Contract renewals are quoted %1 days before the end of term.",
          "Never promise a price for the %w bundle before the quote is approved."}},
        {"Billing Dispute Handling",
         {"Chargebacks are answered within %1 days with the invoice and the %w receipt.",
          "A late fee of $%3 may be waived once per year for %w accounts.",
          "Payment plans need finance approval when the balance is over $%2.",
          "Explain every fee line on the invoice before closing the call."}},
    };
    return t;
}

// Made-up product and place words so the library has a realistic vocabulary.
QString word(QRandomGenerator &rng)
{
    // Twenty syllables; the bounded(20) below must keep matching this count.
    static const char *syll[] = {"lar", "ks", "pur", "vex", "on", "tri", "mo", "zel", "qua", "rin",
                                 "dor", "fa", "ny", "sol", "ter", "bri", "ca", "lum", "pex", "go"};
    QString w;
    // bounded(3) yields 0 to 2, so each word has 2 to 4 syllables.
    const int n = 2 + int(rng.bounded(3));
    for (int i = 0; i < n; ++i)
        w += QLatin1String(syll[rng.bounded(20)]);
    return w;
}

// Produces the title, a separator, a made-up word and a blank line, followed by random sentences
// of topic i modulo eight, drawn from the shared generator.
QString article(int i, QRandomGenerator &rng)
{
    const Topic &t = topics().at(i % topics().size());
    QString text = QString::fromLatin1(t.title) + QStringLiteral(" - ") + word(rng) + QStringLiteral("\n\n");
    // The limit is drawn again on every pass, so the loop stops the first time the length reaches
    // a fresh draw between 2000 and 2999. Each article therefore has at least 2000 characters.
    while (text.size() < 2000 + int(rng.bounded(1000))) {
        QString s = t.sentences.at(int(rng.bounded(t.sentences.size())));
        // The numbers range from 7 to 66 for %1, from 20 to 519 for %2 and from 1 to 9 for %3.
        s.replace(QStringLiteral("%1"), QString::number(7 + rng.bounded(60)));
        s.replace(QStringLiteral("%2"), QString::number(20 + rng.bounded(500)));
        s.replace(QStringLiteral("%3"), QString::number(1 + rng.bounded(9)));
        // Replacing one occurrence at a time gives each %w in the sentence its own word; a single
        // replace-all would reuse one word.
        while (s.contains(QStringLiteral("%w")))
            s.replace(s.indexOf(QStringLiteral("%w")), 2, word(rng));
        // About one sentence in four ends its line; the others continue on the same line.
        text += s + (rng.bounded(4) == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
    }
    return text;
}

QJsonArray realisticLibrary()
{
    // The fixed seed makes the library identical on every run. The one generator carries on across
    // all 500 articles, so each article depends on those before it.
    QRandomGenerator rng(7);
    QJsonArray library;
    for (int i = 0; i < 500; ++i)
        library.append(*buildPolicyCard(article(i, rng), QStringLiteral("library_file"),
                                        QStringLiteral("kb-%1.md").arg(i), QStringLiteral("card-%1").arg(i),
                                        QStringLiteral("2025-01-31T00:00:00.000Z")));
    return library;
}

// Cards that share no category, mention no time window, no verification data
// and no approval wording: every pair is compared and none conflicts.
QJsonArray quietLibrary()
{
    // Own fixed seed, so this library does not depend on the realistic one.
    QRandomGenerator rng(11);
    QJsonArray library;
    for (int i = 0; i < 500; ++i) {
        QString text = QStringLiteral("Greeting guideline %1\n").arg(word(rng));
        // Every card repeats the same greeting sentence, varied only by the made-up word, until
        // the text reaches 2000 characters.
        while (text.size() < 2000)
            text += QStringLiteral("Greet the caller warmly and thank them for their patience with the ") + word(rng)
                + QStringLiteral(" team. ");
        QJsonObject card = *buildPolicyCard(text, QStringLiteral("library_file"), QString(),
                                            QStringLiteral("q-%1").arg(i), QStringLiteral("T"));
        card.insert(QStringLiteral("category"), QStringLiteral("Topic %1").arg(i)); // no two share a category
        library.append(card);
    }
    return library;
}

QString auditText(int size)
{
    // Fixed seed, so the audit text is the same on every run.
    QRandomGenerator rng(3);
    static const QStringList lines = {
        "Customer: I was charged twice for my order and I want a refund.",
        "Agent: I can help with that. Can I verify the email and ZIP on the account?",
        "Customer: Sure, it is the one ending in %w at example dot com.",
        "Agent: Thanks. The printer you bought, the %w model, also shows an error?",
        "Customer: Yes, it goes offline every morning and I restart the router.",
        "Agent: I will escalate the device issue to tier 2 and check the warranty.",
        "Customer: Will the replacement ship this week?",
        "Agent: Replacements usually ship within five business days after approval.",
    };
    QString text;
    text.reserve(size + 200);
    for (int i = 0; text.size() < size; ++i) {
        // Line i is stamped with minutes and seconds from i, padded to two digits: i = 0 gives
        // [10:00] and i = 61 gives [11:01]. The eight lines cycle in order.
        QString line = QStringLiteral("[%1:%2] ").arg(10 + i / 60).arg(i % 60, 2, 10, QLatin1Char('0'))
            + lines.at(i % lines.size());
        // Each template holds at most one %w, so one word per line is enough.
        line.replace(QStringLiteral("%w"), word(rng));
        text += line + u'\n';
    }
    text.truncate(size);
    return text;
}

} // namespace

class BenchPolicy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void routeWarm();
    void routeCold();
    void conflictsRealistic();
    void conflictsQuiet();
    void cardDerivation100k();
    void pdf50Pages();
    void buildPolicyArea();
    void openRoutingPanel();
    void packKeystroke();

private:
    // The administration screen's policy area on a fresh profile.
    struct Desk
    {
        // Members are destroyed in reverse order, so the library and the frame go before the
        // context, and the store goes before the profile whose settings path it uses.
        test::TestProfile profile;
        std::unique_ptr<SettingsStore> store;
        AppContext ctx;
        std::unique_ptr<FrameController> frame;
        std::unique_ptr<PolicyLibrary> policy;
    };
    // Each call builds a fresh profile whose stored Policy Pack is pack.
    std::unique_ptr<Desk> desk(const QString &pack = QString());
    // Walltime of each run of work (after one warm-up); the median is
    // reported as the benchmark's result.
    static void reportMedian(const std::function<void()> &before, const std::function<void()> &work);

    // Built once in initTestCase and shared by every benchmark and every desk.
    QJsonArray m_library;
    QString m_audit;
    // Scope used to filter eligible cards in both routing benchmarks.
    PolicyScope m_scope{QStringLiteral("acme"), QStringLiteral("support"), QString(),
                        QStringLiteral("general_customer_service"), QStringLiteral("customer_support")};
    // Holds the generated PDF; the directory is removed with the object.
    QTemporaryDir m_dir;
};

void BenchPolicy::initTestCase()
{
    m_library = realisticLibrary();
    // The audit text routing matches: transcript, blank line, notes.
    m_audit = auditText(180000 - 50) + QStringLiteral("\n\nRefund issued, replacement escalated to tier 2.");
    // Counted only for the log line below.
    qint64 chars = 0;
    for (const QJsonValue &v : std::as_const(m_library))
        chars += v.toObject().value(QLatin1String("text")).toString().size();
    qInfo().noquote() << QStringLiteral("library: %1 cards, %2 characters of text; audit text %3 characters")
                             .arg(m_library.size())
                             .arg(chars)
                             .arg(m_audit.size());
}

void BenchPolicy::routeWarm()
{
    // The router is built once outside the loop, so only route() is timed; routeCold adds the
    // preparation.
    const PolicyRouter router(eligiblePolicyCards(m_library, m_scope, QStringLiteral("T")));
    QList<RoutedPolicy> routed;
    QBENCHMARK {
        routed = router.route(m_audit, 8);
    }
    // The comparison passes only if at least eight cards match the audit text.
    QCOMPARE(routed.size(), 8);
    qInfo().noquote() << QStringLiteral("top card scores %1, last %2").arg(routed.first().matchScore).arg(routed.last().matchScore);
}

void BenchPolicy::routeCold()
{
    QList<RoutedPolicy> routed;
    // Each iteration filters the library and routes from scratch, so the preparation is measured
    // along with the routing.
    QBENCHMARK {
        routed = routePolicies(eligiblePolicyCards(m_library, m_scope, QStringLiteral("T")), m_audit, 8);
    }
    QCOMPARE(routed.size(), 8);
}

void BenchPolicy::conflictsRealistic()
{
    QList<PolicyConflict> conflicts;
    QBENCHMARK {
        conflicts = detectPolicyConflicts(m_library);
    }
    // Holds only if the realistic library produces at least as many conflicts as the cap and
    // detection stops there.
    QCOMPARE(conflicts.size(), kPolicyConflictCap);
}

void BenchPolicy::conflictsQuiet()
{
    // The quiet library is generated before the loop, so only detection is timed.
    const QJsonArray quiet = quietLibrary();
    QList<PolicyConflict> conflicts;
    QBENCHMARK {
        conflicts = detectPolicyConflicts(quiet);
    }
    QCOMPARE(conflicts.size(), 0);
}

void BenchPolicy::cardDerivation100k()
{
    // Articles drawn from their own seed are joined with blank lines and cut to exactly 102,400
    // characters.
    QRandomGenerator rng(5);
    QString text;
    for (int i = 0; text.size() < 100 * 1024; ++i)
        text += article(i, rng) + QStringLiteral("\n\n");
    text.truncate(100 * 1024);
    std::optional<QJsonObject> card;
    QBENCHMARK {
        card = buildPolicyCard(text, QStringLiteral("library_file"), QStringLiteral("big.md"), QStringLiteral("id"),
                               QStringLiteral("T"));
    }
    QVERIFY(card);
}

void BenchPolicy::pdf50Pages()
{
    const QString path = m_dir.filePath(QStringLiteral("fifty.pdf"));
    {
        // The writer and the painter live in this block; leaving it ends painting and finishes the
        // file before extractPdfText reads it.
        QRandomGenerator rng(9);
        QPdfWriter writer(path);
        // At 72 dots per inch, the drawing coordinates below are in points.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Helvetica"), 10));
        for (int page = 0; page < 50; ++page) {
            // The writer starts with one page, so a new page is added only from the second article
            // on.
            if (page)
                writer.newPage();
            // Splitting only on spaces leaves the article's line breaks inside words, where
            // drawText does not break lines.
            const QStringList lines = article(page, rng).split(u' ');
            QString line;
            int y = 40;
            for (const QString &w : lines) {
                line += w + u' ';
                // A line is drawn once it exceeds 90 characters, and the next line starts 14
                // points lower.
                if (line.size() > 90) {
                    painter.drawText(40, y, line);
                    line.clear();
                    y += 14;
                }
            }
            // Draws the words left over after the last full line.
            painter.drawText(40, y, line);
        }
    }
    std::optional<QJsonObject> card;
    PdfText pdf;
    QBENCHMARK {
        pdf = extractPdfText(path);
        card = buildPolicyCard(pdf.text, QStringLiteral("library_file"), QStringLiteral("fifty.pdf"),
                               QStringLiteral("id"), QStringLiteral("T"));
    }
    // Every one of the 50 pages must yield text.
    QCOMPARE(pdf.pagesWithText, 50);
    QVERIFY(card);
}

std::unique_ptr<BenchPolicy::Desk> BenchPolicy::desk(const QString &pack)
{
    // Each desk stores the manager role and the given Policy Pack, then loads the shared 500-card
    // library.
    auto d = std::make_unique<Desk>();
    d->store = std::make_unique<SettingsStore>(d->profile.settingsPath());
    d->store->writeText(key::userRole, QStringLiteral("manager"));
    d->store->writeText(key::policyText, pack);
    d->ctx.store = d->store.get();
    d->frame = std::make_unique<FrameController>(d->ctx);
    d->policy = std::make_unique<PolicyLibrary>(d->ctx, nullptr);
    d->policy->replaceLibrary(m_library);
    return d;
}

// Runs before() untimed, then work() timed, ten times. The first run is a warm-up and is
// discarded. The nine remaining times are sorted, and the one at index 4, the median, is reported
// in milliseconds.
void BenchPolicy::reportMedian(const std::function<void()> &before, const std::function<void()> &work)
{
    QList<qint64> runs;
    for (int i = 0; i < 10; ++i) {
        before();
        QElapsedTimer t;
        t.start();
        work();
        if (i > 0)
            runs.append(t.nsecsElapsed());
    }
    std::sort(runs.begin(), runs.end());
    QTest::setBenchmarkResult(double(runs.at(runs.size() / 2)) / 1e6, QTest::WalltimeMilliseconds);
}

void BenchPolicy::buildPolicyArea()
{
    const auto d = desk();
    std::unique_ptr<PolicyAdminPanel> area;
    // Resetting in before() destroys the previous area outside the timing, so each timed run
    // builds a new one.
    reportMedian([&] { area.reset(); },
                 [&] {
                     area = std::make_unique<PolicyAdminPanel>(*d->frame, *d->policy);
                     area->resize(1000, 2400);
                     area->show();
                     area->grab(); // laid out and painted
                 });
    // Checks the area left from the last run.
    QCOMPARE(area->routingPanel()->cardList()->cardCount(), 500);
}

void BenchPolicy::openRoutingPanel()
{
    const auto d = desk();
    // One area is built outside the timing; only opening the panel is measured.
    PolicyAdminPanel area(*d->frame, *d->policy);
    area.resize(1000, 2400);
    area.show();
    PolicyRoutingPanel *panel = area.routingPanel();
    reportMedian(
        [&] {
            // Closing and processing events in the untimed step keep the work of closing out of
            // the measurement.
            panel->setOpen(false);
            QCoreApplication::processEvents();
        },
        [&] {
            panel->setOpen(true);
            panel->grab(); // laid out and painted, the whole panel
        });
    QCOMPARE(panel->cardList()->cardCount(), 500);
    // Only the rows on screen exist as widgets.
    QVERIFY(panel->cardList()->rowWidgetCount() < 12);
}

void BenchPolicy::packKeystroke()
{
    QString pack;
    // Numbered lines are appended until the pack reaches 20,000 characters, and the end is cut off
    // at that length.
    for (int i = 0; pack.size() < 20000; ++i)
        pack += QStringLiteral("%1. Refunds within 30 days need a receipt; escalate disputes above $200.\n").arg(i);
    pack.truncate(20000);
    const auto d = desk(pack);
    PolicyAdminPanel area(*d->frame, *d->policy);
    area.resize(1000, 2400);
    area.show();
    QPlainTextEdit *editor = area.packEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // Settles the focus and cursor events before timing, so the keystrokes append at the end.
    QCoreApplication::processEvents();
    // Snapshot of the list's bind count, compared after the keystrokes to show that typing did not
    // rebind the card list.
    const quint64 binds = area.routingPanel()->cardList()->bindCount();
    QBENCHMARK {
        QTest::keyClick(editor, Qt::Key_A);
    }
    // Each iteration typed one character, so the stored pack has grown past 20,000.
    QVERIFY(d->policy->packText().size() > 20000);
    // Every keystroke must reach the settings store, not only the library's copy.
    QCOMPARE(d->store->readText(key::policyText), d->policy->packText());
    QCOMPARE(area.routingPanel()->cardList()->bindCount(), binds); // the list was not touched
}

// A custom main instead of QTEST_MAIN, so the fonts and the style sheet are installed before any
// benchmark runs.
int main(int argc, char **argv)
{
    // QPdfWriter draws the PDF's text with the platform's fonts; the panels
    // are styled like the application.
    QApplication app(argc, argv);
    theme::installFonts(app);
    app.setStyleSheet(theme::styleSheet(theme::Appearance::Dark, false));
    BenchPolicy bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "BenchPolicy.moc"
