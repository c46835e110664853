/*
 * Builds and throws the database exceptions, and passes exceptions caught elsewhere to one handler
 * for the whole process. That handler sits in a function-local static behind Handler() and is read
 * and replaced only under handlerLock.
 */
#include "platform/db/database_error.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/db/components.h"

namespace db {

namespace {

std::mutex handlerLock;
TExceptionHandler &Handler() {
    static TExceptionHandler handler;
    return handler;
}

} // namespace

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string text;
    auto argument = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A %s with no argument left is copied as it stands, and surplus arguments are dropped:
        // "%s of %s" with the one argument A gives "A of %s".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && argument != arguments.end()) {
            text += *argument++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

void DatabaseError(const std::string &message, const TComponent *component) {
    throw EDatabaseError(message, component ? component->GetName() : std::string());
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> arguments,
                      const TComponent *component) {
    DatabaseError(FormatText(format, arguments), component);
}

void SetExceptionHandler(TExceptionHandler handler) {
    std::lock_guard guard(handlerLock);
    Handler() = std::move(handler);
}

void HandleException(std::exception_ptr error) {
    TExceptionHandler handler;
    {
        std::lock_guard guard(handlerLock);
        // The handler is copied under the lock and called outside it, so it may itself call
        // SetExceptionHandler without a deadlock.
        handler = Handler();
    }
    if (handler) {
        handler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const rtl::EAbort &) {
        // silent by definition
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
}

} // namespace db
