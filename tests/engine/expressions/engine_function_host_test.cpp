// Custom functions registered with the engine object, found and evaluated
// by the expressions through the engine's installed host.
#include "engine/expressions/engine_function_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/field_definition.h"
#include "eval_support.h"

namespace engine {
namespace {

using test::Row;

// The 768-byte image of a field definition: what sets two apart.
std::array<std::uint8_t, FieldDefinitionSize> Image(const TFieldDefinition &Definition) {
    // Zeroed first, so any byte that EncodeFieldDefinition leaves alone compares equal between two
    // images.
    std::array<std::uint8_t, FieldDefinitionSize> image{};
    EncodeFieldDefinition(Definition, image.data());
    return image;
}

TFieldDefinition Field(std::uint16_t Number, const std::string &Name, std::uint8_t Type, std::uint16_t Size,
                       std::uint8_t Decimals, std::uint16_t Offset) {
    TFieldDefinition field;
    field.FieldNum = Number;
    field.FieldName = Name;
    field.DataType = Type;
    field.DataSize = Size;
    field.DataDecimals = Decimals;
    field.Offset = Offset;
    return field;
}

// Fills one slot of the array the engine hands over. Parameters get only a data type, and the
// result is an integer for both functions registered here.
void Declare(TFunctionDefinition &Definition, const char *Name, std::vector<std::uint8_t> Params) {
    Definition.SetName(Name);
    Definition.ResultType = dtInteger;
    Definition.ParamCount = static_cast<std::uint8_t>(Params.size());
    for (std::size_t i = 0; i < Params.size(); ++i)
        Definition.ParamDefinitions[i].DataType = Params[i];
}

// What the application's callback was handed.
struct Call {
    TCallbackClientData ClientData = 0;
    std::string Name;
    std::uint16_t ParamCount = 0;
    std::uint8_t ResultType = 0;
    std::vector<std::array<std::uint8_t, FieldDefinitionSize>> Definitions;
    std::vector<std::uint8_t> Record;
};

// An engine whose application registers MARGEM (an integer, a text and an
// amount; it answers the integer times 100 plus 3) and FALHA, which raises.
class EngineFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        Engine.SetGetCustomFunctionsCallback(
            0, [](TCallbackClientData, std::uint16_t &Count, TFunctionDefinition *Definitions, std::uint16_t) {
                // The slots filled and the Count set below must agree: two definitions, at indexes
                // 0 and 1.
                Declare(Definitions[0], "MARGEM", {dtInteger, dtString, dtBCD});
                Declare(Definitions[1], "FALHA", {dtInteger});
                Count = 2;
            });
        // The 77 is an arbitrary client value; a test checks that it comes back unchanged with the
        // call.
        Engine.SetCustomFunctionCallback(
            77, [this](TCallbackClientData ClientData, const std::string &Name, std::uint16_t ParamCount,
                       std::span<const TFieldDefinition *const> Definitions, const std::uint8_t *Buffer,
                       std::uint8_t ResultType, std::uint32_t &ResultSize, std::unique_ptr<std::uint8_t[]> &Result) {
                // Recorded before anything can be raised, so the tests can inspect a call to FALHA
                // as well.
                Last = {ClientData, Name, ParamCount, ResultType, {}, {}};
                for (const TFieldDefinition *definition : Definitions)
                    Last.Definitions.push_back(Image(*definition));
                // The last definition marks the end of the record: its offset, one presence byte,
                // then its data. For FALHA that is 0 + 1 + 4 = 5 bytes. At least one argument is
                // needed for back() to be valid.
                const TFieldDefinition &final = *Definitions.back();
                Last.Record.assign(Buffer, Buffer + final.Offset + 1 + final.DataSize);
                if (Name == "FALHA")
                    throw std::runtime_error("refused by the application");
                std::int32_t n;
                // The value starts one byte after the offset, behind the presence byte, so it is
                // unaligned and has to be copied out.
                std::memcpy(&n, Buffer + Definitions[0]->Offset + 1, 4);
                n = n * 100 + 3;
                ResultSize = 4;
                Result = std::make_unique<std::uint8_t[]>(4);
                std::memcpy(Result.get(), &n, 4);
            });
        Engine.Initialize("unused.lck");
    }

    // The function name is looked up while the text is prepared, so a host must already be
    // installed when this is called.
    test::Value Evaluate(std::string_view Text) {
        TExpTree tree = Items.Prepare(Text);
        test::EvaluateOn(tree.get(), ItemRow);
        return test::ResultOf(*tree);
    }

    TDataEngine Engine;
    test::Table Items{{{"id", dtInteger}, {"name", dtString, 6}, {"price", dtBCD, 0, 2}}};
    // Values stand in the order of the columns of Items, because the fetcher picks them by field
    // number.
    Row ItemRow{test::Integer(7), test::Text("Ana"), test::Bcd(12500, 2)};
    Call Last;
};

TEST_F(EngineFunctions, AreFoundAndEvaluatedWithTheArgumentRecordTheApplicationExpects) {
    const TInstalledFunctionHost installed(Engine);
    // The id is 7, so MARGEM answers 7 * 100 + 3 = 703 and the sum is 704. The lower-case name
    // shows that the lookup ignores case.
    EXPECT_EQ(Evaluate("margem(id, name, price) + 1"), test::Integer(704));

    EXPECT_EQ(Last.ClientData, 77u);
    EXPECT_EQ(Last.Name, "MARGEM");
    EXPECT_EQ(Last.ParamCount, 3);
    EXPECT_EQ(Last.ResultType, dtInteger);
    // A column argument is named after its column and its position. Each offset is the one before
    // plus a presence byte and the data size: 0, then 0 + 1 + 4 = 5, then 5 + 1 + 6 = 12.
    const std::vector<std::array<std::uint8_t, FieldDefinitionSize>> definitions{
        Image(Field(1, "_id_1", dtInteger, 4, 0, 0)),
        Image(Field(2, "_name_2", dtString, 6, 0, 5)),
        Image(Field(3, "_price_3", dtBCD, BcdSize, 2, 12)),
    };
    EXPECT_EQ(Last.Definitions, definitions);

    // Each value follows a presence byte of 1: the id in little-endian order, then the name padded
    // with zeros to its 6 bytes.
    std::vector<std::uint8_t> record{1, 7, 0, 0, 0, 1, 'A', 'n', 'a', 0, 0, 0, 1};
    const test::Value price = test::Bcd(12500, 2);
    record.insert(record.end(), price.Bytes.begin(), price.Bytes.end());
    EXPECT_EQ(Last.Record, record);
}

TEST_F(EngineFunctions, AnApplicationFunctionThatRaisesGivesNull) {
    const TInstalledFunctionHost installed(Engine);
    // The exception does not leave the evaluation; the result is a NULL of the declared type.
    EXPECT_EQ(Evaluate("FALHA(id)"), test::Null(dtInteger));
    EXPECT_EQ(Last.Name, "FALHA");
    EXPECT_EQ(Last.Record, (std::vector<std::uint8_t>{1, 7, 0, 0, 0}));
    // The NULL is an ordinary operand for what surrounds it, so COALESCE moves on to 5.
    EXPECT_EQ(Evaluate("COALESCE(FALHA(id), 5)"), test::Integer(5));
}

TEST_F(EngineFunctions, AreKnownOnlyWhileTheHostIsInstalled) {
    EXPECT_TRUE(test::ParseError("margem(id, name, price)").Raised);
    {
        // The inner block ends the life of this object, and its destructor takes the host away
        // before the checks that follow.
        const TInstalledFunctionHost installed(Engine);
        EXPECT_FALSE(test::ParseError("margem(id, name, price)").Raised);
    }
    EXPECT_EQ(CustomFunctionHost(), nullptr);
    EXPECT_TRUE(test::ParseError("margem(id, name, price)").Raised);
}

} // namespace
} // namespace engine
