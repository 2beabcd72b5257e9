#pragma once
// The text of a caught failure, for status lines and diagnostics.

#include <QString>

#include <exception>

namespace qy {

// The message of an exception: what() read as UTF-8 for anything derived from
// std::exception (the gateway's, the store's and the time limit's errors
// carry their message there), empty for anything else or a null pointer.
inline QString exceptionMessage(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QString();
}

} // namespace qy
