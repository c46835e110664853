// Set operations: UNION, INTERSECT and EXCEPT, each with its ALL form. Every
// merged query has its own result table; after this query's rows are made,
// each merged query's rows are joined into this result in statement order,
// matched by the hash of their visible columns through a temporary "Merge"
// index. INTERSECT marks the rows it meets in a hidden column and deletes
// the others. TOP and the caller's row limit then trim the combined result.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/expressions/stored_values.h"
#include "engine/expressions/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/sql_messages.h"
#include "platform/rtl/format_settings.h"

namespace engine {

namespace {

constexpr std::string_view MergeIndexName = "Merge";
constexpr std::string_view IntersectMarkName = "Sys__Intersect__Mark";

bool IsIntersect(TMergeType Type) {
    return Type == mtIntersect || Type == mtIntersectAll;
}

bool IsDistinctMerge(TMergeType Type) {
    return Type == mtUnion || Type == mtIntersect || Type == mtExcept;
}

bool HasIndex(TDataCursor &Cursor, std::string_view Name) {
    TIndexHeader header;
    Cursor.GetIndexHeader(header);
    for (std::uint8_t pos = 1; pos <= header.IndexCount; ++pos)
        if (Cursor.GetIndexDefinition(pos).IndexName == Name)
            return true;
    return false;
}

// The whole number an integer column takes from a number of SourceType
// (floats and BCD cut towards zero, as the conversion cuts them); none for
// other types or past 64 bits.
std::optional<std::int64_t> WholeValue(std::uint8_t SourceType, const std::uint8_t *Value) {
    if (IsIntegerType(SourceType))
        return LoadInteger(SourceType, Value);
    if (SourceType == dtBCD)
        return LoadBcd(Value).Raw() / Currency::Scale;
    if (SourceType != dtFloat)
        return std::nullopt;
    const double whole = std::trunc(LoadStored<double>(Value));
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(whole >= -limit && whole < limit))
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

const TExpToken *FirstVisibleToken(const TDataQuery &Query) {
    for (const auto &field : Query.FResultFields)
        if (!field->FIsHidden && field->FExpressionTokens != nullptr)
            return field->FExpressionTokens.get();
    return nullptr;
}

} // namespace

// Preparation --------------------------------------------------------------------------

void TDataQuery::VerifyMergeQueryColumns() {
    const std::size_t count = VisibleColumnCount();
    for (const auto &member : FMergeQueries) {
        if (member->VisibleColumnCount() != count) {
            const TExpToken *node = FirstVisibleToken(*member);
            Verifier().GeneralError(node != nullptr ? node->FLine : 0, node != nullptr ? node->FColumn : 0,
                                    sqltext::MergeColumnCount);
        }
        if (IsDistinctMerge(member->FMergeType))
            for (const auto &field : FResultFields)
                if (!field->FIsHidden && field->FResultDataType == dtBlob)
                    Verifier().GeneralError(field->FExpressionTokens.get(), sqltext::MergeBlobWithoutAll);
        // Visible columns stand first in both lists, in their order.
        for (std::size_t i = 0; i < count; ++i) {
            TExpToken *left = FResultFields[i]->FExpressionTokens.get();
            TExpToken *right = member->FResultFields[i]->FExpressionTokens.get();
            if (left == nullptr || right == nullptr)
                continue;
            Verifier().CheckArgumentTypes(left, right, false);
            if (left->FDataType == dtBlob || right->FDataType == dtBlob) {
                Verifier().CheckBlobTypes(left, false);
                Verifier().CheckBlobTypes(right, false);
            }
        }
    }
}

void TDataQuery::AddIntersectMarkColumn(std::vector<TFieldDefinition> &Fields) {
    FIntersectMarkNum = 0;
    bool intersect = false;
    for (const auto &member : FMergeQueries)
        intersect = intersect || IsIntersect(member->FMergeType);
    if (!intersect)
        return;
    TFieldDefinition mark;
    mark.FieldNum = static_cast<std::uint16_t>(Fields.size() + 1);
    mark.FieldName = std::string(IntersectMarkName) + std::to_string(mark.FieldNum);
    mark.DataType = dtBoolean;
    mark.Hidden = true;
    FIntersectMarkNum = mark.FieldNum;
    Fields.push_back(std::move(mark));
}

// Execution ------------------------------------------------------------------------------

void TDataQuery::AddMergeIndex(TMergeType MergeType) {
    TIndexDefinition merge;
    merge.IndexName = std::string(MergeIndexName);
    merge.KeyUnique = IsDistinctMerge(MergeType);
    merge.KeyCompressionType = icDuplicateByte;
    merge.NoKeyStatistics = true;
    merge.KeyFields[merge.KeyFieldCount++] = RecordHashKeyField;
    // A unique index drops the rows that repeat one before them: the
    // forms without ALL give each row once.
    FResultTable->AddSecondaryIndex(merge, true, false, false);
    FResultTable->SetIndexName(MergeIndexName);
}

void TDataQuery::DropMergeIndex() {
    TDataCursor &result = *FResultTable;
    result.ResetRange();
    if (HasIndex(result, MergeIndexName))
        result.DeleteIndex(MergeIndexName);
    result.SelectIndex(0);
}

void TDataQuery::CopyMergedRow(TDataQuery &Member, std::uint8_t *MemberRow, std::uint8_t *Row) {
    TDataCursor &from = *Member.FResultTable;
    TDataCursor &to = *FResultTable;
    const std::size_t count = VisibleColumnCount();
    std::vector<std::uint8_t> value;
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = static_cast<std::uint16_t>(i + 1);
        const TFieldDefinition &source = *from.GetFieldDefinition(number);
        const TFieldDefinition &target = *to.GetFieldDefinition(number);
        if (source.DataType == dtBlob) {
            std::int32_t size = 0;
            from.OpenBlob(number, MemberRow, bmReadOnly, false, false, size);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            std::int32_t read = 0;
            if (size > 0)
                from.GetBlob(number, MemberRow, 0, bytes.data(), size, read, false);
            from.FreeBlob(number, MemberRow, false, false);
            if (read == 0) {
                to.PutField(number, Row, nullptr);
                continue;
            }
            std::int32_t opened = 0;
            to.OpenBlob(number, Row, bmReadWrite, false, false, opened);
            to.TruncateBlob(number, Row, 0, false);
            to.PutBlob(number, Row, 0, bytes.data(), read, false);
            continue;
        }
        value.assign(static_cast<std::size_t>(std::max(source.DataSize, target.DataSize)) + 1, 0);
        bool blank = false;
        from.GetField(number, MemberRow, value.data(), blank);
        if (blank) {
            to.PutField(number, Row, nullptr);
            continue;
        }
        if (source.DataType != target.DataType) {
            // A number the first query's column cannot hold is refused, not
            // cut to its low bits.
            if (IsIntegerType(target.DataType))
                if (const auto whole = WholeValue(source.DataType, value.data());
                    whole && !FitsInteger(target.DataType, *whole))
                    ExecuteError(std::string(sqltext::MergeValueOutOfRange) + target.FieldName);
            if (!ConvertFieldValue(source.DataType, source.DataSize, source.DataDecimals, value.data(), value.size(),
                                   target.DataDecimals, target.DataSize, target.DataType, rtl::FormatSettings()))
                ExecuteError(sqltext::MergeTypeMismatch);
            if (target.DataType == dtString && target.DataSize > 0)
                value[static_cast<std::size_t>(target.DataSize) - 1] = 0;
        }
        to.PutField(number, Row, value.data());
    }
}

void TDataQuery::ClearIntersectMarks() {
    TDataCursor &result = *FResultTable;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()));
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
        bool unmarked = false;
        result.GetField(FIntersectMarkNum, row.data(), nullptr, unmarked);
        if (unmarked)
            continue;
        result.PutField(FIntersectMarkNum, row.data(), nullptr);
        result.ModifyRecord(row.data(), false, false, true);
    }
}

void TDataQuery::MarkIntersectRow(std::uint8_t *Row, bool All) {
    TDataCursor &result = *FResultTable;
    std::vector<std::uint8_t> found(static_cast<std::size_t>(result.RecordSize()));
    const std::uint16_t marked = 1;
    if (!All) {
        if (!result.ExactFind(Row, found.data()))
            return;
        bool unmarked = false;
        result.GetField(FIntersectMarkNum, found.data(), nullptr, unmarked);
        if (unmarked) {
            result.PutField(FIntersectMarkNum, found.data(), &marked);
            result.ModifyRecord(found.data(), false, false, true);
        }
        return;
    }
    // Every row of the hash, for the first one not yet met.
    result.SetRange(false, Row, 1, Row, 1);
    bool done = false;
    result.SetToBegin();
    while (!done && result.GetNextRecord(found.data()) == 0) {
        bool unmarked = false;
        result.GetField(FIntersectMarkNum, found.data(), nullptr, unmarked);
        if (!unmarked)
            continue;
        result.PutField(FIntersectMarkNum, found.data(), &marked);
        result.ModifyRecord(found.data(), false, false, true);
        done = true;
    }
    result.ResetRange();
}

void TDataQuery::DeleteUnmarkedRows() {
    TDataCursor &result = *FResultTable;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()));
    result.SelectIndex(0);
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
        bool unmarked = false;
        result.GetField(FIntersectMarkNum, row.data(), nullptr, unmarked);
        // Repositioned, the cursor's next step is the row after the one
        // deleted.
        if (unmarked)
            result.DeleteRecord(row.data(), true);
    }
}

void TDataQuery::MergeQueryRows(TDataQuery &Member) {
    const TMergeType type = Member.FMergeType;
    TDataCursor &result = *FResultTable;
    TDataCursor &from = *Member.FResultTable;
    const auto size = static_cast<std::size_t>(result.RecordSize());
    std::vector<std::uint8_t> memberRow(static_cast<std::size_t>(from.RecordSize())), row(size), found(size);
    if (type != mtUnionAll)
        AddMergeIndex(type);
    // A row that an earlier INTERSECT met is not met by this one yet.
    if (IsIntersect(type))
        ClearIntersectMarks();
    from.SetToBegin();
    while (from.GetNextRecord(memberRow.data()) == 0) {
        result.InitRecord(row.data());
        CopyMergedRow(Member, memberRow.data(), row.data());
        TDataCursor::PutRecordHash(row.data(), result.CalcRecordHash(row.data()));
        switch (type) {
        case mtUnionAll:
            result.AppendRecord(row.data(), false, false, false, false, false);
            break;
        case mtUnion:
            if (!result.ExactFind(row.data(), found.data()))
                result.AppendRecord(row.data(), false, false, false, false, false);
            break;
        case mtIntersect:
        case mtIntersectAll:
            MarkIntersectRow(row.data(), type == mtIntersectAll);
            break;
        case mtExcept:
        case mtExceptAll:
            if (result.ExactFind(row.data(), found.data()))
                result.DeleteRecord(found.data(), false);
            break;
        default:
            break;
        }
        // A BLOB copied into the new row was written with it or goes now.
        if (FHasBlobFields)
            result.FreeAllBlobs(false);
    }
    if (IsIntersect(type))
        DeleteUnmarkedRows();
    DropMergeIndex();
}

void TDataQuery::MergeResults() {
    if (FMergeQueries.empty())
        return;
    TDataCursor &result = *FResultTable;
    result.ForceRefresh();
    try {
        for (const auto &member : FMergeQueries)
            MergeQueryRows(*member);
    } catch (...) {
        // The first error is the one to report; the result is emptied by
        // the next execution whatever this cleaning leaves.
        try {
            result.FreeAllBlobs(false);
            DropMergeIndex();
        } catch (...) {
        }
        throw;
    }
    TrimResultRows();
}

} // namespace engine
