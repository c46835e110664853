// Plain result columns copied as they are stored. A column taken unchanged
// from a source table, of a type whose stored bytes reading and storing
// leave as they are (not a text, which storing trims and cases, nor a
// Boolean, which it normalises, nor a BLOB), is stored in the result as
// in its table: its presence byte and value bytes are copied from the
// table's current record, instead of being read into a value and written
// back for every row.
#include <algorithm>
#include <cstring>

#include "engine/sql/data_query.h"

namespace engine {

TDataQuery::TRowFill TDataQuery::PlanRowFill() {
    TRowFill fill;
    const bool copies = !FGroupedResult && !FResultTable->IsRemote() && !FResultTable->HasExpressionFields();
    for (const auto &pointer : FResultFields) {
        TResultField &field = *pointer;
        if (field.FIsHidden || field.FCalculationType != rcNone || field.FIsAggregateExpression)
            continue;
        TSourceTable *table = field.FSourceTable;
        const bool listed = std::any_of(FSourceTables.begin(), FSourceTables.end(),
                                        [table](const auto &Source) { return Source.get() == table; });
        TDataCursor *source = listed ? table->GetDataCursor() : nullptr;
        const TFieldDefinition *from =
            source != nullptr ? source->GetPhysicalFieldDefinition(field.FFieldNum) : nullptr;
        const TFieldDefinition *to = FResultTable->GetFieldDefinition(field.FResultNum);
        const bool copied =
            copies && !field.FIsExpression && from != nullptr && to != nullptr && !to->ExpressionField &&
            from->DataType == to->DataType && from->DataSize == to->DataSize && to->DataSize > 0 &&
            field.FResultDataType == to->DataType && to->DataType != dtString && to->DataType != dtBoolean &&
            to->DataType != dtBlob &&
            std::size_t(from->Offset) + 1 + std::size_t(from->DataSize) <= table->CurRecordBuffer().size() &&
            std::size_t(to->Offset) + 1 + std::size_t(to->DataSize) <= std::size_t(FResultTable->RecordSize());
        if (copied)
            fill.Copies.push_back({table, field.FFieldNum, std::size_t(from->Offset), std::size_t(to->Offset),
                                   std::size_t(to->DataSize)});
        else
            fill.Evaluated.push_back(&field);
    }
    return fill;
}

void TDataQuery::FillRow(const TRowFill &Fill, std::uint8_t *RecordBuffer) {
    for (TResultField *field : Fill.Evaluated)
        FillResultColumn(*field, RecordBuffer);
    for (const TColumnCopy &copy : Fill.Copies) {
        std::uint8_t *to = RecordBuffer + copy.To;
        // A table at its end (an outer miss) reads as NULL, as does a NULL
        // column; either is stored as no bytes at all.
        const std::uint8_t *from = nullptr;
        if (!copy.Table->NoRecord()) {
            copy.Table->ReadingField(copy.FieldNum);
            from = copy.Table->CurRecordBuffer().data() + copy.From;
        }
        if (from == nullptr || from[0] == 0) {
            to[0] = 0;
            std::memset(to + 1, 0, copy.Size);
        } else {
            to[0] = 1;
            // Integers and dates, the usual columns, as one move each.
            if (copy.Size == 4)
                std::memcpy(to + 1, from + 1, 4);
            else if (copy.Size == 8)
                std::memcpy(to + 1, from + 1, 8);
            else
                std::memcpy(to + 1, from + 1, copy.Size);
        }
    }
    if (FGroupedResult)
        FillAggregateColumns(RecordBuffer);
}

} // namespace engine
