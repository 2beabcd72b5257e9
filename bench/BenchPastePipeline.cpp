// The agent's paste path: preparePaste on the pasted text, then
// compressTranscript on the prepared text, as the agent screen runs it on
// every change of the transcript field. Inputs at three sizes a factor of
// ten apart (18,000 / 180,000 / 1,800,000 characters) show how time grows.
//
//   ./build/bin/BenchPastePipeline -median 9
//
// Targets: 180,000 characters within 2 ms (median), 1,800,000 within 20 ms.
#include "transcript/PasteCleanup.h"
#include "transcript/PasteLineFacts.h"
#include "transcript/TranscriptCompression.h"

#include <QtTest>

using namespace qy;

namespace {

// One screen of a copied contact-centre ticket page: navigation, ticket
// fields, the integration panel and recording player, a stretch of the call
// and the sidebar. Block numbers vary the call and the ids the way a long
// page does; the furniture repeats verbatim.
QString ticketPageBlock(int b)
{
    const QString n = QString::number(b);
    const QString mm = QString::number(10 + b % 50);
    return QStringLiteral(
               "Skip to main content\n Home\nViews\n\tTickets\nSearch\nTicket #4%1213\n"
               "Subject: Label printer prints blank labels\nStatus: Open\nPriority\nNormal\nAssignee*\n"
               "Sam  Turner\nTags\nprinter   label_issue\nTicket fields\nBrand\nAcme Support\nType*\nIncident\n"
               "Zoom Engagement ID: 8f2c-%1-77a\nZoom Call Duration: 12:41\nST Printing Queue\n"
               "Service Zendesk Integrations\nCall via Zoom Contact Center\n"
               "Created by Zoom Contact Center | Call ID: 99%1\nRecording\nPlayback speed\n1x\nMar 4 10:15 am\n"
               "[10:%2:02] Customer: Hi, my label printer prints blank labels since this morning (call %1).\n"
               "[10:%2:09] Agent: Sorry to hear that. Can I verify the account email first?\n"
               "[10:%2:20] Customer: Sure, it is jane%1@example.com.\n"
               "[10:%2:31] Agent: Thanks, verified. Let us restart the printer and print a test page.\n"
               "[10:%2:40] Customer: Still blank on attempt %1, the error light is blinking.\n"
               "[10:%2:52] Agent: I will escalate to a senior tech and set up a replacement if needed.\n"
               "\n\nRelated articles\nHow to reset your printer\nPrivacy policy\nTerms of service\n"
               "Powered by Zendesk\n1, 2, 3, 4, 5, 6\n\u2022\n")
        .arg(n, mm);
}

// A page with furniture and prose but no conversation: the provider path
// keeps too little, so the generic path looks at every line as well.
QString prosePageBlock(int b)
{
    const QString n = QString::number(b);
    return QStringLiteral("Home\nDashboard\nSearch\nSettings\nHelp\nNotifications\nProfile\nLog out\n"
                          "Our team has published the quarterly newsletter number %1 with stories from the field.\n"
                          "Read about the new office, the garden project and the summer party plans.\n"
                          "12 views\n3 comments\nhttps://intranet.example.com/news/%1\nRelated articles\n"
                          "Knowledge base\nPowered by Intranet\nReply\nForward\nArchive\nOK\n\u00A0\u00A0\n"
                          "Photos from the garden project, week %1, are in the shared album as usual.\n")
        .arg(n);
}

QString build(QString (*block)(int), int size)
{
    QString text;
    text.reserve(size + 4096);
    for (int b = 0; text.size() < size; ++b)
        text += block(b);
    text.truncate(size);
    return text;
}

} // namespace

class BenchPastePipeline : public QObject
{
    Q_OBJECT
private slots:
    void agentPath_data();
    void agentPath();
    void dottedCapitalLine_data();
    void dottedCapitalLine();
};

void BenchPastePipeline::agentPath_data()
{
    QTest::addColumn<QString>("text");
    for (const int size : {18000, 180000, 1800000}) {
        QTest::newRow(qPrintable(QStringLiteral("ticket page %1 chars").arg(size))) << build(&ticketPageBlock, size);
    }
    for (const int size : {18000, 180000, 1800000}) {
        QTest::newRow(qPrintable(QStringLiteral("prose page %1 chars").arg(size))) << build(&prosePageBlock, size);
    }
}

void BenchPastePipeline::agentPath()
{
    QFETCH(QString, text);
    PasteCleanupResult prepared;
    CompressionResult compressed;
    QBENCHMARK {
        prepared = preparePaste(text);
        compressed = compressTranscript(prepared.text.isEmpty() ? text : prepared.text);
    }
    // Keep the work observable and say once what the path did.
    QVERIFY(!compressed.compressedText.isEmpty());
    static QByteArray reported;
    if (reported == QTest::currentDataTag())
        return;
    reported = QTest::currentDataTag();
    qInfo().noquote() << QStringLiteral("%1 -> %2 (%3 of %4 lines), compression %5, %6 chars sent")
                             .arg(prepared.reason.left(40))
                             .arg(prepared.bounded ? QStringLiteral("bounded") : QStringLiteral("not bounded"))
                             .arg(prepared.cleanedLineCount)
                             .arg(prepared.originalLineCount)
                             .arg(compressed.used ? QStringLiteral("used") : QStringLiteral("not used"))
                             .arg(compressed.compressedChars);
}

// One long line full of U+0130 (whose lower-case form is two characters):
// lower-casing it must stay linear (Qt 6.4's own toLower turns quadratic).
// 1 MB and 3 MB of it, scored on its own and through the paste path.
void BenchPastePipeline::dottedCapitalLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("wholePaste");
    for (const int size : {1000000, 3000000}) {
        const QString line = QStringLiteral("İ").repeated(size) + QStringLiteral(" refund failed");
        QTest::newRow(qPrintable(QStringLiteral("evidenceScore %1 chars").arg(size))) << line << false;
        QTest::newRow(qPrintable(QStringLiteral("preparePaste %1 chars").arg(size))) << line << true;
    }
}

void BenchPastePipeline::dottedCapitalLine()
{
    QFETCH(QString, line);
    QFETCH(bool, wholePaste);
    int score = 0;
    QBENCHMARK {
        if (wholePaste)
            score = preparePaste(line).cleanedLineCount;
        else
            score = evidenceScore(line);
    }
    QVERIFY(score != 0);
}

QTEST_APPLESS_MAIN(BenchPastePipeline)
#include "BenchPastePipeline.moc"
