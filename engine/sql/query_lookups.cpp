// Name resolution against a query's source tables and result columns, the
// field callbacks the verifier calls for column nodes, and the checks of
// WHERE, scan, JOIN and HAVING conditions.
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// A star means the whole table whatever the flag says; the flag only decides whether an empty name
// does too.
bool IsWholeTable(std::string_view ColumnName, bool AllowWholeTable) {
    return ColumnName == "*" || (ColumnName.empty() && AllowWholeTable);
}

// Covers both a column that is one aggregate call and an expression built around such calls.
bool IsAggregateColumn(const TResultField &Field) {
    return Field.FCalculationType != rcNone || Field.FIsAggregateExpression;
}

} // namespace

// An empty name stands for the master table; otherwise the first table with that name is returned,
// or null.
TSourceTable *TDataQuery::FindSourceTable(std::string_view CorrelationName) const {
    if (CorrelationName.empty())
        return MasterSourceTable();
    for (const auto &table : FSourceTables)
        if (CompareShortText(table->AliasName(), CorrelationName) == 0)
            return table.get();
    return nullptr;
}

// A table returned with ColumnNumber 0 means the whole table, not a failed search; null means
// nothing was found.
TSourceTable *TDataQuery::FindSourceField(std::string_view CorrelationName, std::string_view ColumnName,
                                          std::uint16_t &ColumnNumber, bool AllowWholeTable) const {
    ColumnNumber = 0;
    if (!CorrelationName.empty()) {
        TSourceTable *table = FindSourceTable(CorrelationName);
        if (table == nullptr || IsWholeTable(ColumnName, AllowWholeTable))
            return table;
        ColumnNumber = table->FindField(ColumnName);
        return ColumnNumber != 0 ? table : nullptr;
    }
    // A query without tables (SELECT @@IDENTITY) has nothing to answer with.
    if (IsWholeTable(ColumnName, AllowWholeTable))
        return MasterSourceTable();
    // Without a qualifier the tables are tried in list order and the first with the column wins,
    // so a name found in two tables goes to the earlier one.
    for (const auto &table : FSourceTables) {
        ColumnNumber = table->FindField(ColumnName);
        if (ColumnNumber != 0)
            return table.get();
    }
    return nullptr;
}

// Returns the first match in column order. With a correlation name only source names of plain
// columns count. Without one the result name counts as well: for SUM(a) AS t, "t" matches in
// either mode, but "a" only with IncludeAggregates.
TResultField *TDataQuery::FindResultField(bool IncludeAggregates, std::string_view ColumnName,
                                          std::uint16_t &ResultNumber, std::string_view CorrelationName) const {
    ResultNumber = 0;
    for (const auto &field : FResultFields) {
        const bool aggregate = IsAggregateColumn(*field);
        bool match;
        if (!CorrelationName.empty())
            match = !aggregate && CompareShortText(field->FAliasName, CorrelationName) == 0 &&
                    rtl::SameTextCp1252(field->FFieldName, ColumnName);
        else
            match = ((!aggregate || IncludeAggregates) && rtl::SameTextCp1252(field->FFieldName, ColumnName)) ||
                    rtl::SameTextCp1252(field->FResultName, ColumnName);
        if (match) {
            ResultNumber = field->FResultNum;
            return field.get();
        }
    }
    return nullptr;
}

// Compares whole expression trees, for items that repeat a result column's expression instead of
// naming it.
TResultField *TDataQuery::FindResultExpression(const TExpToken *Tree) const {
    for (const auto &field : FResultFields)
        if (ExpressionsEqual(field->FExpressionTokens.get(), Tree))
            return field.get();
    return nullptr;
}

// Binds a column node to its source table and copies the column's type into it. It needs the
// table's cursor, so it fails while the table has none. The node is written only after every
// lookup has succeeded, so a false result leaves it unchanged.
bool SourceFieldCallback(TDataQuery &Query, TExpToken *FieldToken) {
    std::uint16_t number = 0;
    TSourceTable *table = Query.FindSourceField(FieldToken->FSourceAlias, FieldToken->FFieldName, number, false);
    if (table == nullptr || table->GetDataCursor() == nullptr)
        return false;
    const TFieldDefinition *definition = table->GetDataCursor()->GetPhysicalFieldDefinition(number);
    if (definition == nullptr)
        return false;
    FieldToken->FDataSource = table;
    FieldToken->FFieldNumber = number;
    // An unqualified column now carries the name of the table it was found in.
    FieldToken->FSourceAlias = table->AliasName();
    FieldToken->FDataType = definition->DataType;
    FieldToken->FSubType = definition->SubType;
    FieldToken->SetDataSize(definition->DataSize);
    FieldToken->FDataDecimals = definition->DataDecimals;
    return true;
}

bool TDataQuery::QueryFieldCallback(TExpToken *FieldToken) {
    // A node is resolved in the query it was parsed for, which may be another than this one;
    // without such an owner this query is used.
    auto *owner = dynamic_cast<TDataQuery *>(FieldToken->FSourceObject);
    TDataQuery &query = owner != nullptr ? *owner : *this;
    const bool inSubQuery = &query != this && query.FSubSelectType == stSubSelect;
    const TResultField *first = query.FResultFields.empty() ? nullptr : query.FResultFields.front().get();
    // A sub-query with a live result is resolved against its source tables, under the source name
    // of its first column. The other sub-queries are bound to the result column below.
    if (!inSubQuery || query.FLiveResult || first == nullptr) {
        if (inSubQuery && first != nullptr)
            FieldToken->FFieldName = first->FFieldName;
        return SourceFieldCallback(query, FieldToken);
    }
    // A canned IN sub-query stands for its first result column.
    FieldToken->FSourceAlias = first->FAliasName;
    FieldToken->FFieldNumber = first->FResultNum;
    FieldToken->FFieldName = first->FResultName;
    FieldToken->FDataType = first->FDataType;
    FieldToken->FSubType = first->FSubType;
    FieldToken->SetDataSize(first->FDataSize);
    FieldToken->FDataDecimals = first->FDataDecimals;
    return true;
}

// Used on HAVING before its rewrite. In SUM(a) > 1 the node a is bound to its source; in SUM(a *
// 2), or for a column outside an aggregate, the node is accepted without being given a type here.
bool AggregateArgumentCallback(TDataQuery &Query, TExpToken *FieldToken) {
    const TExpToken *parent = FieldToken->FUpperExpToken;
    const bool directArgument = parent != nullptr && parent->FTokenType == etFUNC &&
                                IsAggregateOperator(parent->FTokenOperator) && parent->ArgumentCount() > 0 &&
                                parent->GetArgument(0) == FieldToken;
    if (!directArgument)
        return true;
    return SourceFieldCallback(Query, FieldToken);
}

// Takes the result type, not the source type, because an aggregate's result can differ from the
// column it reads.
bool TDataQuery::ResultFieldCallback(TExpToken *FieldToken) {
    std::uint16_t number = 0;
    TResultField *field = FindResultField(true, FieldToken->FFieldName, number, FieldToken->FSourceAlias);
    if (field == nullptr)
        return false;
    FieldToken->FFieldNumber = number;
    FieldToken->FDataType = field->FResultDataType;
    FieldToken->FSubType = field->FResultSubType;
    FieldToken->SetDataSize(field->FResultDataSize);
    FieldToken->FDataDecimals = field->FResultDataDecimals;
    return true;
}

// Requires the condition to be boolean. The return value is true whenever the function returns, so
// it says nothing about the condition; failures are left to the verifier.
bool TDataQuery::VerifyCondition(TExpToken *Tree, bool AllowUntyped) {
    TExpressionVerifier &verifier = Verifier();
    // The query and the callback must be set before VerifyExpression, which resolves the column
    // nodes through them.
    verifier.SetQuery(this);
    verifier.SetFieldCallback(0, [this](std::uintptr_t, TExpToken *Token) { return QueryFieldCallback(Token); });
    verifier.VerifyExpression(Tree, false, AllowUntyped);
    verifier.CheckTypes(Tree, TDataTypeSet{dtBoolean}, TSubTypeSet{sdtNone}, AllowUntyped);
    return true;
}

// WHERE, scan and JOIN conditions share one check. HAVING has its own, since its columns are
// resolved differently.
void TDataQuery::VerifyWhereExpression(TExpToken *Tree, bool AllowUntyped) {
    VerifyCondition(Tree, AllowUntyped);
}

void TDataQuery::VerifyScanExpression(TExpToken *Tree, bool AllowUntyped) {
    VerifyCondition(Tree, AllowUntyped);
}

void TDataQuery::VerifyJoinExpression(TExpToken *Tree, bool AllowUntyped) {
    VerifyCondition(Tree, AllowUntyped);
}

// Runs in two phases. Before the rewrite, columns directly inside aggregates are looked up in the
// source tables; after it, the remaining columns are looked up among the result columns. Passing
// the wrong phase would search the wrong set of names. A query without HAVING passes at once.
void TDataQuery::VerifyHavingExpression(bool AfterRewrite) {
    if (FHavingExpressionTokens == nullptr)
        return;
    TExpressionVerifier &verifier = Verifier();
    verifier.SetQuery(this);
    if (AfterRewrite)
        verifier.SetFieldCallback(0, [this](std::uintptr_t, TExpToken *Token) { return ResultFieldCallback(Token); });
    else
        verifier.SetFieldCallback(
            0, [this](std::uintptr_t, TExpToken *Token) { return AggregateArgumentCallback(*this, Token); });
    verifier.VerifyExpression(FHavingExpressionTokens.get(), false, false);
    verifier.CheckTypes(FHavingExpressionTokens.get(), TDataTypeSet{dtBoolean}, TSubTypeSet{sdtNone}, false);
}

} // namespace engine
