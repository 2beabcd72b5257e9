#pragma once
// Helpers for the product's asynchronous actions: run CPU-heavy work (key
// derivations, vault crypto) off the UI thread and await it as a coroutine,
// and start a coroutine whose failure must not vanish silently.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <type_traits>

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

} // namespace qy
