// Custom functions of the engine component: declarations locked while the
// engine runs, the records the engine reads, the values OnCustomFunction
// hands back (converted to the declared type, NULL where none fits), and
// functions at work in SQL and in a table's filter.
#include "engine/components/custom_functions.h"

#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/sql_params.h"
#include "engine/components/table_component.h"
#include "engine/storage/values/data_types.h"
#include "error_text.h"

namespace engine::testing {
namespace {

// The table has a single row, so a SELECT of a function call over it gives exactly one value.
class CustomFunctions : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 10}});
    }
    TDUVUZOEngine &Engine() { return FRuntime->Engine(); }
    // The engine stopped while Declare runs, then started again.
    void Declare(const std::function<void(TDUVUZOFunctions &)> &Body) {
        // The order matters: the database closes before the engine stops and opens again only once
        // the engine runs. The declarations can change only in between. If Body throws, both stay
        // stopped.
        FDatabase->Close();
        Engine().SetActive(false);
        Body(Engine().Functions());
        Engine().SetActive(true);
        FDatabase->Open();
    }
    // The first row's first column of a SELECT.
    db::Variant Select(const std::string &SQL) {
        TDUVUZOQuery query;
        query.SetDatabaseName("dados");
        query.SetSQL(SQL);
        query.Open();
        // Taken into a local variable before Close, as the field shows a row of the open query.
        db::Variant value = query.Fields(0)->Value();
        query.Close();
        return value;
    }
};

TEST_F(CustomFunctions, DeclarationsChangeOnlyWhileTheEngineIsInactive) {
    Engine().SetActive(true);
    TDUVUZOFunctions &functions = Engine().Functions();
    EXPECT_EQ(ErrorOf([&] { functions.CreateFunction(db::ftInteger, "DOBRO"); }),
              "Cannot perform this operation when the engine is active");
    // The refused call must not leave a half-made function behind in the collection.
    EXPECT_EQ(functions.Count(), 0);
    Declare([](TDUVUZOFunctions &F) {
        F.CreateFunction(db::ftInteger, "DOBRO")->Params().CreateFunctionParam(db::ftInteger);
    });
    ASSERT_EQ(functions.Count(), 1);
    // The lookup ignores case, while the name keeps the spelling it was declared with.
    EXPECT_EQ(functions.FunctionByName("dobro")->Name(), "DOBRO");
    // The lock reaches below the collection: the result type of a function and its list of
    // parameters are refused in the same way as a new function.
    EXPECT_EQ(ErrorOf([&] { functions.Items(0)->SetResultType(db::ftFloat); }),
              "Cannot perform this operation when the engine is active");
    EXPECT_EQ(ErrorOf([&] { functions.Items(0)->Params().CreateFunctionParam(db::ftString); }),
              "Cannot perform this operation when the engine is active");
    EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("TRIPLO"); }), "Function 'TRIPLO' not found");
    // Reading, and writing the value held, need no check.
    EXPECT_EQ(ErrorOf([&] { functions.Items(0)->SetName("DOBRO"); }), "");
}

TEST_F(CustomFunctions, TheDeclarationRecordsTheEngineReads) {
    Declare([](TDUVUZOFunctions &F) {
        // The name is two characters longer than the record keeps: of the 130 given, the check
        // below finds the first 128.
        TDUVUZOFunction *f = F.CreateFunction(db::ftMemo, std::string(130, 'N'));
        f->Params().CreateFunctionParam(db::ftString);
        f->Params().CreateFunctionParam(db::ftCurrency);
        f->Params().CreateFunctionParam(db::ftGraphic);
    });
    // Positions count from 1 here, unlike Items, which counts from 0.
    const TFunctionDefinition *d = Engine().Handle()->GetFunctionDefinitionByPos(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name(), std::string(128, 'N'));
    // One declared type becomes a pair in the record: a memo is a BLOB with the memo subtype, and
    // a currency is a float with the money subtype.
    EXPECT_EQ(d->ResultType, dtBlob);
    EXPECT_EQ(d->ResultSubType, sdtMemo);
    EXPECT_EQ(d->ParamCount, 3);
    EXPECT_EQ(d->ParamDefinitions[0].DataType, dtString);
    EXPECT_EQ(d->ParamDefinitions[1].DataType, dtFloat);
    EXPECT_EQ(d->ParamDefinitions[1].SubType, sdtMoney);
    EXPECT_EQ(d->ParamDefinitions[2].SubType, sdtGraphic);
    // The slot after the last declared parameter has data type 0, so nothing is left over in it.
    EXPECT_EQ(d->ParamDefinitions[3].DataType, 0);

    // Types the engine has none of stop the start, naming the function.
    FDatabase->Close();
    Engine().SetActive(false);
    Engine().Functions().Clear();
    Engine().Functions().CreateFunction(db::ftUnknown, "F");
    EXPECT_EQ(ErrorOf([&] { Engine().SetActive(true); }), "No function result type for function 'F'");
    // The failed start leaves the engine inactive, which is also what allows the declaration to be
    // corrected on the next lines. With the result type valid, the second start gets as far as the
    // parameter and fails there.
    EXPECT_FALSE(Engine().Active());
    Engine().Functions().Items(0)->SetResultType(db::ftInteger);
    Engine().Functions().Items(0)->Params().CreateFunctionParam(db::ftUnknown);
    EXPECT_EQ(ErrorOf([&] { Engine().SetActive(true); }), "Function parameter data type missing for function 'F'");
}

TEST_F(CustomFunctions, SixtyFourParametersFitAndASixtyFifthIsRefused) {
    // Parameters can be added only while the engine is stopped. Otherwise the refusal below would
    // be the one about an active engine and not the one about the limit.
    Engine().SetActive(false);
    TDUVUZOFunction *f = Engine().Functions().CreateFunction(db::ftInteger, "MUITOS");
    for (int i = 0; i < 64; ++i)
        f->Params().CreateFunctionParam(db::ftInteger);
    EXPECT_EQ(ErrorOf([&] { f->Params().CreateFunctionParam(db::ftInteger); }),
              "Function 'MUITOS' takes at most 64 parameters");
    // The refused parameter is not counted, so the list stays usable at its limit.
    EXPECT_EQ(f->Params().Count(), 64);
    // A copy cannot bring a 65th either.
    TDUVUZOFunctionParams copy(nullptr);
    for (int i = 0; i < 64; ++i)
        copy.CreateFunctionParam(db::ftString);
    // The function held 64 integers and the copy holds 64 strings, so the equality below shows
    // that the types were taken over and not just the number.
    f->SetParams(copy);
    EXPECT_TRUE(f->Params().IsEqual(copy));
    EXPECT_NE(ErrorOf([&] { copy.CreateFunctionParam(db::ftString); }), "");
}

TEST_F(CustomFunctions, CollectionsCompareByNameAndResultTypeOnly) {
    // Neither collection is tied to an engine, so they can be changed here although the fixture's
    // engine is in use.
    TDUVUZOFunctions a(nullptr), b(nullptr);
    a.CreateFunction(db::ftInteger, "F")->Params().CreateFunctionParam(db::ftString);
    b.CreateFunction(db::ftInteger, "F");
    // Equal although only a's function has a parameter: the parameters take no part in comparing
    // collections.
    EXPECT_TRUE(a.IsEqual(b));
    b.Items(0)->SetName("f");
    // This comparison is sensitive to case, unlike FunctionByName.
    EXPECT_FALSE(a.IsEqual(b));
    b.Assign(a);
    EXPECT_TRUE(a.IsEqual(b));
    // Checked separately because IsEqual on the collections would be true even if Assign had left
    // the parameters behind.
    EXPECT_TRUE(a.Items(0)->Params().IsEqual(b.Items(0)->Params()));
}

TEST_F(CustomFunctions, ValuesAreConvertedToTheDeclaredTypeOrNull) {
    Declare([](TDUVUZOFunctions &F) {
        F.CreateFunction(db::ftInteger, "INTEIRO")->Params().CreateFunctionParam(db::ftString);
        F.CreateFunction(db::ftMemo, "NOTA")->Params().CreateFunctionParam(db::ftString);
        F.CreateFunction(db::ftString, "TEXTO")->Params().CreateFunctionParam(db::ftString);
    });
    // The argument says what the handler returns.
    Engine().SetOnCustomFunction([](TDUVUZOEngine &, const std::string &, TDUVUZOParams &Params, db::Variant &Result) {
        const std::string what = Params.Items(0)->AsString();
        if (what == "int")
            Result = db::Variant(int32_t{7});
        else if (what == "null")
            Result = db::Variant::Null();
        else if (what == "none")
            return;
        else if (what.rfind("len", 0) == 0)
            Result = db::Variant(std::string(static_cast<size_t>(std::stoi(what.substr(3))), 'x'));
        else
            Result = db::Variant(what);
    });
    struct Case {
        const char *Call;
        const char *Expected; // "NULL" for a NULL value
    };
    // The same value can fit one type and not another: the integer 7 becomes the text "7" for
    // TEXTO but NULL for the memo of NOTA. The text '12' converts for INTEIRO, while 'abc' does
    // not.
    const Case cases[] = {
        {"INTEIRO('12')", "12"},     {"INTEIRO('abc')", "NULL"},  {"INTEIRO('int')", "7"},
        {"INTEIRO('null')", "NULL"}, {"INTEIRO('none')", "NULL"}, {"NOTA('um texto')", "um texto"},
        {"NOTA('int')", "NULL"},     {"TEXTO('int')", "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Call);
        const db::Variant value = Select(std::string("SELECT ") + c.Call + " FROM itens");
        EXPECT_EQ(value.IsClear() ? "NULL" : value.AsString(), c.Expected);
    }
    // A text fills the 512 characters a value holds; one more is refused
    // naming the function rather than written past its room.
    EXPECT_EQ(Select("SELECT TEXTO('len512') FROM itens").AsString().size(), 512u);
    // The longer text goes straight to DoCustomFunction and not through SQL, so the argument's
    // definition is built by hand.
    const TFieldDefinition argument = [] {
        TFieldDefinition d;
        d.FieldNum = 1;
        d.FieldName = "Param_1";
        d.DataType = dtString;
        d.DataSize = 7;
        return d;
    }();
    const TFieldDefinition *arguments[] = {&argument};
    // One leading byte, then the six characters of "len513" and a terminating zero. Those seven
    // bytes after the first are the DataSize given above.
    const uint8_t record[] = {1, 'l', 'e', 'n', '5', '1', '3', 0};
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> result;
    EXPECT_EQ(ErrorOf([&] { Engine().DoCustomFunction("TEXTO", 1, arguments, record, dtString, size, result); }),
              "The result of function 'TEXTO' is longer than 512 characters");
    // On refusal the caller gets no buffer at all, not a shortened text.
    EXPECT_EQ(result, nullptr);

    // Without a handler every call is NULL.
    Engine().SetOnCustomFunction(nullptr);
    EXPECT_TRUE(Select("SELECT INTEIRO('12') FROM itens").IsClear());
}

} // namespace
} // namespace engine::testing
