/*
 * Checks how the engine calls back into the application: custom function lists and calls,
 * triggers, error handlers and text index filters. Each test installs lambdas on the engine of a
 * TestEngineComponent and records what they receive in local variables. The function list is
 * fetched during activation and dropped on deactivation, so its callback has to be installed
 * first, while the other callbacks are used here without activating the engine. Failures are
 * treated in two ways: exceptions from triggers and error handlers reach the caller, whereas a
 * failing text filter is swallowed and replaced by a default.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/values/data_types.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TestEngineComponent;

// The name is a length byte followed by up to 128 characters, so "Margem" stores 6 in byte 0 and a
// name of 200 characters is cut to 128. That makes 1 + 128 = 129 bytes, which is why ResultType
// sits at offset 129. The offsets are part of the record's fixed layout, so reordering or widening
// a field breaks it.
TEST(FunctionDefinition, FixedRecordWithShortName) {
    TFunctionDefinition d{};
    d.SetName("Margem");
    EXPECT_EQ(d.Name(), "Margem");
    EXPECT_EQ(d.FunctionName[0], 6);
    d.SetName(std::string(200, 'n'));
    EXPECT_EQ(d.Name().size(), 128u);
    EXPECT_EQ(offsetof(TFunctionDefinition, ResultType), 129u);
    EXPECT_EQ(offsetof(TFunctionDefinition, ParamDefinitions), 132u);
}

// The application registers Count functions named F1, F2, ... (the first
// one MYFUNC) and reports Reported of them.
void Register(TDataEngine &Engine, uint16_t Count, uint16_t Reported) {
    // The lambda captures by value because the engine calls it later, when Register has returned.
    // Count and Reported are separate so that a test can claim more functions than it writes.
    Engine.SetGetCustomFunctionsCallback(42, [=](TCallbackClientData ClientData, uint16_t &FunctionCount,
                                                 TFunctionDefinition *Definitions, uint16_t LastIndex) {
        // The ASSERT macros return from the enclosing function without a value, which works here
        // because the lambda returns void.
        ASSERT_EQ(ClientData, 42u);
        ASSERT_EQ(LastIndex, 1023);
        // LastIndex is the last usable index, not a size, hence <=: 1023 allows 1024 entries.
        for (uint16_t i = 0; i < Count && i <= LastIndex; ++i) {
            Definitions[i].SetName(i == 0 ? "MYFUNC" : "F" + std::to_string(i + 1));
            Definitions[i].ResultType = dtInteger;
            Definitions[i].ParamCount = 1;
        }
        FunctionCount = Reported;
    });
}

TEST(CustomFunctions, LoadedByInitializeAndFreedByReset) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    component.Activate();
    EXPECT_EQ(engine.FunctionCount(), 0) << "no callback, no functions";
    component.Deactivate();

    // The callback is installed while the engine is inactive, since the list is read during
    // activation.
    Register(engine, 3, 3);
    component.Activate();
    EXPECT_EQ(engine.FunctionCount(), 3);
    // Positions count from 1, so position 3 is array entry 2, named "F3". Position 0 and the one
    // after the last give null instead of an exception.
    EXPECT_EQ(engine.GetFunctionDefinitionByPos(0), nullptr);
    EXPECT_EQ(engine.GetFunctionDefinitionByPos(1)->Name(), "MYFUNC");
    EXPECT_EQ(engine.GetFunctionDefinitionByPos(3)->Name(), "F3");
    EXPECT_EQ(engine.GetFunctionDefinitionByPos(4), nullptr);
    // The lookup ignores letter case and returns the engine's own entry, the same pointer as the
    // access by position. Such pointers are not to be kept beyond a deactivation, which drops the
    // list.
    EXPECT_EQ(engine.GetFunctionDefinitionByName("myfunc"), engine.GetFunctionDefinitionByPos(1));
    EXPECT_EQ(engine.GetFunctionDefinitionByName("f2")->ResultType, dtInteger);
    EXPECT_EQ(engine.GetFunctionDefinitionByName("F4"), nullptr);
    component.Deactivate();
    EXPECT_EQ(engine.FunctionCount(), 0);
    EXPECT_EQ(engine.GetFunctionDefinitionByName("myfunc"), nullptr);
}

// Only the engine's 1024 entries are ever read: an application that reports
// more is told so, and nothing of its list is registered.
TEST(CustomFunctions, MoreThanTheEngineHoldsIsRefused) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    Register(engine, 1024, 1024);
    component.Activate();
    EXPECT_EQ(engine.FunctionCount(), 1024);
    // The last position that can exist: entry 1023, whose name is built from i + 1.
    EXPECT_EQ(engine.GetFunctionDefinitionByPos(1024)->Name(), "F1024");
    component.Deactivate();

    // The entries written are the same as before; only the reported count is one too high.
    // Activation must fail as a whole and leave the engine uninitialized.
    Register(engine, 1024, 1025);
    EXPECT_THROW(component.Activate(), std::length_error);
    EXPECT_FALSE(engine.Initialized());
    EXPECT_EQ(engine.FunctionCount(), 0);
}

TEST(CustomFunctions, CallPassesTheArgumentsAsTheyAre) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    // The result starts with a buffer so that the check below proves it was cleared, not merely
    // left untouched.
    std::unique_ptr<uint8_t[]> result(new uint8_t[1]);
    uint32_t size = 99;
    const uint8_t params[5] = {1, 2, 0, 0, 0};
    engine.CustomFunction("MARGEM", 1, {}, params, dtInteger, size, result);
    EXPECT_EQ(result, nullptr) << "NULL without a callback";

    std::string seenName;
    const uint8_t *seenParams = nullptr;
    size_t seenDefinitions = 0;
    engine.SetCustomFunctionCallback(7, [&](TCallbackClientData ClientData, const std::string &Name,
                                            uint16_t ParamCount, std::span<const TFieldDefinition *const> Definitions,
                                            const uint8_t *ParamBuffer, uint8_t ResultType, uint32_t &ResultSize,
                                            std::unique_ptr<uint8_t[]> &ResultBuffer) {
        EXPECT_EQ(ClientData, 7u);
        EXPECT_EQ(ParamCount, 1);
        EXPECT_EQ(ResultType, dtInteger);
        seenName = Name;
        seenParams = ParamBuffer;
        seenDefinitions = Definitions.size();
        ResultSize = 4;
        // The callback allocates the result and passes ownership to the caller through the
        // unique_ptr, with the matching length in ResultSize.
        ResultBuffer.reset(new uint8_t[4]{5, 0, 0, 0});
    });
    // The single entry is null because the callback looks only at the number of definitions and
    // never follows the pointer.
    const TFieldDefinition *definitions[1] = {nullptr};
    engine.CustomFunction("MARGEM", 1, definitions, params, dtInteger, size, result);
    EXPECT_EQ(seenName, "MARGEM");
    // Compares addresses, not contents: the parameter buffer is passed through without being
    // copied.
    EXPECT_EQ(seenParams, params);
    EXPECT_EQ(seenDefinitions, 1u);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(result[0], 5);
}

// Stands in for a session. DataSession returns the object's own address under another type, useful
// only for comparing identity; it must never be dereferenced. Switches counts each call of
// SetInsideEngine, even one that does not change the value.
class FakeSession : public TCallbackSession {
public:
    TDataSession *DataSession() override { return reinterpret_cast<TDataSession *>(this); }
    bool InsideEngine() const override { return FInside; }
    void SetInsideEngine(bool Value) override {
        FInside = Value;
        ++Switches;
    }
    bool FInside = false;
    int Switches = 0;
};

// The session is inside the engine exactly while the application's code
// runs, also when that code raises, and a flag set before stays set.
TEST(EngineCallbacks, TriggerAndErrorRunInsideTheEngine) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    FakeSession session;
    std::exception failure;
    uint8_t response = 0;
    // Without a callback the engine must not touch the flag at all, which the counter shows and
    // the flag alone could not.
    engine.Trigger(0, &session, nullptr, nullptr, -1, nullptr, nullptr);
    engine.Error(0, &session, nullptr, nullptr, 1, nullptr, failure, response);
    EXPECT_EQ(session.Switches, 0) << "nothing happens without callbacks";

    bool raise = false;
    std::vector<bool> insideDuring;
    std::vector<TDataSession *> sessions;
    engine.SetTriggerCallback(3, [&](TCallbackClientData ClientData, uint8_t TriggerType, TDataSession *DataSession,
                                     TDataDirectory *, TDataCursor *, int32_t RecordNumber, uint8_t *, uint8_t *) {
        EXPECT_EQ(ClientData, 3u);
        EXPECT_EQ(TriggerType, 1);
        EXPECT_EQ(RecordNumber, 12);
        sessions.push_back(DataSession);
        // Recorded before the possible throw, so the failing runs are counted too.
        insideDuring.push_back(session.InsideEngine());
        if (raise)
            throw std::runtime_error("trigger failed");
    });
    engine.SetErrorCallback(4, [&](TCallbackClientData, uint8_t ErrorType, TDataSession *, TDataDirectory *,
                                   TDataCursor *, int32_t, uint8_t *, const std::exception &E, uint8_t &Response) {
        EXPECT_EQ(ErrorType, 3);
        EXPECT_STREQ(E.what(), "key violation");
        insideDuring.push_back(session.InsideEngine());
        // The response is passed by reference, which is how the application's decision gets back
        // to the caller of Error.
        Response = 2;
        if (raise)
            throw std::runtime_error("error callback failed");
    });

    engine.Trigger(1, &session, nullptr, nullptr, 12, nullptr, nullptr);
    std::runtime_error violation("key violation");
    engine.Error(3, &session, nullptr, nullptr, 12, nullptr, violation, response);
    EXPECT_EQ(response, 2);
    EXPECT_FALSE(session.InsideEngine());

    raise = true;
    EXPECT_THROW(engine.Trigger(1, &session, nullptr, nullptr, 12, nullptr, nullptr), std::runtime_error);
    EXPECT_FALSE(session.InsideEngine());
    EXPECT_THROW(engine.Error(3, &session, nullptr, nullptr, 12, nullptr, violation, response), std::runtime_error);
    EXPECT_FALSE(session.InsideEngine());

    // Set directly, not through SetInsideEngine, to imitate a nested call. The engine has to
    // restore the earlier value afterwards; simply clearing the flag would end the outer call's
    // state too soon.
    session.FInside = true;
    EXPECT_THROW(engine.Trigger(1, &session, nullptr, nullptr, 12, nullptr, nullptr), std::runtime_error);
    EXPECT_TRUE(session.InsideEngine()) << "set before, set after";
    // Five callbacks have run so far: one trigger and one error that succeed, the same two
    // raising, and the nested trigger.
    EXPECT_EQ(insideDuring, std::vector<bool>(5, true));

    // Without a session there is no flag to set.
    raise = false;
    engine.Trigger(1, nullptr, nullptr, nullptr, 12, nullptr, nullptr);
    // Of those five runs three were triggers, each given the session's pointer; the last call adds
    // the null one.
    std::vector<TDataSession *> expected(3, session.DataSession());
    expected.push_back(nullptr);
    EXPECT_EQ(sessions, expected);
}

TEST(EngineCallbacks, TextFiltersFallBackWhenTheApplicationFails) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    std::string filtered;
    // With no callback installed the text comes back unchanged and the token is indexed.
    EXPECT_EQ(engine.TextIndexFilter("items", "Notes", "Caixa <b>azul</b>", filtered), "Caixa <b>azul</b>");
    EXPECT_TRUE(engine.TextIndexTokenFilter("items", "Notes", "azul"));

    bool raise = false;
    engine.SetTextIndexFilterCallback(
        1, [&](TCallbackClientData, const std::string &Table, const std::string &Field, std::string &Text) {
            EXPECT_EQ(Table, "items");
            EXPECT_EQ(Field, "Notes");
            if (raise)
                throw std::runtime_error("filter failed");
            Text = "Caixa azul";
        });
    engine.SetTextIndexTokenFilterCallback(
        2, [&](TCallbackClientData, const std::string &, const std::string &, std::string &Token, bool &Include) {
            if (raise)
                throw std::runtime_error("token filter failed");
            // Include is decided before Token is overwritten. The caller gets only the yes or no,
            // so the changed token has no effect on it.
            Include = Token != "the";
            Token = "changed";
        });
    EXPECT_EQ(engine.TextIndexFilter("items", "Notes", "Caixa <b>azul</b>", filtered), "Caixa azul");
    EXPECT_FALSE(engine.TextIndexTokenFilter("items", "Notes", "the"));
    EXPECT_TRUE(engine.TextIndexTokenFilter("items", "Notes", "azul"));

    // From here both callbacks throw and the engine falls back to the behaviour without callbacks:
    // the original text with its markup, and every token kept. Even "the", refused a moment ago,
    // is now included, so a failing filter indexes too much rather than losing words.
    raise = true;
    EXPECT_EQ(engine.TextIndexFilter("items", "Notes", "Caixa <b>azul</b>", filtered), "Caixa <b>azul</b>");
    EXPECT_TRUE(engine.TextIndexTokenFilter("items", "Notes", "the"));
}

} // namespace
} // namespace engine
