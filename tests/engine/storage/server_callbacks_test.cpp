/*
 * Checks how TServerCallbacks passes server events on to optional callbacks. Each setter stores a
 * client data number with a function, and the matching call hands both the number and its own
 * arguments to that function. Without a callback, a call does nothing or returns an empty result.
 */
#include "engine/storage/server_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(ServerCallbacks, WithoutCallbacksNothingHappensAndRecordsAreZero) {
    TServerCallbacks callbacks;
    uint8_t record[ServerLogRecordSize];
    // The non-zero fill proves that the zeros found afterwards were written by the call.
    std::memset(record, 0xAB, sizeof record);
    callbacks.GetServerLogRecord(1, record);
    EXPECT_EQ(std::count(record, record + sizeof record, 0), static_cast<long>(sizeof record));
    EXPECT_EQ(callbacks.GetServerLogCount(), 0);
    EXPECT_EQ(callbacks.ServerConnect(true, "10.0.0.1"), nullptr);
    // Starts as true, so the check below shows that the call does not turn it to false.
    bool completed = true;
    callbacks.ServerScheduledEvent("Nightly", completed);
    EXPECT_TRUE(completed);
    callbacks.LogServerEvent(record);
    callbacks.ServerStart();
}

TEST(ServerCallbacks, EachCallbackGetsItsClientDataAndArguments) {
    TServerCallbacks callbacks;
    std::vector<std::string> calls;
    int userData = 0;
    callbacks.SetServerStartCallback(
        1, [&](TCallbackClientData Data) { calls.push_back("start " + std::to_string(Data)); });
    callbacks.SetServerConnectCallback(
        2, [&](TCallbackClientData Data, bool IsEncrypted, const std::string &Address, TServerUserData &UserData) {
            calls.push_back("connect " + std::to_string(Data) + (IsEncrypted ? " encrypted " : " plain ") + Address);
            // The address serves only as a token: ServerConnect returns it, and the disconnect
            // callback must receive the same one.
            UserData = &userData;
        });
    callbacks.SetServerDisconnectCallback(
        3, [&](TCallbackClientData Data, TServerUserData UserData, const std::string &Address) {
            calls.push_back("disconnect " + std::to_string(Data) + (UserData == &userData ? " same " : " other ") +
                            Address);
        });
    // Writes only the first byte, so the zero in record[1] shows that the buffer was cleared
    // despite the callback.
    callbacks.SetServerLogRecordCallback(
        4, [&](TCallbackClientData, int32_t Number, uint8_t *Record) { Record[0] = static_cast<uint8_t>(Number); });
    callbacks.ServerStart();
    TServerUserData data = callbacks.ServerConnect(false, "10.0.0.2");
    callbacks.ServerDisconnect(data, "10.0.0.2");
    uint8_t record[ServerLogRecordSize];
    std::memset(record, 0xAB, sizeof record);
    callbacks.GetServerLogRecord(7, record);
    EXPECT_EQ(record[0], 7);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"start 1", "connect 2 plain 10.0.0.2", "disconnect 3 same 10.0.0.2"}));
    // An empty callback removes it.
    callbacks.SetServerStartCallback(0, nullptr);
    callbacks.ServerStart();
    EXPECT_EQ(calls.size(), 3u);
}

} // namespace
} // namespace engine
