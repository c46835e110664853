#include "engine/remote/request_codes.h"

#include <algorithm>
#include <iterator>

namespace engine {

namespace {

constexpr std::string_view ConstantPrefix = "REQUEST_";

constexpr std::string_view ConstantName(std::string_view Identifier) {
    return Identifier.starts_with(ConstantPrefix) ? Identifier : std::string_view();
}

#define QUORVEL_REQUEST_ROW(Identifier, Code, Sender, ReplyRead)                                                       \
    TRequestCode{Code, ConstantName(#Identifier), TRequestSender::Sender, ReplyRead},
constexpr TRequestCode RequestCodes[] = {QUORVEL_REMOTE_REQUESTS(QUORVEL_REQUEST_ROW)};
#undef QUORVEL_REQUEST_ROW

// The look-up below is a binary search, and a code appears once.
constexpr bool StrictlyAscending() {
    for (size_t i = 1; i < std::size(RequestCodes); ++i)
        if (RequestCodes[i - 1].Code >= RequestCodes[i].Code)
            return false;
    return true;
}
static_assert(StrictlyAscending(), "request codes must be listed once each, in ascending order");

} // namespace

std::span<const TRequestCode> AllRequestCodes() {
    return RequestCodes;
}

const TRequestCode *FindRequestCode(uint16_t Code) {
    auto end = std::end(RequestCodes);
    auto it = std::lower_bound(std::begin(RequestCodes), end, Code,
                               [](const TRequestCode &Row, uint16_t Value) { return Row.Code < Value; });
    return it != end && it->Code == Code ? it : nullptr;
}

std::string TranslateRequestConstant(uint16_t Value) {
    const TRequestCode *row = FindRequestCode(Value);
    return row != nullptr ? std::string(row->Name) : std::string();
}

} // namespace engine
