/*
 * Checks the table of request codes by looking up names, by walking all its rows, and by picking
 * out the rows whose reply is not read. The walk looks up each row again by its code, which ties
 * the table and the lookup together.
 */
#include "engine/remote/request_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace engine {
namespace {

TEST(RequestCodes, TranslateToTheirConstantNames) {
    struct Case {
        uint16_t Code;
        const char *Name;
    };
    const Case cases[] = {
        {1, "REQUEST_PING"},
        {1360, "REQUEST_DELETERECORDBLOCK"},
        {0, "REQUEST_CONNECTPARAMS"},
        {780, "REQUEST_CALLBACKRESPONSE"},
        {840, ""}, // a request without a constant name
        {2, ""},   // no request at all
        {65535, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateRequestConstant(c.Code), c.Name) << c.Code;
}

TEST(RequestCodes, EveryCodeAndNameAppearsOnce) {
    std::set<uint16_t> codes;
    std::set<std::string_view> names;
    size_t unnamed = 0;
    for (const TRequestCode &row : AllRequestCodes()) {
        EXPECT_TRUE(codes.insert(row.Code).second) << row.Code;
        // Compares addresses, so the lookup must return the table's own row and not a copy.
        EXPECT_EQ(FindRequestCode(row.Code), &row) << row.Code;
        if (row.Name.empty())
            ++unnamed;
        else
            EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    }
    EXPECT_EQ(unnamed, 1u); // 840
    EXPECT_EQ(codes.size(), 154u);
}

TEST(RequestCodes, OnlyPingLogoutAndCallbackAnswersGoUnanswered) {
    std::set<uint16_t> unanswered;
    for (const TRequestCode &row : AllRequestCodes())
        if (!row.ReplyRead)
            unanswered.insert(row.Code);
    // Compared as a whole set: a further row without a reply fails here until it is listed.
    EXPECT_EQ(unanswered, (std::set<uint16_t>{REQUEST_PING, REQUEST_LOGOUT, REQUEST_CALLBACKRESPONSE}));
    EXPECT_EQ(FindRequestCode(RequestModifyUserPassword)->Sender, TRequestSender::Session);
    EXPECT_EQ(FindRequestCode(REQUEST_EXECUTESTMT)->Sender, TRequestSender::Statement);
}

} // namespace
} // namespace engine
