#include "security/Keychain.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace qy {

namespace {

// One job's outcome, shared by the job's finished handler and the time
// limit; whichever comes first settles it and resumes the waiting coroutine.
struct PendingJob
{
    bool settled = false;
    KeychainReply reply;
    std::coroutine_handle<> waiter;

    void settle(KeychainReply r)
    {
        if (settled)
            return;
        settled = true;
        reply = std::move(r);
        if (auto h = std::exchange(waiter, {})) {
            // Resume from the event loop, never from inside the keychain
            // library's own callback.
            QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
        }
    }
};

struct PendingAwaiter
{
    std::shared_ptr<PendingJob> pending;
    bool await_ready() const noexcept { return pending->settled; }
    void await_suspend(std::coroutine_handle<> h) { pending->waiter = h; }
    KeychainReply await_resume() const { return pending->reply; }
};

KeychainReply replyFor(const QKeychain::Job &job, bool reading)
{
    KeychainReply r;
    switch (job.error()) {
    case QKeychain::NoError:
        r.status = KeychainReply::Status::Ok;
        if (reading)
            r.secret = static_cast<const QKeychain::ReadPasswordJob &>(job).binaryData();
        break;
    case QKeychain::EntryNotFound:
        r.status = reading ? KeychainReply::Status::NotFound : KeychainReply::Status::Unavailable;
        break;
    default:
        r.status = KeychainReply::Status::Unavailable;
        // QtKeychain's texts describe the backend ("No keychain service
        // available", "Cannot autolaunch D-Bus ..."); they never carry data.
        r.error = job.errorString().left(300);
        break;
    }
    return r;
}

std::shared_ptr<PendingJob> startJob(QKeychain::Job *job, bool reading, int timeoutMs)
{
    auto pending = std::make_shared<PendingJob>();
    // The job deletes itself once it has finished, also when we stopped
    // waiting for it: a late answer then has nobody to tell.
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, [pending, reading](QKeychain::Job *j) {
        pending->settle(replyFor(*j, reading));
    });
    QTimer::singleShot(timeoutMs, job, [pending, timeoutMs] {
        KeychainReply r;
        r.error = QStringLiteral("The device keychain did not answer within %1 seconds.").arg(timeoutMs / 1000.0);
        pending->settle(std::move(r));
    });
    job->start();
    return pending;
}

} // namespace

QString SystemKeychain::serviceName() { return QStringLiteral("com.quillary.desktop"); }

QCoro::Task<KeychainReply> SystemKeychain::read(QString name)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(name);
    PendingAwaiter awaiter{startJob(job, true, m_timeoutMs)};
    co_return co_await awaiter;
}

QCoro::Task<KeychainReply> SystemKeychain::write(QString name, QByteArray secret)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(name);
    job->setBinaryData(secret);
    PendingAwaiter awaiter{startJob(job, false, m_timeoutMs)};
    co_return co_await awaiter;
}

} // namespace qy
