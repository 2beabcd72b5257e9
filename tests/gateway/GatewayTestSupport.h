#pragma once
// Runs a gateway task to its end on a nested event loop and hands back either
// its value or the message it failed with (QCoro::waitFor alone never returns
// for a task that throws).

#include "gateway/ProviderGateway.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qy::test {

template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    QString error; // the GatewayError (or TimeoutError) message when value is empty
    bool ok() const { return value.has_value(); }
};

template<typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> out;
    try {
        out.value.emplace(co_await task);
    } catch (const GatewayError &e) {
        out.error = e.message();
    } catch (const TimeoutError &e) {
        out.error = e.message();
    } catch (const std::exception &e) {
        out.error = QStringLiteral("unexpected exception: ") + QString::fromUtf8(e.what());
    }
    co_return out;
}

template<typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome<T>(std::move(task)));
}

} // namespace qy::test
