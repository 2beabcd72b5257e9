// Hot paths of wrap generation: bounding and laying out an AI answer, and
// building the wrap prompt from a large transcript. Each is measured at three
// sizes a factor of ten apart to show linear growth.
//   ./build/bin/BenchWrapOutput -median 5
#include "common/PolicyText.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapPrompt.h"
#include "wrap/WrapTemplates.h"

#include <QtTest>

using namespace qy;

namespace {

// An answer shaped like a real one, padded to `size` characters with
// ordinary multi-line section text (and a few bold markers).
QString answerOfSize(qsizetype size)
{
    QString s = QStringLiteral("**Summary:** Customer reported a billing error after the plan change.\n"
                               "Key Issue: Duplicate charge of $49.99 on invoice INV-20931.\n"
                               "Resolution: Refund requested; **supervisor** approved escalation.\n"
                               "Action Items:\n");
    const QString item = QStringLiteral("- Follow up with billing team about the duplicate charge on the account; "
                                        "confirm refund status and notify the customer by email.\n");
    const QString tail = QStringLiteral("Priority: High\nThanks for the details.");
    while (s.size() + item.size() + tail.size() < size)
        s += item;
    s += tail;
    return s;
}

QString transcriptOfSize(qsizetype size)
{
    const QString a = QStringLiteral("Agent: Thanks for calling, can I have the account number for verification?\n");
    const QString c = QStringLiteral("Customer: Sure, it is AC-99812. I was charged twice for the May invoice.\r\n");
    QString s;
    s.reserve(size + a.size());
    while (s.size() < size)
        s += (s.size() / a.size()) % 2 ? c : a;
    s.truncate(size);
    return s;
}

} // namespace

class BenchWrapOutput : public QObject
{
    Q_OBJECT
private slots:
    void answerPipeline_data();
    void answerPipeline();
    void parseUnbounded_data();
    void parseUnbounded();
    void guardSingleLine_data();
    void guardSingleLine();
    void wrapPrompt_data();
    void wrapPrompt();
    void policyNormalisation_data();
    void policyNormalisation();
    void hostileLayout_data();
    void hostileLayout();
};

void BenchWrapOutput::answerPipeline_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("30,000") << 30000;
    QTest::newRow("300,000") << 300000;
    QTest::newRow("3,000,000") << 3000000;
}

// What the agent screen does with one answer: guard it as the raw output,
// parse it, and lay it out (which guards and parses its input again).
void BenchWrapOutput::answerPipeline()
{
    QFETCH(int, size);
    const QString answer = answerOfSize(size);
    const QString tmpl = defaultTemplate();
    QString laidOut;
    QBENCHMARK {
        const QString raw = guardOutput(answer);
        const WrapSections sections = parseSections(raw);
        laidOut = layoutWrap(raw, u"ZD-8821", u"QY-20250131-ABC123", tmpl, QStringLiteral("1/31/2025, 2:05:09 PM"));
        Q_UNUSED(sections);
    }
    QVERIFY(laidOut.size() <= 14500);
}

void BenchWrapOutput::parseUnbounded_data() { answerPipeline_data(); }

// The parser alone on text that was not bounded first (the CLI path).
void BenchWrapOutput::parseUnbounded()
{
    QFETCH(int, size);
    const QString answer = answerOfSize(size);
    WrapSections s;
    QBENCHMARK {
        s = parseSections(answer);
    }
    QVERIFY(!s.priority.isEmpty());
}

void BenchWrapOutput::guardSingleLine_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("50,000") << 50000;
    QTest::newRow("500,000") << 500000;
    QTest::newRow("5,000,000") << 5000000;
}

void BenchWrapOutput::guardSingleLine()
{
    QFETCH(int, size);
    const QString line(size, u'x');
    QString out;
    QBENCHMARK {
        out = guardOutput(line);
    }
    QCOMPARE(out.count(u'\n'), 16);
}

void BenchWrapOutput::wrapPrompt_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("100,000") << 100000;
    QTest::newRow("1,000,000") << 1000000;
    QTest::newRow("10,000,000") << 10000000;
}

void BenchWrapOutput::wrapPrompt()
{
    QFETCH(int, size);
    const QString transcript = transcriptOfSize(size);
    const QString pack = transcriptOfSize(size / 10);
    WrapTranscriptPrep prep;
    prep.cleanupUsed = true;
    prep.originalLineCount = 2000;
    prep.cleanedLineCount = 1500;
    QString prompt;
    QBENCHMARK {
        prompt = buildWrapPrompt(pack, u"  Be brief.  ", prep, transcript, u"short");
    }
    QVERIFY(prompt.size() < 26500);
}

void BenchWrapOutput::policyNormalisation_data() { wrapPrompt_data(); }

void BenchWrapOutput::policyNormalisation()
{
    QFETCH(int, size);
    const QString text = transcriptOfSize(size);
    QString out;
    QBENCHMARK {
        out = normalizePolicyText(text);
    }
    QVERIFY(!out.isEmpty());
}

// Answers whose sections are full of the later sections' placeholders, which
// the template fill expands again at every step: the 3.2 KB answer asks for
// about 2.2 billion characters, the 14 KB one (the most the output guard lets
// through) for far more. Target: laid out within 50 ms and 50 MB (the
// expansion stops at 1,000,000 characters).
void BenchWrapOutput::hostileLayout_data()
{
    QTest::addColumn<QString>("answer");
    const auto nested = [](int a, int b, int c, int d, int priority) {
        return QStringLiteral("Summary: ") + QStringLiteral("{{keyIssue}}").repeated(a) + QStringLiteral("\nKey Issue: ")
            + QStringLiteral("{{resolution}}").repeated(b) + QStringLiteral("\nResolution: ")
            + QStringLiteral("{{actionItems}}").repeated(c) + QStringLiteral("\nAction Items: ")
            + QStringLiteral("{{priority}}").repeated(d) + QStringLiteral("\nPriority: ") + QString(priority, u'x');
    };
    QTest::newRow("3.2 KB nested") << nested(60, 50, 45, 55, 300);
    QTest::newRow("14 KB nested") << nested(240, 220, 200, 230, 2000);
    // One level, but wide: 1,000 copies of a 1,900-character priority.
    QTest::newRow("14 KB wide") << QStringLiteral("Summary: ") + QStringLiteral("{{priority}}").repeated(1000)
            + QStringLiteral("\nPriority: ") + QString(1900, u'x');
}

namespace {
// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 elsewhere.
qint64 procStatusKb(const QByteArray &field)
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
#else
    Q_UNUSED(field);
#endif
    return -1;
}

// Starts a new peak for VmHWM (Linux only).
void resetPeakMemory()
{
#ifdef Q_OS_LINUX
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
#endif
}
} // namespace

void BenchWrapOutput::hostileLayout()
{
    QFETCH(QString, answer);
    const QString raw = guardOutput(answer);
    const QString tmpl = defaultTemplate();
    QString laidOut;
    resetPeakMemory();
    const qint64 before = procStatusKb("VmRSS");
    QBENCHMARK {
        laidOut = layoutWrap(raw, u"ZD-8821", u"QY-20250131-ABC123", tmpl, QStringLiteral("1/31/2025, 2:05:09 PM"));
    }
    QVERIFY(laidOut.size() <= 14500);
    // The memory the layout needed on top of what the process held (Linux only).
    static QByteArray reported;
    if (before >= 0 && reported != QTest::currentDataTag()) {
        reported = QTest::currentDataTag();
        qInfo().noquote() << QStringLiteral("peak memory above the start: %1 MB")
                                 .arg(double(procStatusKb("VmHWM") - before) / 1024.0, 0, 'f', 1);
    }
}

QTEST_GUILESS_MAIN(BenchWrapOutput)
#include "BenchWrapOutput.moc"
