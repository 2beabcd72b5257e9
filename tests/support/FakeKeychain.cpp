/*
 * Serves keychain reads and writes from the in-memory entries map and counts every call, failed or
 * not. Absent mode fails both calls with an error; RefusesWrites lets reads through but fails
 * writes.
 */
#include "support/FakeKeychain.h"

namespace qy::test {

QCoro::Task<KeychainReply> FakeKeychain::read(QString name)
{
    // Counted before the mode check, so failed calls are counted too.
    ++reads;
    KeychainReply r;
    if (mode == Mode::Absent) {
        // Only the error text is set; status is not assigned on this path.
        r.error = QStringLiteral("No keychain service available");
        co_return r;
    }
    const auto it = entries.constFind(name);
    // A missing name reports NotFound with no error text.
    if (it == entries.constEnd()) {
        r.status = KeychainReply::Status::NotFound;
        co_return r;
    }
    r.status = KeychainReply::Status::Ok;
    r.secret = *it;
    co_return r;
}

QCoro::Task<KeychainReply> FakeKeychain::write(QString name, QByteArray secret)
{
    ++writes;
    KeychainReply r;
    // Absent and RefusesWrites both fail here with the same message, leaving entries untouched.
    if (mode != Mode::Present) {
        r.error = QStringLiteral("Access denied");
        co_return r;
    }
    entries.insert(name, secret);
    r.status = KeychainReply::Status::Ok;
    co_return r;
}

} // namespace qy::test
