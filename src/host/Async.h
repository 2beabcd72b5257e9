#pragma once
// Helpers for the product's asynchronous actions: run CPU-heavy work (key
// derivations, vault crypto) off the UI thread and await it as a coroutine,
// start a coroutine whose failure must not vanish silently, and give a
// cancellable call a time limit.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qy {

// Runs fn on the given pool (global pool by default) and resumes the awaiting
// coroutine on its own thread with the result. Exceptions are carried over.
template <typename Fn>
auto runInBackground(Fn fn, QThreadPool *pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    pool->start([promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                promise->addResult(fn());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<R>) {
        co_await future;
        future.waitForFinished(); // rethrows a stored exception
    } else {
        co_return co_await future;
    }
}

// Receives failures of coroutines nobody awaits (the global error capture).
using UnhandledFailureHandler = std::function<void(const QString &message)>;
void setUnhandledFailureHandler(UnhandledFailureHandler handler);
void reportUnhandledFailure(std::exception_ptr error);

// Starts a coroutine without awaiting it; an escaping exception is reported
// to the unhandled-failure handler instead of disappearing.
void launch(QCoro::Task<> task);

// ---- cancellation -----------------------------------------------------------

namespace detail {
struct AbortState
{
    bool aborted = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> handlers;
};
} // namespace detail

// The receiving end of an AbortController: an operation that can be cancelled
// takes one and stops its work (a network call aborts its reply) once the
// controller aborts. A default-constructed signal never fires.
class AbortSignal
{
public:
    AbortSignal() = default;
    bool isAborted() const { return m_state && m_state->aborted; }
    // Runs fn once the controller aborts (soon, if it already has). fn runs
    // from the event loop, never inside abort(), and not at all once
    // `context` is gone - pass the object fn works on (the reply).
    void onAbort(QObject *context, std::function<void()> fn) const;

private:
    friend class AbortController;
    explicit AbortSignal(std::shared_ptr<detail::AbortState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<detail::AbortState> m_state;
};

// Owns the decision to cancel: hand signal() to the operation, call abort()
// to cancel it. Aborting twice does nothing more.
class AbortController
{
public:
    AbortController();
    AbortSignal signal() const { return AbortSignal(m_state); }
    void abort();
    bool isAborted() const { return m_state->aborted; }

private:
    std::shared_ptr<detail::AbortState> m_state;
};

// ---- time limit -------------------------------------------------------------

// What withTimeout fails with when the limit passes first.
class TimeoutError : public std::exception
{
public:
    explicit TimeoutError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Gives a cancellable call a time limit. withTimeout owns the cancellation:
// it starts the call with `start(signal)` and, when `limitMs` passes before
// the call ends, aborts that signal - the call must then wind down promptly
// (the gateway's requests abort their reply, so nothing more is sent or
// received) - waits for it, and fails with TimeoutError(timeoutMessage)
// whatever the call ended with. Otherwise the call's own result or failure
// passes through. Nothing of the call outlives withTimeout, so a late answer
// can't land anywhere. (T must not be void.)
//
//   auto limited = withTimeout<QString>(
//       [gateway, request](AbortSignal abort) { return gateway->generateText(request, abort); },
//       90000, aiTimedOutMessage(label, 90000));
//   const QString answer = co_await limited;
template<typename T>
QCoro::Task<T> withTimeout(std::function<QCoro::Task<T>(AbortSignal)> start, int limitMs, QString timeoutMessage)
{
    AbortController controller;
    QTimer timer;
    timer.setSingleShot(true);
    // abort() only schedules the cancellation, so nothing resumes (and this
    // frame with its timer can't end) while the timer is still signalling.
    QObject::connect(&timer, &QTimer::timeout, [&controller] { controller.abort(); });
    timer.start(std::max(0, limitMs));
    auto call = start(controller.signal());
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        value.emplace(co_await call);
    } catch (...) {
        failure = std::current_exception();
    }
    timer.stop();
    if (controller.isAborted())
        throw TimeoutError(timeoutMessage);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*value);
}

} // namespace qy
