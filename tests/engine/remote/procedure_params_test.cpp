/*
 * Checks how procedure parameters travel: definitions as images of a fixed size, one area per
 * value, and BLOBs as separate blocks behind them. QuantityAndNote supplies a valid set that the
 * tests send as it is, spoil in one place, or use as stale output that must be cleared. One test
 * runs a client against a scripted server, two work on a bare frame buffer, and the last calls a
 * session directly within the process.
 */
#include "engine/remote/procedure_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/remote/remote_session.h"
#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "scripted_server.h"
#include "session_client.h"

namespace engine::testing {
namespace {

TFieldDefinition Parameter(const char *Name, uint8_t DataType, uint16_t DataSize, uint16_t Offset) {
    TFieldDefinition definition;
    definition.FieldName = Name;
    definition.DataType = DataType;
    definition.DataSize = DataSize;
    definition.Offset = Offset;
    return definition;
}

std::string Image(const TFieldDefinition &Definition) {
    std::string image(FieldDefinitionSize, '\0');
    EncodeFieldDefinition(Definition, reinterpret_cast<uint8_t *>(image.data()));
    return image;
}

// A BLOB parameter's area: its leading byte, its length and its reference.
std::string BlobArea(uint32_t Length, uint32_t Reference) {
    // With two four-byte numbers behind the leading byte an area takes 9 bytes, one more than the
    // DataSize of 8 in its definition.
    return std::string(1, '\1') + Bytes(Length) + Bytes(Reference);
}

std::string Text(const std::vector<uint8_t> &Bytes) {
    return std::string(Bytes.begin(), Bytes.end());
}

// Quantity (an integer at 0) and Note (a BLOB at 5) with the note "hello".
TProcedureParams QuantityAndNote() {
    TProcedureParams params;
    // An area is one byte longer than its DataSize, so the integer fills bytes 0 to 4 and the BLOB
    // bytes 5 to 13, 14 bytes in all.
    params.Definitions = {Parameter("Qty", dtInteger, 4, 0), Parameter("Note", dtBlob, 8, 5)};
    // The 5 must equal the length of "hello", and the reference 0 is the note's index in Blobs.
    std::string values = std::string(1, '\1') + Bytes<int32_t>(12) + BlobArea(5, 0);
    params.Values.assign(values.begin(), values.end());
    params.Blobs = {{'h', 'e', 'l', 'l', 'o'}};
    return params;
}

TEST(ProcedureCalls, SendDefinitionsValuesAndBlobsAndGetEachResultBlobInItsOwnBlock) {
    const TFieldDefinition first = Parameter("A", dtBlob, 8, 0), second = Parameter("B", dtBlob, 8, 9);
    TScriptedRequest call, answer;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        call = peer.ReadRequest();
        // Sent while the call still waits for its result, so the client has to run its callback
        // and answer before the script goes on to the reply.
        peer.Callback(CallbackProcedureProgress, {"halfway", Bytes<uint16_t>(50), std::string(1, '\0')});
        answer = peer.ReadRequest();
        // The references a server sends mean nothing to the client.
        peer.Reply(
            0, {Bytes<uint16_t>(2), Image(first), Image(second), BlobArea(3, 0xDEADBEEF), "xyz", BlobArea(0, 77), ""});
        // An empty read is the expected end: after the reply the client sends nothing more.
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    TProcedureParams results;
    std::vector<std::string> progress;
    {
        // The inner scope destroys the client before Join, because the script's last read still
        // waits for the connection to end.
        TSessionClient client(server.Port());
        client.Session.SetProcedureProgressCallback(
            0, [&](TCallbackClientData, std::string &Status, uint16_t PercentDone, bool &Abort) {
                progress.push_back(Status + " " + std::to_string(PercentDone));
                Abort = true;
            });
        client.Open();
        client.Session.CallRemoteProcedure("Totals", QuantityAndNote(), results);
    }
    // The script fills call and answer, so they are compared only after it has finished.
    server.Join();
    TProcedureParams sent = QuantityAndNote();
    EXPECT_EQ(call.Header.RequestCode, REQUEST_PROCEDURE);
    EXPECT_EQ(call.Params,
              (TParams{"Totals", Bytes<uint16_t>(2), Image(sent.Definitions[0]), Image(sent.Definitions[1]),
                       std::string(1, '\1') + Bytes<int32_t>(12), BlobArea(5, 0), "hello"}));
    EXPECT_EQ(progress, std::vector<std::string>{"halfway 50"});
    EXPECT_EQ(answer.Header.RequestCode, REQUEST_CALLBACKRESPONSE);
    EXPECT_EQ(answer.Params, TParams{std::string(1, '\1')}) << "the abort the callback asked for";

    ASSERT_EQ(results.Definitions.size(), 2u);
    EXPECT_EQ(results.Definitions[1].FieldName, "B");
    ASSERT_EQ(results.Blobs.size(), 2u);
    EXPECT_EQ(Text(results.Blobs[0]), "xyz");
    EXPECT_EQ(Text(results.Blobs[1]), "");
    // The references come back as indexes into Blobs: 0xDEADBEEF has become 0 and 77 has become 1.
    // The empty BLOB keeps an entry of its own.
    EXPECT_EQ(Text(results.Values), BlobArea(3, 0) + BlobArea(0, 1));
}

// Unpacks the parameters Params as a reply holds them.
void UnpackFrom(const TParams &Params, TProcedureParams &Results) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    for (const std::string &param : Params)
        writer.Pack(param.data(), static_cast<uint32_t>(param.size()));
    // Parameters lie behind the frame header, so the end given to the reader is the header's size
    // plus the packed bytes.
    TParamReader reader(buffer.Data(), FrameHeaderSize + writer.ParamSize());
    UnpackParameters(reader, Results);
}

TEST(ProcedureCalls, HostileResultsAreCorruptAndLeaveNothingBehind) {
    const std::string count1 = Bytes<uint16_t>(1);
    const std::string integer = Image(Parameter("N", dtInteger, 4, 0));
    const std::string blob = Image(Parameter("B", dtBlob, 8, 0));
    struct Case {
        const char *Name;
        TParams Reply;
    };
    // A sound integer area has 5 bytes, which "12345" fills exactly. At offset 65535 the area
    // would end at 65535 + 5 = 65540, which is 4 in 16 bits and would seem to fit, so the check
    // needs wider arithmetic. A BLOB with DataSize 2 gets the 3 bytes it announces, but they can't
    // hold a four-byte length.
    const Case cases[] = {
        {"more definitions than the reply holds", {Bytes<uint16_t>(3), integer, "12345"}},
        {"a definition of the wrong size", {count1, integer.substr(1), "12345"}},
        {"an area beyond the value buffer", {count1, Image(Parameter("N", dtInteger, 4, 100)), "12345"}},
        {"an offset that wraps past the buffer", {count1, Image(Parameter("N", dtInteger, 4, 65535)), "12345"}},
        {"areas larger than the reply", {count1, Image(Parameter("N", dtBytes, 65535, 0)), "12345"}},
        {"an area longer than announced", {count1, integer, "123456"}},
        {"a BLOB without room for its length", {count1, Image(Parameter("B", dtBlob, 2, 0)), "123"}},
        {"a BLOB longer than its bytes", {count1, blob, BlobArea(10, 0), "abc"}},
        {"a BLOB shorter than its bytes", {count1, blob, BlobArea(2, 0), "abc"}},
        {"a BLOB longer than the reply", {count1, blob, BlobArea(0xFFFFFFFF, 0), "abc"}},
        {"a BLOB without its bytes", {count1, blob, BlobArea(3, 0)}},
    };
    for (const Case &c : cases) {
        // Starting from filled results shows that a failed unpack drops the old contents as well
        // as whatever it had read so far.
        TProcedureParams results = QuantityAndNote();
        EXPECT_EQ(ErrorOf([&] { UnpackFrom(c.Reply, results); }), DUVUZO_UNCOMPRESS) << c.Name;
        EXPECT_TRUE(results.Definitions.empty() && results.Values.empty() && results.Blobs.empty()) << c.Name;
    }
}

TEST(ProcedureCalls, ParametersThatCannotTravelAreRefused) {
    struct Case {
        const char *Name;
        std::function<void(TProcedureParams &)> Spoil;
    };
    // Each change breaks one rule of the 14-byte sample: 13 bytes cut the last area short, no
    // BLOBs leave reference 0 without a target, the added character makes 6 bytes against a stored
    // length of 5, and DataSize 4 is less than the 8 that length and reference take.
    const Case cases[] = {
        {"an area beyond the value buffer", [](TProcedureParams &P) { P.Values.resize(13); }},
        {"a BLOB reference to no BLOB", [](TProcedureParams &P) { P.Blobs.clear(); }},
        {"a BLOB of another length", [](TProcedureParams &P) { P.Blobs[0].push_back('!'); }},
        {"a BLOB without room for its length", [](TProcedureParams &P) { P.Definitions[1].DataSize = 4; }},
    };
    for (const Case &c : cases) {
        // A fresh set for each case, so that the damage of one case can't cause the exception
        // expected of the next.
        TProcedureParams params = QuantityAndNote();
        c.Spoil(params);
        TFrameBuffer buffer;
        TParamWriter writer(buffer);
        // Bad parameters of the caller raise invalid_argument while packing, whereas a bad reply
        // raises an engine error while unpacking.
        EXPECT_THROW(PackParameters(writer, params), std::invalid_argument) << c.Name;
    }
}

TEST(ProcedureCalls, AServerProcedureRunsInsideTheEngineAndLeavesItHoweverItEnds) {
    TDataEngine engine;
    TFakeOwner owner;
    TRemoteSession session(engine, owner);
    int calls = 0;
    bool insideDuringCall = false;
    bool fail = false;
    // The 3 is client data that the engine hands back with the call, which the callback checks.
    engine.SetServerProcedureCallback(3, [&](TCallbackClientData ClientData, TDataSession *, const std::string &Name,
                                             const TProcedureParams &Params, TProcedureParams &Results) {
        ++calls;
        EXPECT_EQ(ClientData, 3u);
        EXPECT_EQ(Name, "Totals");
        EXPECT_EQ(Params.Blobs.size(), 1u);
        // Copied during the call, since the owner's state is restored by the time the test can
        // look at it.
        insideDuringCall = owner.Inside;
        if (fail)
            throw std::runtime_error("the procedure failed");
        Results.Values = {1};
    });
    TProcedureParams results;
    results.Values = {9, 9};
    // The engine is not yet a server: the callback is skipped without an error, but the old {9, 9}
    // must still be cleared.
    session.ServerProcedure("Totals", QuantityAndNote(), results);
    EXPECT_EQ(calls, 0) << "a client engine runs no server procedure";
    EXPECT_TRUE(results.Values.empty());

    engine.SetIsServer(true);
    session.ServerProcedure("Totals", QuantityAndNote(), results);
    EXPECT_EQ(results.Values, std::vector<uint8_t>{1});
    EXPECT_TRUE(insideDuringCall);
    EXPECT_FALSE(owner.Inside);

    // The second run reaches the callback, hence two calls, and its exception must pass through to
    // the caller after the owner's state has been restored.
    fail = true;
    EXPECT_THROW(session.ServerProcedure("Totals", QuantityAndNote(), results), std::runtime_error);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(owner.Inside) << "restored although the procedure raised";
}

} // namespace
} // namespace engine::testing
