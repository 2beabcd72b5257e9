#pragma once
// Small helpers for the stored JSON lists (event log, histories, ledgers),
// which keep their newest entries first and are cut to a cap when written.

#include <QJsonArray>

namespace qy {

// The first n entries of a list (the whole list when it is shorter).
inline QJsonArray firstN(const QJsonArray &list, int n)
{
    if (list.size() <= n)
        return list;
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out.append(list.at(i));
    return out;
}

} // namespace qy
