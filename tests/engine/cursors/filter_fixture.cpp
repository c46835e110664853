/*
 * Builds a seven-column product table with seven indexes and gives the filter tests two separate
 * answers to which records a condition selects. MakeProducts creates the table and puts its rows
 * through Append, which stores the same bytes in FModel under the record's number. Evaluate runs a
 * condition over those stored bytes, while Apply and Visible put it on a cursor and walk what is
 * shown. Both answers are ascending record numbers, so they compare directly. A test that changes
 * records by other means has to update FModel itself, or Evaluate answers for the old table.
 */
#include "filter_fixture.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"

namespace engine::testing {

void FilterTest::MakeProducts(int32_t LocaleID, const std::vector<Product> &Rows) {
    TableDescription description;
    description.Fields = Numbered({Field("Code", dtInteger), Field("Qty", dtInteger), Field("Price", dtFloat),
                                   Field("Name", dtString, 16), Field("Brand", dtString, 8), Field("Day", dtDate),
                                   Field("Stock", dtSmallInt)});
    // The count leaves out the unnamed index on Code at position 0: seven positions are filled
    // below and 6 is passed.
    description.IndexCount = ProdIndexCount - 1;
    TIndexDefinitions &indexes = description.Indexes;
    indexes[0].KeyFields[0] = ProdCode;
    indexes[1].IndexName = "ByQty";
    indexes[1].KeyFields[0] = ProdQty;
    indexes[2].IndexName = "ByPriceDown";
    indexes[2].KeyFields[0] = ProdPrice;
    indexes[2].KeyDescendingFields[0] = true;
    indexes[3].IndexName = "ByName";
    indexes[3].KeyFields[0] = ProdName;
    indexes[4].IndexName = "ByNameNoCase";
    indexes[4].KeyFields[0] = ProdName;
    indexes[4].KeyCaseInsensitive = true;
    indexes[4].KeyCompressionType = 3;
    indexes[5].IndexName = "ByBrandQty";
    indexes[5].KeyFields[0] = ProdBrand;
    indexes[5].KeyFields[1] = ProdQty;
    indexes[6].IndexName = "ByDay";
    indexes[6].KeyFields[0] = ProdDay;
    std::unique_ptr<TDataCursor> cursor = NewCursor("produtos", true);
    cursor->CreateTable(LocaleID, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, true, description.Fields,
                        description.IndexCount, description.Indexes, true);
    // A test may make the table more than once, as for two locales, and records of the earlier
    // table must not stay in the model.
    FModel.clear();
    for (const Product &row : Rows)
        Append(*cursor, row);
    cursor->FlushBuffers(true, false, true, true, true);
}

std::vector<uint8_t> FilterTest::RecordOf(TDataCursor &Cursor, const Product &Values) {
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    Cursor.InitRecord(record.data());
    // An empty optional passes a null pointer, which stores NULL. A held value passes its address,
    // so a Qty of 0 is stored as 0 and not as NULL.
    auto put = [&](uint16_t Field, const auto &Value) {
        if (Value)
            Cursor.PutField(Field, record.data(), &*Value);
        else
            Cursor.PutField(Field, record.data(), nullptr);
    };
    Cursor.PutField(ProdCode, record.data(), &Values.Code);
    put(ProdQty, Values.Qty);
    put(ProdPrice, Values.Price);
    // Text is passed as a pointer to its characters, not to the std::string object, so put cannot
    // serve for these two fields.
    Cursor.PutField(ProdName, record.data(), Values.Name ? Values.Name->c_str() : nullptr);
    Cursor.PutField(ProdBrand, record.data(), Values.Brand ? Values.Brand->c_str() : nullptr);
    put(ProdDay, Values.Day);
    put(ProdStock, Values.Stock);
    return record;
}

int32_t FilterTest::Append(TDataCursor &Cursor, const Product &Values) {
    std::vector<uint8_t> record = RecordOf(Cursor, Values);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
    // AppendRecord leaves the new record's number in the buffer, so the copy kept in the model
    // carries it as well as the map's key.
    const int32_t number = TDataCursor::GetRecordNo(record.data());
    FModel[number] = record;
    return number;
}

Product FilterTest::RandomProduct(std::mt19937 &Random, int32_t Code, bool Nulls, bool Ascii) {
    auto pick = [&](int N) { return int(Random() % unsigned(N)); };
    // About one optional field in seven is NULL. With Nulls off nothing is drawn here, so the same
    // seed then gives different products.
    auto isNull = [&] { return Nulls && pick(7) == 0; };
    static const std::vector<std::string> plain = {"Jo",    "joana", "JOANA", "Joao", "Maria", "ana",   "Ana",
                                                   "Zeca",  "b",     "Bb",    "jo",   "Xy",    "Mario", "Alfa",
                                                   "Aline", "zz",    "Jose",  "Jota", "JO",    "abc"};
    // Accented letters are single bytes. The fifth name is split into two literals because a hex
    // escape takes in every hex digit after it, and the c and a that follow are hex digits.
    static const std::vector<std::string> brazilian = {"Jo\xe3o",
                                                       "Jos\xe9",
                                                       "\xc1gua",
                                                       "agua",
                                                       "Ac\xfa"
                                                       "car",
                                                       "a\xe7o",
                                                       "A\xc7O",
                                                       "\xe9poca",
                                                       "Epoca",
                                                       "\xff\xff"};
    static const std::vector<int32_t> quantities = {INT_MIN, INT_MAX, -5, 0, 1, 5, 10, 10, 20, 25, 50, 99};
    Product p;
    p.Code = Code;
    if (!isNull())
        p.Qty = quantities[size_t(pick(int(quantities.size())))];
    // Eighths from -100 to 399.875, which a double holds exactly, so equality conditions can meet
    // them: a draw of 900 gives 112.5 - 100 = 12.5.
    if (!isNull())
        p.Price = double(pick(4000)) / 8.0 - 100.0;
    if (!isNull()) {
        const bool other = !Ascii && pick(3) == 0;
        const auto &names = other ? brazilian : plain;
        p.Name = names[size_t(pick(int(names.size())))];
    }
    if (!isNull())
        p.Brand = std::string(1, char('A' + pick(4)));
    if (!isNull())
        p.Day = 738000 + pick(40);
    if (!isNull())
        p.Stock = int16_t(pick(200) - 20);
    return p;
}

// Parses and verifies the text once, then runs the tree against each record of the model. The
// cursor supplies field definitions, the locale and the decoding of values, but the records do not
// come from its view.
std::vector<int32_t> FilterTest::Evaluate(TDataCursor &Cursor, const std::string &Condition) {
    TExpressionParser parser;
    parser.SetExpression(Condition, 1, 1);
    parser.NextToken();
    TExpTree tree(parser.ParseExpression1(TParseOptions{pmAllowExtPredicates}));
    TExpressionVerifier verifier;
    // Ties a column name to the table's definition, filling the node with what reading its value
    // from a record needs. A name the table does not have is refused with false.
    verifier.SetFieldCallback(0, [&](std::uintptr_t, TExpToken *Node) {
        const int32_t number = Cursor.GetPhysicalFieldNumber(Node->FFieldName);
        if (number <= 0)
            return false;
        const TFieldDefinition &field = *Cursor.GetPhysicalFieldDefinition(uint16_t(number));
        Node->FFieldNumber = uint16_t(number);
        Node->FDataType = field.DataType;
        Node->FSubType = field.SubType;
        Node->SetDataSize(field.DataSize);
        Node->FDataDecimals = field.Decimals;
        return true;
    });
    verifier.VerifyExpression(tree.get(), true, true);
    const pEvaluateFieldCallback fields = [&](std::uintptr_t, const uint8_t *Record, TExpToken *Node) {
        Cursor.GetFilterFieldValue(Record, Node);
    };
    std::vector<int32_t> selected;
    for (const auto &[number, record] : FModel) {
        EvaluateExpression(tree.get(), record.data(), 0, Cursor.LocaleID(), fields);
        uint16_t word = 0;
        std::memcpy(&word, tree->Value(), sizeof word);
        if (NormalizeBoolean(word) != 0)
            selected.push_back(number);
    }
    return selected;
}

std::vector<int32_t> FilterTest::Visible(TDataCursor &Cursor) {
    std::vector<int32_t> numbers;
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    Cursor.SetToBegin();
    // Records arrive in the order of the active index, hence the sort below. Any non-zero code
    // ends the walk, and the cursor no longer stands where the caller left it.
    while (Cursor.GetNextRecord(record.data()) == 0)
        numbers.push_back(TDataCursor::GetRecordNo(record.data()));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TFilter *FilterTest::Apply(TDataCursor &Cursor, const std::string &Text, bool UseExisting, bool CalculateCosts,
                           bool CaseInsensitive, bool NoPartialMatch) {
    TFilter *filter = nullptr;
    Cursor.AddFilter(0, Text.c_str(), nullptr, false, {}, UseExisting, CalculateCosts, CaseInsensitive, NoPartialMatch,
                     filter);
    // Adding a filter does not yet change the view; activating it does. The returned handle serves
    // for DeactivateFilter and DropFilter.
    Cursor.ActivateFilter(filter);
    return filter;
}

// Catches engine errors only, so any other exception passes through to the caller. Message keeps
// its old content when nothing is caught.
uint16_t ErrorCodeOf(const std::function<void()> &Call, std::string *Message) {
    try {
        Call();
    } catch (const EDUVUZOEngineError &e) {
        if (Message != nullptr)
            *Message = e.ErrorMessage();
        return e.ErrorCode();
    }
    return 0;
}

} // namespace engine::testing
