#pragma once
// An in-memory credential store for key-store tests: present, absent (no
// keychain on the session), refusing writes, or forgetting its entries as a
// reset keychain does.

#include "security/Keychain.h"

#include <QHash>

namespace qy::test {

class FakeKeychain final : public KeychainApi
{
public:
    enum class Mode { Present, Absent, RefusesWrites };
    Mode mode = Mode::Present;
    QHash<QString, QByteArray> entries;
    int reads = 0, writes = 0;

    QCoro::Task<KeychainReply> read(QString name) override;
    QCoro::Task<KeychainReply> write(QString name, QByteArray secret) override;
};

} // namespace qy::test
