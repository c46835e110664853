/*
 * Expands the shared request list into a constant table sorted by code and answers look-ups on it.
 * FindRequestCode does the searching, and TranslateRequestConstant copies the name out of the row
 * it finds. The order of the rows is checked while compiling, so a misplaced code stops the build
 * instead of spoiling a search. RequestChangesTable does not use the table: its switch has to be
 * extended by hand when a request that changes a table joins the list.
 */
#include "engine/remote/request_codes.h"

#include <algorithm>
#include <iterator>

namespace engine {

namespace {

constexpr std::string_view ConstantPrefix = "REQUEST_";

// The comparison minds case: "REQUEST_PING" is kept whole, while "RequestModifyUserPassword"
// yields an empty view and so a row without a name.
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
    // Stops at the first row whose code is not below Code, which need not be a match: 45 lands on
    // the row of 50, and the comparison after it turns that into nullptr.
    auto it = std::lower_bound(std::begin(RequestCodes), end, Code,
                               [](const TRequestCode &Row, uint16_t Value) { return Row.Code < Value; });
    return it != end && it->Code == Code ? it : nullptr;
}

// A code that is in no row falls to the default and counts as changing nothing.
bool RequestChangesTable(uint16_t Code) {
    switch (Code) {
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
    case REQUEST_REPAIRTABLE:
    case REQUEST_UPGRADETABLE:
    case REQUEST_EMPTYTABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_OPTIMIZETABLE:
    case REQUEST_COPYTABLE:
    case REQUEST_IMPORTTABLE:
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK:
    case REQUEST_EXECUTESTMT:
    case REQUEST_SAVERESULT:
    case REQUEST_PROCEDURE:
        return true;
    default:
        return false;
    }
}

std::string TranslateRequestConstant(uint16_t Value) {
    const TRequestCode *row = FindRequestCode(Value);
    return row != nullptr ? std::string(row->Name) : std::string();
}

} // namespace engine
