/*
 * Builds policy-card fixtures by passing text through buildPolicyCard with the library_file source
 * and a fixed time stamp, so the same input always gives the same card. samplePolicyLibrary cycles
 * through seven templates and fills their placeholders with values derived from the card index, so
 * each card gets a unique title and different numbers.
 */
#include "support/PolicySamples.h"

#include "policy/PolicyCard.h"

#include <QStringList>

namespace qy::test {

QJsonObject samplePolicyCard(const QString &text, const QString &id, const QString &fileName)
{
    // When buildPolicyCard yields nullopt the result is an empty object, and samplePolicyLibrary
    // still appends that empty object in its slot.
    return buildPolicyCard(text, QStringLiteral("library_file"), fileName, id,
                           QStringLiteral("2025-01-31T14:05:09.000Z"))
        .value_or(QJsonObject());
}

QJsonArray samplePolicyLibrary(int n)
{
    static const QStringList topics = {
        QStringLiteral("Refund and Returns Policy %1\n"
                       "Customers may request a refund within %2 days of purchase for unused items.\n"
                       "Refunds over $%3 require supervisor approval and a note in the ticket.\n"
                       "Store credit is offered when the original payment method has expired."),
        QStringLiteral("Identity Verification Standard %1\n"
                       "Verify the caller with full name, email and ZIP before discussing the account.\n"
                       "For address changes also confirm the last four digits of the card on file.\n"
                       "Escalate to the fraud queue after %2 failed verification attempts."),
        QStringLiteral("Escalation Workflow %1\n"
                       "Escalate outages affecting more than %3 customers to tier 2 within %2 hours.\n"
                       "Document the case number and the queue in every escalation note.\n"
                       "Agents may transfer the call to the billing desk without manager approval."),
        QStringLiteral("Warranty Replacement Procedure %1\n"
                       "Replacements ship within %2 business days once the fault is confirmed.\n"
                       "The warranty covers manufacturing faults for 12 months from delivery.\n"
                       "Collect the serial number and a photo of the damaged unit."),
        QStringLiteral("Printer Troubleshooting Guide %1\n"
                       "Restart the printer and print a test page before any replacement.\n"
                       "Check the network cable and the router lights when the device is offline.\n"
                       "Record the error code shown on the display in the ticket."),
        QStringLiteral("Patient Privacy Guideline %1\n"
                       "Do not share medical details with anyone other than the patient.\n"
                       "Eligibility and benefits questions need the member id and date of birth.\n"
                       "Transfer clinical questions to the nurse line within %2 minutes."),
        QStringLiteral("Sales Discount Policy %1\n"
                       "Discounts above %2 percent need a signed quote and manager approval.\n"
                       "Log every prospect and the product of interest in the CRM.\n"
                       "Never promise a price for a bundle before the quote is approved."),
    };
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        // Not every topic uses every number.
        QString text = topics.at(i % topics.size());
        // %1 becomes a letter that advances once per full cycle, followed by the index: i = 0
        // gives A0, i = 7 gives B7, and i = 183 wraps to A183 because 183 / 7 = 26 and 26 % 26 =
        // 0.
        text.replace(QStringLiteral("%1"),
                     QString(QChar(u'A' + (i / int(topics.size())) % 26)) + QString::number(i));
        // Plain replace leaves a template without this placeholder untouched. The value ranges
        // from 3 to 42: i = 1 gives 10, and i = 6 gives 3 + 42 % 40 = 5.
        text.replace(QStringLiteral("%2"), QString::number(3 + (i * 7) % 40));
        // The value ranges from 50 to 449; for example, i = 1 gives 63.
        text.replace(QStringLiteral("%3"), QString::number(50 + (i * 13) % 400));
        // Ids run card-0, card-1 and so on in loop order, with no file name.
        out.append(samplePolicyCard(text, QStringLiteral("card-%1").arg(i)));
    }
    return out;
}

} // namespace qy::test
