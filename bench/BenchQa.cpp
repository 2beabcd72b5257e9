// Hot paths of the manager's audit: the integrity engine that the panel
// recomputes on every edit of the review fields (timeline, integrity checks,
// compliance-aware wrap), and the reading of an AI answer (parse, normalise,
// red-flag merge). Each is measured at three sizes a factor of ten apart to
// show linear growth. Targets: 180,000 characters with 400-line notes within
// 3 ms; a 200 KB answer within 2 ms.
//   ./build/bin/BenchQa -median 5
#include "qa/QaModel.h"
#include "qa/TruthIntegrity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qy;

namespace {

// A time-stamped call that never names an escalation, so every phrase list
// is searched to the end and every stamped line is looked at. With `dotted`
// each line carries a capital dotted I, the character that makes naive
// lower-casing slow.
QString transcriptOfSize(qsizetype size, bool dotted)
{
    QString s;
    s.reserve(size + 200);
    int i = 0;
    while (s.size() < size) {
        const int t = i * 7;
        s += QStringLiteral("[%1:%2:%3] ")
                 .arg(t / 3600, 2, 10, QLatin1Char('0'))
                 .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(t % 60, 2, 10, QLatin1Char('0'));
        s += (i % 2) ? QStringLiteral("Customer: the printer on floor %1 still shows the error light after "
                                      "the restart.\n")
                           .arg(i)
                     : QStringLiteral("Agent: thanks, let us check the driver version and the cable once more %1.\n")
                           .arg(i);
        if (dotted)
            s.insert(s.size() - 2, QChar(0x0130));
        ++i;
    }
    s.truncate(size);
    return s;
}

QString notesOfLines(int lines)
{
    QString s = QStringLiteral("Summary: Printer error after a driver update; case escalated.\n"
                               "Key Issue: Error light after restart.\nResolution: Refund processed for the "
                               "accessory.\nAction Items:\n");
    for (int i = 0; i < lines; ++i)
        s += QStringLiteral("- Follow up with the customer about step %1 of the troubleshooting plan.\n").arg(i);
    s += QStringLiteral("Priority: High");
    return s;
}

// An answer with prose around a fenced object whose lists are long.
QString answerOfSize(qsizetype size)
{
    QJsonArray coaching, risks, missing;
    const QString entry = QStringLiteral("Coach the agent to confirm the callback number and document the refund "
                                         "approval before closing the ticket.");
    qsizetype total = 0;
    int i = 0;
    while (total < size) {
        const QString e = entry + QStringLiteral(" #%1").arg(i);
        (i % 3 == 0 ? coaching : i % 3 == 1 ? risks : missing).append(e);
        total += e.size() + 8;
        ++i;
    }
    const QJsonObject o{{"qa_score", "84.6"},          {"grade", "B"},          {"confidence", 0.82},
                        {"missing_steps", missing},     {"compliance_flags", QJsonArray{"Refund promise"}},
                        {"risk_flags", risks},          {"coaching_notes", coaching}};
    return QStringLiteral("Here is the audit you asked for:\n```json\n")
        + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QStringLiteral("\n```\nThanks.");
}

} // namespace

class BenchQa : public QObject
{
    Q_OBJECT
private slots:
    void integrityPanel_data();
    void integrityPanel();
    void answer_data();
    void answer();
};

void BenchQa::integrityPanel_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("noteLines");
    QTest::addColumn<bool>("dotted");
    QTest::newRow("18,000 / 40 lines") << 18000 << 40 << false;
    QTest::newRow("180,000 / 400 lines") << 180000 << 400 << false;
    QTest::newRow("1,800,000 / 4,000 lines") << 1800000 << 4000 << false;
    QTest::newRow("180,000 / 400 lines, dotted I on every line") << 180000 << 400 << true;
}

void BenchQa::integrityPanel()
{
    QFETCH(int, size);
    QFETCH(int, noteLines);
    QFETCH(bool, dotted);
    const QString transcript = transcriptOfSize(size, dotted);
    const QString notes = notesOfLines(noteLines);
    const QString policy = QStringLiteral("Refunds within 30 days only. Escalations need a case number.");
    const std::optional<QJsonObject> result =
        QJsonObject{{"qa_score", 80}, {"risk_flags", QJsonArray{"x"}}, {"missing_steps", QJsonArray{}}};
    EscalationTimeline timeline;
    IntegrityReport integrity;
    ComplianceAwareWrap wrap;
    QBENCHMARK {
        timeline = escalationTimeline(transcript);
        integrity = checkTruthIntegrity(transcript, notes);
        wrap = complianceAwareWrap(notes, transcript, policy, result);
    }
    QCOMPARE(timeline.timestampEvidence.size(), 8);
    QCOMPARE(timeline.severity, QStringLiteral("Recommend a manual review."));
    QCOMPARE(integrity.warnings.size(), 1);
    QVERIFY(!wrap.complianceNote.isEmpty());
}

void BenchQa::answer_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("20 KB") << 20000;
    QTest::newRow("200 KB") << 200000;
    QTest::newRow("2 MB") << 2000000;
}

void BenchQa::answer()
{
    QFETCH(int, size);
    const QString text = answerOfSize(size);
    const QString notes = notesOfLines(400) + QStringLiteral("\nI promise a guaranteed refund.");
    const RedFlagRules rules = defaultRedFlagRules();
    const QJsonObject timeline{{"severity", "Low delay"}};
    QJsonObject result;
    QBENCHMARK {
        const auto parsed = parseQaJson(text);
        result = mergeQaResult(*parsed, notes, rules, timeline);
    }
    QCOMPARE(result.value("qa_score").toInt(), 85);
    QVERIFY(result.value("risk_flags").toArray().size() > 2);
}

QTEST_GUILESS_MAIN(BenchQa)
#include "BenchQa.moc"
