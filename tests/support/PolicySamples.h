#pragma once
// Policy cards for tests and benchmarks: realistic articles over a dozen
// topics, with windows, verification lists and approval rules that give the
// conflict detector something to find.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace qy::test {

// A card made from text the way the library makes one (normalised, titled,
// categorised), with a fixed id and time stamp.
QJsonObject samplePolicyCard(const QString &text, const QString &id, const QString &fileName = QString());

// n active cards, ids "card-0" ... "card-{n-1}", library order.
QJsonArray samplePolicyLibrary(int n);

} // namespace qy::test
