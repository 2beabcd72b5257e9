#include "host/Async.h"

#include <QDebug>

#include <stdexcept>

namespace qy {
namespace {
UnhandledFailureHandler &handlerSlot()
{
    static UnhandledFailureHandler h;
    return h;
}

QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
}
} // namespace

void setUnhandledFailureHandler(UnhandledFailureHandler handler) { handlerSlot() = std::move(handler); }

void reportUnhandledFailure(std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QString();
    }
    if (handlerSlot())
        handlerSlot()(message);
    else
        qWarning("Quillary: unhandled asynchronous failure");
}

void AbortSignal::onAbort(QObject *context, std::function<void()> fn) const
{
    if (!m_state || !context)
        return;
    if (m_state->aborted) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        return;
    }
    m_state->handlers.emplace_back(QPointer<QObject>(context), std::move(fn));
}

AbortController::AbortController()
    : m_state(std::make_shared<detail::AbortState>())
{
}

void AbortController::abort()
{
    if (m_state->aborted)
        return;
    m_state->aborted = true;
    // Queued: an abort raised from a timer or a signal must not resume
    // coroutines (and destroy their frames) while that emission is running.
    auto handlers = std::move(m_state->handlers);
    for (auto &[context, fn] : handlers)
        if (context)
            QMetaObject::invokeMethod(context.data(), std::move(fn), Qt::QueuedConnection);
}

void launch(QCoro::Task<> task)
{
    // The wrapper coroutine starts eagerly and owns the task until it ends.
    guarded(std::move(task));
}

} // namespace qy
