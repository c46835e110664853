#include "platform/db/provider.h"

namespace db {

EUpdateError IProviderSupport::PSGetUpdateException(const std::exception_ptr &E, const EUpdateError *Prev) {
    std::string message;
    try {
        if (E)
            std::rethrow_exception(E);
    } catch (const std::exception &Error) {
        message = Error.what();
    } catch (...) {
    }
    return EUpdateError(message, E, 0, Prev ? Prev->ErrorCode() : 0);
}

} // namespace db
