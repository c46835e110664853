// The items of a query's clauses: result columns, update columns and values,
// column and index definitions, ORDER BY and GROUP BY items and JOIN clauses.
// Each belongs to one query and owns the expression trees it holds. Literal
// texts (expression texts, descriptions, defaults) keep at most 255
// characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_tree.h"
#include "engine/sql/query_kinds.h"
#include "engine/storage/values/data_types.h"

namespace engine {

class TDataQuery;
class TSourceTable;

inline constexpr std::size_t MaxLiteralLength = 255;
// Text cut to MaxLiteralLength characters.
std::string CutLiteral(std::string_view Text);

// The source column a result or update column names: its table, its
// correlation name and its type as the table holds it.
struct TSourceColumn {
    TSourceTable *FSourceTable = nullptr;
    std::string FFieldName;
    std::uint16_t FFieldNum = 0;
    std::string FAliasName;
    std::uint8_t FDataType = dtUnknown;
    std::uint8_t FSubType = sdtNone;
    std::int32_t FDataSize = 0;
    std::uint8_t FDataDecimals = 0;
};

// A result column; an aggregate call inside an expression column points at
// its hidden column as its data source.
class TResultField : public TExpDataSource, public TSourceColumn {
public:
    explicit TResultField(TDataQuery *Owner) : FDataQuery(Owner) {}

    // Also names the result column after it while that has no name, unless
    // the column is "*".
    void SetFieldName(std::string_view Value);

    TDataQuery *FDataQuery;
    std::string FResultName;
    bool FAutoResultName = true;
    std::uint16_t FResultNum = 0;
    std::uint8_t FResultDataType = dtUnknown;
    std::uint8_t FResultSubType = sdtNone;
    std::int32_t FResultDataSize = 0;
    std::uint8_t FResultDataDecimals = 0;
    bool FIsExpression = false;
    TResultCalculation FCalculationType = rcNone;
    std::uint16_t FCountNum = 0;
    std::uint16_t FSumNum = 0;
    bool FCountAll = false;
    std::string FListSeparator;
    bool FIsHidden = false;
    bool FIsAggregateExpression = false;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
    std::string FResultExpressionLiteral;
    TExpTree FResultExpressionTokens;
};

class TUpdateField : public TSourceColumn {
public:
    explicit TUpdateField(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
};

class TUpdateValue {
public:
    explicit TUpdateValue(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
};

// Character case of a column definition.
enum : std::uint8_t { ccNoChange = 0, ccLower = 1, ccUpper = 2 };

class TCreateField {
public:
    explicit TCreateField(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FFieldName;
    std::string FNewFieldName;
    std::uint16_t FFieldNum = 0;
    std::uint8_t FDataType = dtUnknown;
    std::uint8_t FSubType = sdtNone;
    std::uint16_t FLength = 0;
    std::uint8_t FDecimals = 0;
    std::string FDescription;
    bool FDescriptionSet = false;
    bool FRequired = false;
    bool FRequiredSet = false;
    std::uint8_t FCharCase = ccNoChange;
    bool FCharCaseSet = false;
    std::uint8_t FCompression = 0;
    bool FCompressionSet = false;
    std::string FMinimumValue;
    bool FMinimumValueSet = false;
    std::string FMaximumValue;
    bool FMaximumValueSet = false;
    std::string FDefaultValue;
    bool FDefaultValueSet = false;
    bool FAddField = false;
    bool FRedefineField = false;
    bool FDropField = false;
    std::uint16_t FAtPos = 0;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
    std::string FNewExpressionLiteral;
    TExpTree FNewExpressionTokens;
    bool FOnlyIfExists = false;
    bool FOnlyIfNotExists = false;
};

class TCreateIndexField {
public:
    explicit TCreateIndexField(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FFieldName;
    bool FDescending = false;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
};

class TCreateIndex {
public:
    explicit TCreateIndex(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FIndexName;
    std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;
    bool FUnique = false;
    bool FCaseInsensitive = false;
    // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL.
    std::uint8_t FCompressionLevel = 0;
    bool FNoKeyStats = false;
    bool FAddIndex = false;
    bool FRedefineIndex = false;
    bool FDropIndex = false;
    bool FTextIndex = false;
    std::int32_t FLine = 0;
    std::int32_t FColumn = 0;
};

class TOrderByField {
public:
    explicit TOrderByField(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FFieldName;
    std::string FAliasName;
    // The result column, or the number written in the clause; 0 unresolved.
    std::uint16_t FFieldNum = 0;
    bool FDescending = false;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
};

class TGroupByField {
public:
    explicit TGroupByField(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    std::string FFieldName;
    std::string FAliasName;
    std::uint16_t FFieldNum = 0;
    std::string FExpressionLiteral;
    TExpTree FExpressionTokens;
};

// A JOIN clause as parsed, until preparation attaches it to a source table.
class TJoinExpression {
public:
    explicit TJoinExpression(TDataQuery *Owner) : FDataQuery(Owner) {}

    TDataQuery *FDataQuery;
    TJoinType FJoinType = jtNone;
    TSourceTable *FTargetTable = nullptr;
    TExpTree FJoinTokens;
};

} // namespace engine
