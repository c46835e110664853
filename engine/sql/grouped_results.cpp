// Grouped and single-row results: each candidate row becomes a result record
// whose aggregate columns hold that row's contribution, and records of one
// group are folded into its row. Groups are folded in memory and written to
// the result table once, in the order each was first met; past a memory
// bound they move to the table, where later rows of theirs fold through its
// "GroupBy" index. Finished rows get their averages, deviations, aggregate
// expressions, running sums and HAVING. The caller's row limit and TOP count
// result rows.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <span>

#include "engine/expressions/expression_tree.h"
#include "engine/expressions/node_values.h"
#include "engine/expressions/stored_values.h"
#include "engine/sql/aggregate_accumulators.h"
#include "engine/sql/data_query.h"
#include "engine/sql/group_table.h"
#include "engine/sql/mapped_array.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/tables/record.h"

namespace engine {

namespace {

// Room for any stored value a result column holds.
using TValueBuffer = std::array<std::uint8_t, 528>;

bool IsAggregateColumn(const TResultField &Field) {
    return Field.FCalculationType != rcNone;
}

double NumberOf(const TExpToken &Value) {
    if (IsIntegerType(Value.FDataType))
        return static_cast<double>(LoadInteger(Value.FDataType, Value.Value()));
    if (Value.FDataType == dtBCD)
        return LoadBcd(Value.Value()).ToDouble();
    if (Value.FDataType == dtDate || Value.FDataType == dtTime)
        return LoadStored<std::int32_t>(Value.Value());
    return LoadStored<double>(Value.Value());
}

// Value in the stored form of DataType: whole numbers, dates and times
// widened, numbers turned to floats where the column is a float.
void Widen(const TExpToken &Value, std::uint8_t DataType, std::uint8_t Decimals, std::uint8_t *Dest) {
    const std::uint8_t from = Value.FDataType;
    if (DataType == dtFloat || DataType == dtTimestamp) {
        StoreStored(Dest, from == dtTimestamp ? LoadStored<double>(Value.Value()) : NumberOf(Value));
    } else if (DataType == dtBCD) {
        StoreBcd(Dest, from == dtBCD ? LoadBcd(Value.Value()) : Currency::FromInt(LoadInteger(from, Value.Value())),
                 Decimals);
    } else if (from == dtDate || from == dtTime) {
        StoreInteger(DataType == dtDate || DataType == dtTime ? std::uint8_t{dtInteger} : DataType, Dest,
                     LoadStored<std::int32_t>(Value.Value()));
    } else {
        StoreInteger(DataType == dtDate || DataType == dtTime ? std::uint8_t{dtInteger} : DataType, Dest,
                     LoadInteger(from, Value.Value()));
    }
}

bool IsQuickNumber(std::uint8_t Type) {
    return Type == dtSmallInt || Type == dtWord || Type == dtInteger || Type == dtLargeInt || Type == dtFloat;
}

// Records of groups appended to the result table as one change.
constexpr std::size_t GroupBatchBytes = 256 * 1024;
constexpr std::size_t MaxGroupBatch = 4096;

// Whether the layout's keys compare as their bytes.
bool Bytewise(const TKeyLayout &Layout) {
    for (std::int32_t i = 0; i < Layout.KeyFieldCount(); ++i)
        if (Layout.KeyDescendingField(i) ||
            (Layout.LocaleID() != 0 && Layout.KeyFieldDefinition(i)->DataType == dtString))
            return false;
    return true;
}

// Whether a key of KeyBytes and an item below Count fit one number.
bool PackedKeys(std::size_t KeyBytes, std::size_t Count) {
    return KeyBytes >= 1 && KeyBytes < 8 && Count >> (64 - 8 * KeyBytes) == 0;
}

// The bytes SortByKeys takes for Count items below Limit, besides the items'
// own.
std::size_t SortBytes(const TKeyLayout &Layout, std::size_t KeyBytes, std::size_t Count, std::size_t Limit) {
    if (Bytewise(Layout) && PackedKeys(KeyBytes, Limit))
        return 0;
    if (Bytewise(Layout) && KeyBytes <= 8)
        return Count * 16;
    return Count * (KeyBytes + sizeof(std::uint32_t));
}

// Values in ascending order, sorted in place by their byte at Shift and each
// run of one byte then by the next lower one; short runs by comparison.
void RadixSort(std::uint64_t *First, std::uint64_t *Last, int Shift) {
    if (Last - First <= 64) {
        std::sort(First, Last);
        return;
    }
    std::array<std::size_t, 256> counts{};
    for (const std::uint64_t *at = First; at != Last; ++at)
        ++counts[*at >> Shift & 0xff];
    std::array<std::uint64_t *, 256> heads{}, ends{};
    std::uint64_t *start = First;
    for (std::size_t b = 0; b < 256; ++b) {
        heads[b] = start;
        start += counts[b];
        ends[b] = start;
    }
    // Each value is swapped into the next free place of its run.
    for (std::size_t b = 0; b < 256; ++b)
        while (heads[b] != ends[b]) {
            std::uint64_t value = *heads[b];
            std::size_t digit = value >> Shift & 0xff;
            while (digit != b) {
                std::swap(value, *heads[digit]++);
                digit = value >> Shift & 0xff;
            }
            *heads[b]++ = value;
        }
    if (Shift == 0)
        return;
    const int next = std::max(Shift - 8, 0);
    for (std::size_t b = 0, from = 0; b < 256; from += counts[b++])
        if (counts[b] > 1)
            RadixSort(First + from, First + from + counts[b], next);
}

// Values in ascending order, in place.
void SortNumbers(std::span<std::uint64_t> Values) {
    if (Values.size() < 2)
        return;
    // Bits above the highest one in which values differ sort nothing.
    std::uint64_t differ = 0;
    for (const std::uint64_t value : Values)
        differ |= value ^ Values.front();
    if (differ == 0)
        return;
    const int top = 63 - __builtin_clzll(differ);
    RadixSort(Values.data(), Values.data() + Values.size(), std::max(top - 7, 0));
}

// Items (each below Limit, in ascending order) in the order of their keys
// (the first KeyBytes of the keys KeyOf makes, compared as Layout compares
// them), those with equal keys in the order they had. Keys of up to eight
// bytes that compare as their bytes are sorted as numbers; those of up to
// seven with their items in the same numbers, in place.
template <typename TKeyOf>
void SortByKeys(const TKeyLayout &Layout, std::size_t KeyBytes, std::size_t Limit, std::span<std::uint64_t> Items,
                TKeyOf KeyOf) {
    const std::size_t count = Items.size();
    if (Bytewise(Layout) && PackedKeys(KeyBytes, Limit)) {
        // The key's bytes above the item: items ascend, so they break ties.
        const std::size_t shift = 64 - 8 * KeyBytes;
        for (std::uint64_t &item : Items) {
            const std::uint8_t *key = KeyOf(static_cast<std::uint32_t>(item));
            std::uint64_t value = 0;
            for (std::size_t b = 0; b < KeyBytes; ++b)
                value = value << 8 | key[b];
            item |= value << shift;
        }
        SortNumbers(Items);
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        for (std::uint64_t &item : Items)
            item &= mask;
        return;
    }
    if (Bytewise(Layout) && KeyBytes <= 8) {
        struct TEntry {
            std::uint64_t Prefix;
            std::uint32_t Item;
        };
        std::vector<TEntry> entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t *key = KeyOf(static_cast<std::uint32_t>(Items[i]));
            std::uint64_t prefix = 0;
            for (std::size_t b = 0; b < 8; ++b)
                prefix = prefix << 8 | (b < KeyBytes ? key[b] : 0u);
            entries[i] = {prefix, static_cast<std::uint32_t>(Items[i])};
        }
        // Items come in their own order: their numbers break ties.
        std::sort(entries.begin(), entries.end(), [](const TEntry &A, const TEntry &B) {
            return A.Prefix != B.Prefix ? A.Prefix < B.Prefix : A.Item < B.Item;
        });
        for (std::size_t i = 0; i < count; ++i)
            Items[i] = entries[i].Item;
        return;
    }
    std::vector<std::uint8_t> keys(count * KeyBytes);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(keys.data() + i * KeyBytes, KeyOf(static_cast<std::uint32_t>(Items[i])), KeyBytes);
    std::vector<std::uint32_t> positions(count);
    std::iota(positions.begin(), positions.end(), 0u);
    const auto length = static_cast<std::int32_t>(KeyBytes);
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t A, std::uint32_t B) {
        return Layout.CompareKeys(keys.data() + A * KeyBytes, keys.data() + B * KeyBytes, length) < 0;
    });
    for (std::uint32_t &position : positions)
        position = static_cast<std::uint32_t>(Items[position]);
    std::copy(positions.begin(), positions.end(), Items.begin());
}

// An aggregate call turned into a column node: its arguments go.
void MakeColumnReference(TExpToken &Call) {
    for (TExpToken *&argument : Call.Arguments())
        FreeExpression(argument);
    Call.Arguments().clear();
    Call.FTokenType = etFIELD;
}

} // namespace

void TDataQuery::AddAggregateColumns(std::vector<TFieldDefinition> &Fields) {
    auto add = [&](std::string Name, std::uint8_t DataType, std::uint8_t Decimals = 0) {
        TFieldDefinition definition;
        definition.Decimals = DataType == dtBCD ? Decimals : std::uint8_t{0};
        definition.FieldNum = static_cast<std::uint16_t>(Fields.size() + 1);
        definition.FieldName = Name.substr(0, MaxFieldNameLength);
        definition.DataType = DataType;
        definition.Hidden = true;
        Fields.push_back(std::move(definition));
        return Fields.back().FieldNum;
    };
    for (const auto &pointer : FResultFields) {
        TResultField &field = *pointer;
        const std::string number = std::to_string(field.FResultNum);
        if (field.FCalculationType == rcAvg) {
            field.FCountNum = add("Sys__Avg__Count" + number, dtInteger);
            // Averages of whole numbers, dates and times are summed wide.
            field.FSumNum =
                add("Sys__Avg__Sum" + number, AverageSumType(field.FResultDataType), field.FResultDataDecimals);
        } else if (field.FCalculationType == rcStdDev) {
            field.FCountNum = add("Sys__StdDev__Count" + number, dtInteger);
            field.FSumNum = add("Sys__StdDev__Sum" + number, dtFloat);
        }
    }
}

void TDataQuery::ReplaceAggregateReferences(TExpToken *Tree) {
    if (Tree == nullptr)
        return;
    if (IsAggregateOperator(Tree->FTokenOperator) && Tree->FDataSource != nullptr) {
        // The call reads its own hidden result column from now on.
        const auto *hidden = static_cast<const TResultField *>(Tree->FDataSource);
        MakeColumnReference(*Tree);
        Tree->FFieldNumber = hidden->FResultNum;
        return;
    }
    ReplaceAggregateReferences(Tree->FLeftExpToken);
    ReplaceAggregateReferences(Tree->FRightExpToken);
    for (TExpToken *argument : Tree->Arguments())
        ReplaceAggregateReferences(argument);
}

void TDataQuery::ResolveHavingAggregates() {
    if (FHavingExpressionTokens == nullptr)
        return;
    VerifyHavingExpression(false);
    std::vector<TExpToken *> pending{FHavingExpressionTokens.get()};
    while (!pending.empty()) {
        TExpToken *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        if (IsAggregateOperator(node->FTokenOperator) && node->FTokenType != etFIELD) {
            const TResultField *field = FindResultExpression(node);
            if (field == nullptr)
                Verifier().GeneralError(node, sqltext::HavingNotFound);
            MakeColumnReference(*node);
            node->FTokenOperator = eoNOTDEFINED;
            node->FFieldName = field->FResultName;
            node->FSourceAlias.clear();
            node->FDataSource = nullptr;
            continue;
        }
        pending.push_back(node->FLeftExpToken);
        pending.push_back(node->FRightExpToken);
        for (TExpToken *argument : node->Arguments())
            pending.push_back(argument);
    }
    VerifyHavingExpression(true);
    FHavingResult = true;
}

bool TDataQuery::HavingAccepts(const std::uint8_t *Record) {
    TExpToken *tree = FHavingExpressionTokens.get();
    EvaluateExpression(tree, nullptr, 0, FLocaleID, ResultRecordValueCallback(Record));
    return TrueCondition(*tree);
}

void TDataQuery::FillAggregateColumns(std::uint8_t *Record) {
    TDataCursor &result = *FResultTable;
    // Filled before each use: no need to clear its 528 bytes per row.
    TValueBuffer buffer;
    // An argument that is the sum, difference or product of two number
    // columns of one source row, one of them a float (Quantity * Cost), is
    // worked out in one double operation as the evaluator does it, without
    // its walk of the tree and a callback per column.
    const auto quick = [&](TExpToken &Argument) {
        if (Argument.FTokenType != etBINARY)
            return false;
        TSourceTable *table = ColumnTable(Argument.FLeftExpToken);
        if (table == nullptr || ColumnTable(Argument.FRightExpToken) != table || table->NoRecord() ||
            table->GetDataCursor() == nullptr)
            return false;
        table->ReadingField(Argument.FLeftExpToken->FFieldNumber);
        table->ReadingField(Argument.FRightExpToken->FFieldNumber);
        double value = 0;
        bool null = false;
        if (!table->GetDataCursor()->QuickValue(Argument, table->CurRecordBuffer().data(), value, null))
            return false;
        if (null)
            SetNodeNull(Argument);
        else
            SetNodeFloat(Argument, value);
        return true;
    };
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        if (!IsAggregateColumn(field))
            continue;
        TExpToken *call = field.FExpressionTokens.get();
        TExpToken *argument = call->ArgumentCount() > 0 ? call->GetArgument(0) : nullptr;
        bool isNull = true;
        if (!field.FCountAll && argument != nullptr) {
            if (!quick(*argument))
                EvaluateExpression(argument, nullptr, 0, FLocaleID, SourceFieldValueCallback());
            isNull = argument->FIsNull || argument->Value() == nullptr;
        }
        const std::uint16_t column = field.FResultNum;
        switch (field.FCalculationType) {
        case rcCount: {
            const std::int32_t one = field.FCountAll || !isNull ? 1 : 0;
            result.PutField(column, Record, &one);
            break;
        }
        case rcAvg:
        case rcStdDev: {
            const std::int32_t one = isNull ? 0 : 1;
            result.PutField(field.FCountNum, Record, &one);
            result.PutField(column, Record, nullptr);
            if (isNull) {
                result.PutField(field.FSumNum, Record, nullptr);
                break;
            }
            if (field.FCalculationType == rcAvg) {
                Widen(*argument, AverageSumType(field.FResultDataType), field.FResultDataDecimals, buffer.data());
                result.PutField(field.FSumNum, Record, buffer.data());
            } else {
                const double value = NumberOf(*argument), square = value * value;
                result.PutField(field.FSumNum, Record, &value);
                result.PutField(column, Record, &square);
            }
            break;
        }
        case rcList:
        case rcMin:
        case rcMax:
            if (isNull)
                result.PutField(column, Record, nullptr);
            else if (field.FResultDataType == dtString || field.FResultDataType == dtBlob ||
                     argument->FDataType == field.FResultDataType)
                StoreResultValue(field, *argument, Record);
            else {
                Widen(*argument, field.FResultDataType, field.FResultDataDecimals, buffer.data());
                result.PutField(column, Record, buffer.data());
            }
            break;
        default:
            if (isNull) {
                result.PutField(column, Record, nullptr);
            } else {
                Widen(*argument, field.FResultDataType, field.FResultDataDecimals, buffer.data());
                result.PutField(column, Record, buffer.data());
            }
            break;
        }
    }
}

void TDataQuery::AccumulateColumn(const TResultField &Field, TResultCalculation Kind, std::uint16_t Column,
                                  std::uint8_t DataType, const std::uint8_t *NewRecord, std::uint8_t *GroupRecord) {
    TDataCursor &result = *FResultTable;
    // A sum of whole numbers or floats (counts, and the parts of averages
    // and deviations, among them) adds in the group's record itself, where
    // GetField would copy the bytes from and PutField back to.
    if ((Kind == rcSum || Kind == rcStdDev) && IsQuickNumber(DataType) && !result.HasExpressionFields()) {
        const TFieldDefinition *definition = result.GetFieldDefinition(Column);
        if (definition != nullptr && definition->DataType == DataType && !definition->ExpressionField) {
            const std::uint8_t *from = NewRecord + definition->Offset;
            std::uint8_t *to = GroupRecord + definition->Offset;
            if (*from == 0)
                return;
            if (!AccumulateValue(Kind, DataType, *to == 0, to + 1, from + 1, Field.FResultDataDecimals,
                                 Field.FResultDataSize, FLocaleID))
                ExecuteError(std::string(sqltext::AggregateOutOfRange) + Field.FResultName);
            *to = 1;
            return;
        }
    }
    // Read into before each use, as above.
    TValueBuffer value, accumulator;
    bool newNull = false, groupNull = false;
    result.GetField(Column, NewRecord, value.data(), newNull);
    if (newNull)
        return;
    result.GetField(Column, GroupRecord, accumulator.data(), groupNull);
    if (!AccumulateValue(Kind, DataType, groupNull, accumulator.data(), value.data(), Field.FResultDataDecimals,
                         Field.FResultDataSize, FLocaleID))
        ExecuteError(std::string(sqltext::AggregateOutOfRange) + Field.FResultName);
    result.PutField(Column, GroupRecord, accumulator.data());
}

void TDataQuery::AppendListItem(const TResultField &Field, std::uint8_t *NewRecord, std::uint8_t *GroupRecord) {
    TDataCursor &result = *FResultTable;
    const std::uint16_t column = Field.FResultNum;
    bool newNull = false, groupNull = false;
    result.GetField(column, NewRecord, nullptr, newNull);
    if (newNull)
        return;
    // The new record's value is still open from filling it: read, then let go.
    std::int32_t size = 0, opened = 0, read = 0;
    result.GetBlobSize(column, NewRecord, size, false);
    std::vector<std::uint8_t> item(static_cast<std::size_t>(size));
    if (size > 0)
        result.GetBlob(column, NewRecord, 0, item.data(), size, read, false);
    result.FreeBlob(column, NewRecord, false, false);
    result.GetField(column, GroupRecord, nullptr, groupNull);
    std::int32_t end = 0;
    result.OpenBlob(column, GroupRecord, bmReadWrite, false, false, opened);
    if (!groupNull)
        result.GetBlobSize(column, GroupRecord, end, false);
    if (!groupNull) {
        result.PutBlob(column, GroupRecord, end, Field.FListSeparator.data(),
                       static_cast<std::int32_t>(Field.FListSeparator.size()), false);
        end += static_cast<std::int32_t>(Field.FListSeparator.size());
    }
    if (size > 0)
        result.PutBlob(column, GroupRecord, end, item.data(), size, false);
}

void TDataQuery::MergeGroupRow(std::uint8_t *NewRecord, std::uint8_t *GroupRecord) {
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        switch (field.FCalculationType) {
        case rcNone:
            break;
        case rcList:
            AppendListItem(field, NewRecord, GroupRecord);
            break;
        case rcAvg:
            AccumulateColumn(field, rcSum, field.FSumNum, AverageSumType(field.FResultDataType), NewRecord,
                             GroupRecord);
            AccumulateColumn(field, rcSum, field.FCountNum, dtInteger, NewRecord, GroupRecord);
            break;
        case rcStdDev:
            AccumulateColumn(field, rcStdDev, field.FResultNum, dtFloat, NewRecord, GroupRecord);
            AccumulateColumn(field, rcStdDev, field.FSumNum, dtFloat, NewRecord, GroupRecord);
            AccumulateColumn(field, rcSum, field.FCountNum, dtInteger, NewRecord, GroupRecord);
            break;
        case rcCount:
            AccumulateColumn(field, rcSum, field.FResultNum, dtInteger, NewRecord, GroupRecord);
            break;
        default:
            AccumulateColumn(field, field.FCalculationType, field.FResultNum, field.FResultDataType, NewRecord,
                             GroupRecord);
            break;
        }
    }
}

void TDataQuery::FinishGroupRow(std::uint8_t *Record) {
    TDataCursor &result = *FResultTable;
    // Each is read into before it is used.
    TValueBuffer sum, value;
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        if (field.FCalculationType != rcAvg && field.FCalculationType != rcStdDev)
            continue;
        std::int32_t count = 0;
        bool countNull = false, sumNull = false;
        result.GetField(field.FCountNum, Record, &count, countNull);
        result.GetField(field.FSumNum, Record, sum.data(), sumNull);
        if (countNull || sumNull || count == 0)
            continue;
        if (field.FCalculationType == rcAvg) {
            FinishAverage(field.FResultDataType, sum.data(), count, field.FResultDataDecimals, value.data());
            result.PutField(field.FResultNum, Record, value.data());
        } else {
            double squares = 0;
            bool squaresNull = false;
            result.GetField(field.FResultNum, Record, &squares, squaresNull);
            const double deviation = FinishStdDev(squares, LoadStored<double>(sum.data()), count);
            result.PutField(field.FResultNum, Record, &deviation);
        }
    }
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        if (!field.FIsAggregateExpression)
            continue;
        TExpToken *tree = field.FExpressionTokens.get();
        EvaluateExpression(tree, nullptr, 0, FLocaleID, ResultRecordValueCallback(Record));
        StoreResultValue(field, *tree, Record);
    }
}

pEvaluateFieldCallback TDataQuery::ResultRecordValueCallback(const std::uint8_t *Record) const {
    return [this, Record](std::uintptr_t, const std::uint8_t *, TExpToken *FieldToken) {
        FResultTable->ReadFieldIntoToken(*FResultTable->GetPhysicalFieldDefinition(FieldToken->FFieldNumber), Record,
                                         *FieldToken);
    };
}

bool TDataQuery::CountFromDriver() const {
    if (!FSingleRowResult || FSourceTables.size() != 1 || !FSubQueries.empty() || VisibleColumnCount() != 1 ||
        FScanExpressionTokens != nullptr || FTempScanExpressionTokens != nullptr)
        return false;
    const TResultField &field = *FResultFields.front();
    return field.FCalculationType == rcCount && field.FCountAll;
}

bool TDataQuery::ExtremeIndex(std::uint8_t &IndexPos) const {
    if (!FSingleRowResult || FSourceTables.size() != 1 || !FSubQueries.empty() || VisibleColumnCount() != 1 ||
        FScanExpressionTokens != nullptr || FTempScanExpressionTokens != nullptr)
        return false;
    const TResultField &field = *FResultFields.front();
    const TExpToken *call = field.FExpressionTokens.get();
    const TExpToken *argument = call != nullptr && call->ArgumentCount() > 0 ? call->GetArgument(0) : nullptr;
    if ((field.FCalculationType != rcMin && field.FCalculationType != rcMax) || argument == nullptr ||
        argument->FTokenType != etFIELD || ColumnTable(argument) != MasterSourceTable())
        return false;
    // Only an index that orders as MIN and MAX compare: case-sensitive, in
    // the query's own locale.
    TDataCursor &driver = *MasterSourceTable()->GetDataCursor();
    if (driver.LocaleID() != FLocaleID)
        return false;
    const std::uint16_t fields[] = {argument->FFieldNumber};
    std::int32_t pos = 0;
    if (!driver.IndexAvailableForFields(1, fields, false, false, pos))
        return false;
    IndexPos = static_cast<std::uint8_t>(pos);
    return true;
}

void TDataQuery::ReadExtremeFromIndex(std::uint8_t IndexPos, std::uint8_t *Row) {
    TDataCursor &driver = *MasterSourceTable()->GetDataCursor();
    const TResultField &field = *FResultFields.front();
    const std::uint16_t column = field.FExpressionTokens->GetArgument(0)->FFieldNumber;
    struct TIndexGuard {
        TDataCursor &Cursor;
        ~TIndexGuard() { Cursor.SelectIndex(NoIndexPos); }
    } guard{driver};
    driver.SelectIndex(IndexPos);
    // MIN reads from the end that holds the smallest key, MAX from the other.
    const bool forward =
        (field.FCalculationType == rcMin) != driver.GetIndexDefinition(IndexPos).KeyDescendingFields[0];
    std::vector<std::uint8_t> record(static_cast<std::size_t>(driver.RecordSize()));
    TValueBuffer value{};
    if (forward)
        driver.SetToBegin();
    else
        driver.SetToEnd();
    while ((forward ? driver.GetNextRecord(record.data()) : driver.GetPriorRecord(record.data())) == 0) {
        bool isNull = false;
        driver.GetField(column, record.data(), value.data(), isNull);
        if (!isNull) {
            FResultTable->PutField(field.FResultNum, Row, value.data());
            return;
        }
    }
}

bool TDataQuery::GenerateGroupedResult() {
    TSourceTable *driver = MasterSourceTable();
    TDataCursor *driverCursor = driver->GetDataCursor();
    TDataCursor &result = *FResultTable;
    if (std::uint8_t indexPos = 0; ExtremeIndex(indexPos)) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()));
        result.InitRecord(row.data());
        ReadExtremeFromIndex(indexPos, row.data());
        if (FMaxNumOfRows != 0)
            result.AppendRecord(row.data(), false, true, false, false, false);
        return true;
    }
    if (CountFromDriver()) {
        // The driver's WHERE filters are in place: its count is the answer.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()));
        result.InitRecord(row.data());
        const std::int32_t count = driverCursor->GetRecordCount();
        result.PutField(FResultFields.front()->FResultNum, row.data(), &count);
        if (FMaxNumOfRows != 0)
            result.AppendRecord(row.data(), false, true, false, false, false);
        return true;
    }
    TProgressCounter progress(*this, driverCursor->GetRecordCount());
    if (FSingleRowResult)
        return GenerateSingleRow(progress);
    // BLOB values live in the result cursor, not in a record's bytes.
    const bool finished = !FHasBlobFields && FoldGroupsInMemory(progress);
    if (FHasBlobFields)
        GroupInResultTable(progress);
    progress.Finish();
    if (progress.Aborted())
        return false;
    std::vector<std::uint8_t> group(static_cast<std::size_t>(result.RecordSize()));
    result.SelectIndex(0);
    if (FHasRunSums)
        AddRunningSums();
    if (!finished && (FHasAvgs || FHasStdDevs || FHasAggregateCalcs)) {
        result.SelectIndex(1);
        result.SetToBegin();
        while (result.GetNextRecord(group.data()) == 0) {
            FinishGroupRow(group.data());
            result.ModifyRecord(group.data(), false, false, true);
        }
        result.SelectIndex(0);
    }
    if (!finished && FHavingResult) {
        result.SetToBegin();
        while (result.GetNextRecord(group.data()) == 0)
            // Repositioned after a delete, the next step is the next group,
            // not the one after it.
            if (!HavingAccepts(group.data()))
                result.DeleteRecord(group.data(), true);
    }
    // Merged results are trimmed once combined.
    if (FMergeQueries.empty())
        TrimResultRows();
    return true;
}

bool TDataQuery::GenerateSingleRow(TProgressCounter &Progress) {
    TDataCursor &result = *FResultTable;
    TDataCursor *driverCursor = MasterSourceTable()->GetDataCursor();
    const auto size = static_cast<std::size_t>(result.RecordSize());
    std::vector<std::uint8_t> record(size), group(size);
    bool any = false;
    const TRowFill fill = PlanRowFill();
    for (bool more = FirstCandidate(); more && !Progress.Aborted(); more = NextCandidate()) {
        Progress.Step(driverCursor->GetPhysicalRecordNumber());
        result.InitRecord(record.data());
        FillRow(fill, record.data());
        if (any)
            MergeGroupRow(record.data(), group.data());
        else
            group = record;
        any = true;
        if (FHasBlobFields)
            for (const auto &table : FSourceTables)
                table->GetDataCursor()->FreeAllBlobs(false);
    }
    Progress.Finish();
    if (Progress.Aborted())
        return false;
    if (!any) {
        // No row: every COUNT is 0, every other column NULL.
        result.InitRecord(group.data());
        const std::int32_t zero = 0;
        for (const auto &field : FResultFields)
            if (field->FCalculationType == rcCount)
                result.PutField(field->FResultNum, group.data(), &zero);
    }
    FinishGroupRow(group.data());
    if (FMaxNumOfRows != 0)
        result.AppendRecord(group.data(), false, true, false, false, false);
    return true;
}

void TDataQuery::GroupInResultTable(TProgressCounter &Progress) {
    TDataCursor &result = *FResultTable;
    TDataCursor *driverCursor = MasterSourceTable()->GetDataCursor();
    const auto size = static_cast<std::size_t>(result.RecordSize());
    std::vector<std::uint8_t> record(size), group(size);
    result.SelectIndex(1);
    const TRowFill fill = PlanRowFill();
    for (bool more = FirstCandidate(); more && !Progress.Aborted(); more = NextCandidate()) {
        Progress.Step(driverCursor->GetPhysicalRecordNumber());
        result.InitRecord(record.data());
        FillRow(fill, record.data());
        if (!FoldIntoTableGroup(record.data(), group.data()))
            result.AppendRecord(record.data(), false, true, false, false, false);
        for (const auto &table : FSourceTables)
            table->GetDataCursor()->FreeAllBlobs(false);
    }
}

bool TDataQuery::FoldIntoTableGroup(std::uint8_t *Record, std::uint8_t *Group) {
    TDataCursor &result = *FResultTable;
    if (!result.ExactFind(Record, Group))
        return false;
    MergeGroupRow(Record, Group);
    result.ModifyRecord(Group, false, false, true);
    return true;
}

bool TDataQuery::FoldGroupsInMemory(TProgressCounter &Progress) {
    TDataCursor &result = *FResultTable;
    TDataCursor *driverCursor = MasterSourceTable()->GetDataCursor();
    const auto size = static_cast<std::size_t>(result.RecordSize());
    // A group's payload is its record after the header, which a result
    // record being filled leaves zero.
    const std::size_t header = RecordHeaderSize;
    result.SelectIndex(1);
    TGroupTable groups(result.KeyLayout(), header, size - header);
    std::vector<std::uint8_t> group(size), held(size);
    // Once groups are in the table the later passes finish every group.
    bool moved = false;
    // Finished groups go to the table in the order of its primary index,
    // those equal there in the order first met, as their record IDs order
    // them: each index then takes its keys one leaf after another. They are
    // finished and passed through HAVING first, as their order may depend
    // on it.
    result.SelectIndex(0);
    const TKeyLayout primary = result.KeyLayout();
    result.SelectIndex(1);
    // The record ID that ends the primary key is 0 in every group.
    const std::int32_t lastKey = primary.KeyFieldCount() - 1;
    const auto keyBytes = static_cast<std::size_t>(primary.KeyFieldDefinition(lastKey)->FieldNum == RecordIDFieldNum
                                                       ? primary.KeyFieldOffset(lastKey)
                                                       : primary.FieldsSize());
    const std::size_t perBatch = std::clamp<std::size_t>(GroupBatchBytes / size, 1, MaxGroupBatch);
    std::vector<std::uint8_t> batch, rowKey(primary.KeySize());
    // Sorted as 8-byte values, then packed to the group numbers' 4 bytes in
    // its first half, the rest of it let go before the groups are appended.
    TMappedArray<std::uint64_t> order;
    std::size_t ordered = 0;
    const auto orderAt = [&](std::size_t N) {
        std::uint32_t group = 0;
        std::memcpy(&group, reinterpret_cast<const std::uint8_t *>(order.data()) + N * sizeof group, sizeof group);
        return group;
    };
    // Whether a finished group's row differs from its folded one.
    bool finishes = FHasAvgs || FHasStdDevs || FHavingResult;
    for (const auto &field : FResultFields)
        finishes = finishes || field->FIsAggregateExpression;
    auto appendGroups = [&](bool Finish) {
        groups.ReleaseSlots();
        // Unfinished groups, whose order keys may still change, go in the
        // order met. Finished ones are ordered in the memory the hash slots
        // leave: a key of up to seven bytes is sorted packed with its group.
        if (Finish) {
            order = TMappedArray<std::uint64_t>(groups.Count());
            ordered = 0;
            for (std::size_t i = 0; i < groups.Count(); ++i) {
                if (finishes) {
                    std::memcpy(held.data() + header, groups.Payload(i), size - header);
                    FinishGroupRow(held.data());
                    if (FHavingResult && !HavingAccepts(held.data()))
                        continue;
                    std::memcpy(groups.Payload(i), held.data() + header, size - header);
                }
                order[ordered++] = i;
            }
            // A sort past the groups' own bound leaves them in the order met.
            const std::size_t bytes = groups.BytesHeld() + order.size() * sizeof(std::uint64_t);
            if (bytes + SortBytes(primary, keyBytes, ordered, groups.Count()) <= FGroupMemoryBound)
                SortByKeys(primary, keyBytes, groups.Count(), std::span(order.data(), ordered),
                           [&](std::uint32_t Group) {
                               std::memcpy(held.data() + header, groups.Payload(Group), size - header);
                               primary.GetKeyValues(held.data(), rowKey.data());
                               return rowKey.data();
                           });
            // Each value read before its bytes are written over: the Nth
            // group number goes where the (N / 2)th value was.
            auto *bytesOf = reinterpret_cast<std::uint8_t *>(order.data());
            for (std::size_t n = 0; n < ordered; ++n) {
                const auto group = static_cast<std::uint32_t>(order[n]);
                std::memcpy(bytesOf + n * sizeof group, &group, sizeof group);
            }
            order.Shrink((ordered + 1) / 2);
        }
        batch.clear();
        const std::size_t count = Finish ? ordered : groups.Count();
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t at = batch.size();
            batch.resize(at + size);
            std::memcpy(batch.data() + at + header, groups.Payload(Finish ? orderAt(n) : n), size - header);
            if (batch.size() == perBatch * size) {
                result.AppendRecords(batch.data(), static_cast<std::int32_t>(perBatch), true);
                batch.clear();
            }
        }
        result.AppendRecords(batch.data(), static_cast<std::int32_t>(batch.size() / size), true);
        groups.Clear();
        order.Release();
    };
    // A row is folded two reads after its own: its group's hash slot is
    // asked for while the next row is read, and the group that slot points
    // to while the one after it is, so that both are at hand when it folds.
    struct TPendingRow {
        std::vector<std::uint8_t> Record, Key;
        std::uint64_t Hash = 0;
    };
    std::array<TPendingRow, 3> rows;
    for (TPendingRow &row : rows) {
        row.Record.resize(size);
        row.Key.resize(static_cast<std::size_t>(result.KeySize()));
    }
    std::size_t read = 0, folded = 0;
    auto fold = [&](TPendingRow &Row) {
        if (std::uint8_t *payload = groups.Find(Row.Key.data(), Row.Hash)) {
            std::memcpy(held.data() + header, payload, size - header);
            MergeGroupRow(Row.Record.data(), held.data());
            std::memcpy(payload, held.data() + header, size - header);
        } else if (!moved || !FoldIntoTableGroup(Row.Record.data(), group.data())) {
            // The groups met so far all go before this one: the table
            // keeps the order in which groups were first met.
            if (groups.Count() > 0 && groups.BytesToAddOne() > FGroupMemoryBound) {
                appendGroups(false);
                moved = true;
                ++FGroupSpills;
            }
            groups.Add(Row.Key.data(), Row.Hash, Row.Record.data() + header);
        }
    };
    const TRowFill fill = PlanRowFill();
    for (bool more = FirstCandidate(); more && !Progress.Aborted(); more = NextCandidate()) {
        Progress.Step(driverCursor->GetPhysicalRecordNumber());
        TPendingRow &row = rows[read % rows.size()];
        result.InitRecord(row.Record.data());
        FillRow(fill, row.Record.data());
        result.GetKeyValues(row.Record.data(), row.Key.data());
        row.Hash = groups.Hash(row.Key.data());
        groups.Prefetch(row.Hash);
        if (read > folded)
            groups.PrefetchGroup(rows[(read - 1) % rows.size()].Hash);
        ++read;
        if (read - folded == rows.size())
            fold(rows[folded++ % rows.size()]);
    }
    // The rows up to the one an abort came at are folded, as every row read
    // is.
    while (folded < read)
        fold(rows[folded++ % rows.size()]);
    const bool finish = !moved && !FHasRunSums && !Progress.Aborted();
    appendGroups(finish);
    return finish;
}

void TDataQuery::AddRunningSums() {
    TDataCursor &result = *FResultTable;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    std::vector<std::uint8_t> running(record.size());
    bool first = true;
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) {
        if (first) {
            running = record;
            first = false;
            continue;
        }
        for (const auto &pointer : FResultFields) {
            const TResultField &field = *pointer;
            if (field.FCalculationType != rcRunSum)
                continue;
            AccumulateColumn(field, rcRunSum, field.FResultNum, field.FResultDataType, record.data(), running.data());
            TValueBuffer total{};
            bool totalNull = false;
            result.GetField(field.FResultNum, running.data(), total.data(), totalNull);
            if (!totalNull)
                result.PutField(field.FResultNum, record.data(), total.data());
        }
        result.ModifyRecord(record.data(), false, false, true);
    }
}

void TDataQuery::TrimResultRows() {
    std::int64_t keep = -1;
    if (FTopRows >= 0)
        keep = FTopRows;
    if (FMaxNumOfRows >= 0 && (keep < 0 || FMaxNumOfRows < keep))
        keep = FMaxNumOfRows;
    if (keep < 0)
        return;
    TDataCursor &result = *FResultTable;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    while (result.GetRecordCount() > keep) {
        result.SetToEnd();
        if (result.GetPriorRecord(record.data()) != 0)
            break;
        result.DeleteRecord(record.data(), false);
    }
}

} // namespace engine
