// The agent screen's hot paths on a very long transcript field (180,000
// characters of a copied ticket page):
//   - one keystroke, alone (the field's own work plus restarting the
//     coalescing timer) and followed by the derived refresh it schedules
//     (paste cleanup, compression and the badge row);
//   - the local work of one generation around the provider call: prompt
//     assembly, the output guard, section parsing and the layout.
//
//   ./build/bin/BenchAgentKeystroke -median 9
//
// Targets: a keystroke with its refresh under 16 ms (one frame); the local
// generation work within 5 ms.
#include "common/JsText.h"
#include "frame/FrameController.h"
#include "screens/AgentScreen.h"
#include "support/TestProfile.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"
#include "wrap/GenerateWrap.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapPrompt.h"
#include "wrap/WrapTemplates.h"

#include <QtTest>

#include <memory>

using namespace qy;

namespace {

// Builds a page of exactly size characters by appending numbered blocks until the length reaches
// the target, then cutting off the overshoot of the last block. The block number varies the call
// number and the minute, so consecutive blocks differ while the surrounding lines repeat verbatim.
QString ticketPage(int size)
{
    QString text;
    // The extra room beyond size absorbs the last block, which starts below the target and ends
    // above it, so the appends do not reallocate.
    text.reserve(size + 4096);
    for (int b = 0; text.size() < size; ++b) {
        const QString n = QString::number(b);
        // Minutes cycle through 10 to 59, so each timestamp keeps two digits; block 0 gives 10 and
        // block 55 gives 15.
        const QString mm = QString::number(10 + b % 50);
        text += QStringLiteral(
                    "Skip to main content\nHome\nViews\nSearch\nTicket #4%1\nSubject: Label printer prints blank\n"
                    "Status: Open\nPriority\nTicket fields\nBrand\nService Zendesk Integrations\nRecording\n"
                    "Playback speed\n1x\n"
                    "[10:%2:02] Customer: Hi, my label printer prints blank labels since this morning (call %1).\n"
                    "[10:%2:09] Agent: Sorry to hear that. Can I verify the account email first?\n"
                    "[10:%2:31] Agent: Thanks, verified. Let us restart the printer and print a test page.\n"
                    "[10:%2:40] Customer: Still blank on attempt %1, the error light is blinking.\n"
                    "[10:%2:52] Agent: I will escalate to a senior tech and set up a replacement if needed.\n"
                    "Related articles\nPrivacy policy\nPowered by Zendesk\n")
                    .arg(n, mm);
    }
    // The cut may land mid-line; only the total length is fixed.
    text.truncate(size);
    return text;
}

// Answer text passed through guardOutput and layoutWrap in localGenerationWork, which then checks
// that one of its action items reaches the laid-out wrap.
const QString kAnswer = QStringLiteral(
    "Summary: Customer's label printer prints blank labels after a driver update.\n"
    "Key Issue: Blank labels; the error light blinks after a restart.\n"
    "Resolution: Verified the account, restarted the printer, escalated to a senior tech.\n"
    "Action Items:\n- Ship a replacement printer\n- Call back in two days\n- Note the driver version\n"
    "Priority: High");

} // namespace

class BenchAgentKeystroke : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keystroke_data();
    void keystroke();
    void localGenerationWork();

private:
    // Declared in build order: the store uses the profile's settings path, the context points at
    // the store, the frame takes the context and the screen takes the frame, so reverse
    // destruction removes the screen before what it was built from.
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    AppContext m_ctx;
    std::unique_ptr<FrameController> m_frame;
    std::unique_ptr<AgentScreen> m_screen;
};

void BenchAgentKeystroke::initTestCase()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_ctx.store = m_store.get();
    m_frame = std::make_unique<FrameController>(m_ctx);
    m_screen = std::make_unique<AgentScreen>(*m_frame);
    m_screen->resize(1100, 1400);
    m_screen->show();
    TranscriptEdit *field = m_screen->transcriptField();
    // Loading the page and flushing right away runs the refresh for the initial text here, so it
    // does not land inside the first measured keystroke.
    field->setPlainText(ticketPage(180000));
    m_screen->flushTranscript();
    // Ctrl+End puts the cursor at the end, so each typed character appends to the transcript.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

void BenchAgentKeystroke::cleanupTestCase()
{
    // The screen was built from the frame, so it is destroyed first.
    m_screen.reset();
    m_frame.reset();
}

void BenchAgentKeystroke::keystroke_data()
{
    QTest::addColumn<bool>("withRefresh");
    QTest::newRow("keystroke only (refresh coalesced)") << false;
    QTest::newRow("keystroke + cleanup, compression, badges") << true;
}

void BenchAgentKeystroke::keystroke()
{
    QFETCH(bool, withRefresh);
    TranscriptEdit *field = m_screen->transcriptField();
    // Without withRefresh, each iteration measures only the field's work and the timer restart;
    // the scheduled refresh stays pending and later keystrokes coalesce into it.
    QBENCHMARK {
        QTest::keyClick(field, Qt::Key_A);
        if (withRefresh)
            m_screen->flushTranscript();
    }
    // Runs any refresh still pending from the loop, so the checks below see badges derived from
    // the latest text.
    m_screen->flushTranscript();
    QVERIFY(!m_screen->badgeTexts().isEmpty());
    // Each iteration appended one character, so the workflow's transcript has grown past the
    // 180,000 characters loaded in initTestCase.
    QVERIFY(m_screen->workflow().transcript().size() > 180000);
}

void BenchAgentKeystroke::localGenerationWork()
{
    GenerateWrap &flow = m_screen->workflow();
    const QString transcript = flow.transcript();
    // The cleanup and compression results are prepared once, outside the timed loop, so the loop
    // measures prompt assembly rather than this derivation.
    const WrapTranscriptPrep prep = wrapTranscriptPrep(flow.cleanup(), flow.compression());
    const QString policy = QStringLiteral("Refunds above 50 USD need supervisor approval.\n").repeated(40);
    const QString style = QStringLiteral("Write in plain, neutral language.");
    // The timestamp is fixed before the loop, so every layout gets the same input.
    const QString generatedAt = localDateTimeText(QDateTime::currentDateTime());
    const QString tmpl = activeTemplate(templateModeDefault, QString());
    QString prompt, wrap;
    QBENCHMARK {
        prompt = buildWrapPrompt(policy, style, prep, transcript, u"medium");
        const QString bounded = guardOutput(kAnswer);
        wrap = layoutWrap(bounded, u"ZD-8821", u"QY-20261214-ABCDEF", tmpl, generatedAt);
    }
    // The prompt must stay at or under 27,000 characters even though the transcript passed in
    // exceeds 180,000.
    QVERIFY(prompt.size() <= 27000);
    QVERIFY(wrap.contains(QStringLiteral("Ship a replacement printer")));
}

QTEST_MAIN(BenchAgentKeystroke)
#include "BenchAgentKeystroke.moc"
