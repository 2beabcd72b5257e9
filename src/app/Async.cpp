/*
 * Keeps the one unhandled-failure handler and wraps launched coroutines so that any exception
 * escaping them becomes a message for that handler.
 */
#include "app/Async.h"

#include <QDebug>

#include <stdexcept>

namespace qy {
namespace {
UnhandledFailureHandler &handlerSlot()
{
    // A function-local static, built on first use; until set it is empty, and failures then only
    // produce a fixed warning.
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

void launch(QCoro::Task<> task)
{
    // The wrapper coroutine starts eagerly and owns the task until it ends.
    guarded(std::move(task));
}

} // namespace qy
