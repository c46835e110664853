// Message texts between the layers follow one rule: the NF-e layer and the
// registry look-ups beside it write UTF-8, as their documents are; the
// engine and the desk write Windows-1252, as their data is. The desk calls
// those layers through FromNfe, which turns a failure there into an
// ENfeFailure whose message is the same text in Windows-1252. So every
// message that reaches a window (which catches std::exception and shows its
// what()) is the desk's, and window_pieces.h's Screen puts it on the screen.
#pragma once

#include <exception>
#include <utility>

#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"

namespace app {

// A failure of the NF-e layer or of a registry look-up, in the desk's text.
class ENfeFailure : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Runs Call, a call into the NF-e layer or the registry look-ups, and
// returns what it returns. A silent abort passes as it is.
template <typename TCall> decltype(auto) FromNfe(TCall &&Call) {
    try {
        return std::forward<TCall>(Call)();
    } catch (const ENfeFailure &) {
        throw;
    } catch (const rtl::EAbort &) {
        throw;
    } catch (const std::exception &Error) {
        throw ENfeFailure(rtl::Utf8ToCp1252(Error.what()));
    }
}

} // namespace app
