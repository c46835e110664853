// Repair and upgrade of a remote cursor's table run on the server as one
// request each: the request's bytes, the server's progress and log lines
// passed to the callbacks in the order they arrive, and the server's
// result returned.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../remote/scripted_server.h"
#include "../sessions/session_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/remote/request_codes.h"

namespace engine {
namespace {

using namespace engine::testing;

// Builds a one-byte parameter. The count-and-character constructor keeps a zero byte, so B(0) has
// length 1 rather than being empty.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

// Both ids are handed out by the script. CursorID must come back as the first parameter of the
// three recorded requests, while DatabaseID is not checked again.
constexpr int32_t DatabaseID = 4;
constexpr int32_t CursorID = 17;

class RemoteRepair : public SessionTest {};

TEST_F(RemoteRepair, RepairAndUpgradeAreOneRequestEach) {
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_OPENDATADIR);
        peer.Reply(0, {Bytes(DatabaseID), B(0)});
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CREATECURSOR);
        peer.Reply(0, {Bytes(CursorID)});
        // The two passes answer the two RepairTable calls. Both replies carry code 0, so the false
        // and then true that the client returns come from the result byte, not from the code.
        for (uint8_t result : {0, 1}) {
            requests.push_back(peer.ReadRequest());
            // Callbacks go out before the reply, while the client is still waiting inside its
            // call.
            peer.Callback(CallbackSteppedProgress, {"Verifying headers", Bytes<uint16_t>(0)});
            peer.Callback(CallbackLog, {"Verification of table stock started at now"});
            peer.Callback(CallbackProgress, {Bytes<uint16_t>(30)});
            peer.Callback(CallbackSteppedProgress, {"Verifying headers", Bytes<uint16_t>(100)});
            peer.Callback(CallbackLog, {"Invalid total record count of 7"});
            peer.Reply(0, {B(result)});
        }
        requests.push_back(peer.ReadRequest());
        peer.Callback(CallbackLog, {"Upgrade of table stock to version 4.00 started at now"});
        peer.Callback(CallbackSteppedProgress, {"Upgrading records for stock", Bytes<uint16_t>(50)});
        peer.Reply(0);
    }});
    TDataSession &session = RemoteSession(server.Port());
    TDataDirectory *database = session.OpenDataDirectory("vendas", "", false);
    auto cursor = std::make_unique<TDataCursor>(*database);
    cursor->SetTableName("stock");
    cursor->SetExclusive(true);
    std::vector<std::string> events;
    // The three callbacks append to one vector, so the order across the different kinds can be
    // checked as well as the content. A step and its percent are joined, so "Verifying headers"
    // with 0 becomes "Verifying headers 0".
    auto listen = [&] {
        cursor->SetProgressCallback(
            0, [&](TCallbackClientData, uint16_t Percent) { events.push_back("progress " + std::to_string(Percent)); });
        cursor->SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            events.push_back(Step + " " + std::to_string(Percent));
        });
        cursor->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { events.push_back(Line); });
    };
    listen();
    // The first five flags are sent in argument order, one byte each: 1, 0, 1, 1, 0 here. The
    // sixth is dropped.
    EXPECT_FALSE(cursor->RepairTable(true, false, true, true, false, true));
    // RecoverDeletedRecords does not travel.
    EXPECT_TRUE(cursor->RepairTable(false, true, false, true, true, false));
    cursor->Remote()->UpgradeTable(true, false);
    // The script fills requests by reference, so it has to finish before they are read below.
    server.Join();

    const std::vector<std::string> run{"Verifying headers 0", "Verification of table stock started at now",
                                       "progress 30", "Verifying headers 100", "Invalid total record count of 7"};
    // Five events per repair, twice, then two for the upgrade: twelve in all.
    std::vector<std::string> expected = run;
    expected.insert(expected.end(), run.begin(), run.end());
    expected.push_back("Upgrade of table stock to version 4.00 started at now");
    expected.push_back("Upgrading records for stock 50");
    EXPECT_EQ(events, expected);
    const std::vector<std::pair<uint16_t, TParams>> sent{
        {REQUEST_REPAIRTABLE, {Bytes(CursorID), "stock", B(1), B(0), B(1), B(1), B(0)}},
        {REQUEST_REPAIRTABLE, {Bytes(CursorID), "stock", B(0), B(1), B(0), B(1), B(1)}},
        {REQUEST_UPGRADETABLE, {Bytes(CursorID), "stock", B(1), B(0)}},
    };
    // Stops the test on a count mismatch, since the loop indexes requests by the size of sent.
    ASSERT_EQ(requests.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(requests[i].Header.RequestCode, sent[i].first) << i;
        EXPECT_EQ(requests[i].Params, sent[i].second) << i;
    }
    // The script has no steps left, so nothing would answer a further request. Setting Continue to
    // false declines a reconnect when the cursor is destroyed.
    session.RemoteSession().SetReconnectCallback(0,
                                                 [](TCallbackClientData, bool &Continue, bool &) { Continue = false; });
    cursor.reset();
}

} // namespace
} // namespace engine
