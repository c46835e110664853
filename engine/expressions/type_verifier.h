// The type verifier: checks a parsed tree before it is evaluated. It
// resolves every column through the caller's callback, checks the operand
// types of every operator and function, gives each node its result type,
// sub-type, size and decimals, turns text literals compared with dates,
// times and timestamps into those types, completes CAST target types and,
// when asked, turns a bare boolean or integer condition into a comparison
// with TRUE. One verifier serves each SQL statement and each table filter;
// the evaluator relies on the types it leaves in the nodes.
//
// Every check and error is public: the SQL engine uses them for its own
// clauses. Errors are engine errors with the verifier's code, names and
// context and the line and column of the node at fault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/expressions/expression_token.h"
#include "engine/expressions/query_link.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/data_types.h"

namespace engine {

// Resolves one column node: gives it its field number, type, sub-type, size,
// decimals and source table, or answers false when there is no such column.
// The carrier of a sub-select (its FSourceObject is the sub-query) comes here
// too and takes the type of the sub-select's column. ClientData is what the
// caller handed to SetFieldCallback.
using pVerifyFieldCallback = std::function<bool(std::uintptr_t ClientData, TExpToken *FieldToken)>;

// "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD
// expression": the names of the types and sub-types in the sets, for errors.
std::string DataTypeSetToStr(const TDataTypeSet &DataTypes, const TSubTypeSet &SubTypes);
// "column name, or constant value": the names of the node kinds in the set.
std::string ExpTokenTypeSetToStr(TExpTokenTypeSet Kinds);

// The result type of a binary operator for its operand types (looked up
// both ways round); dtUnknown when the pair has none.
std::uint8_t BinaryResultDataType(TExpOperator Operator, std::uint8_t LeftType, std::uint8_t RightType);
std::uint8_t BinaryResultSubType(TExpOperator Operator, const TExpToken &Left, const TExpToken &Right);

// UPPER or LOWER; of exactly one column; TEXTSEARCH.
bool IsCaseFunction(const TExpToken *Node);
bool IsCaseFunctionOfField(const TExpToken *Node);
bool IsTextSearchFunction(const TExpToken *Node);

class TExpressionVerifier {
public:
    explicit TExpressionVerifier(TExpParserOwner *Owner = nullptr) : FOwner(Owner) {}
    TExpressionVerifier(const TExpressionVerifier &) = delete;
    TExpressionVerifier &operator=(const TExpressionVerifier &) = delete;

    TExpParserOwner *Owner() const { return FOwner; }

    // Without a callback, column nodes keep the types they have.
    void SetFieldCallback(std::uintptr_t ClientData, pVerifyFieldCallback FieldCallback);
    // The SQL query the verifier serves, if any: the tables that LASTAUTOINC
    // and IDENT_CURRENT name become tables the query opens.
    void SetQuery(TExpQuery *Query) { FQuery = Query; }

    // Verifies the tree from its root, which gets no parent. The root keeps
    // its address when a boolean condition is rewritten.
    void VerifyExpression(TExpToken *Expression, bool TransformBooleans, bool AllowUnknownTypes);

    // The node passes when its type is in ValidDataTypes and its sub-type in
    // ValidSubTypes, or when it is untyped and AllowUnknownTypes is set.
    void CheckTypes(TExpToken *ExpToken, const TDataTypeSet &ValidDataTypes, const TSubTypeSet &ValidSubTypes,
                    bool AllowUnknownTypes);
    void CheckStringTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckBlobTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckStringNumericDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckBooleanTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckNumericTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckNumericDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckIntegerTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes);
    void CheckUnaryTypes(TExpOperator Operator, TExpToken *Operand, bool AllowUnknownTypes);
    // The left operand first, then the right one against what the left
    // one's type admits; an untyped left operand leaves the right unchecked.
    void CheckBinaryTypes(TExpOperator Operator, TExpToken *Left, TExpToken *Right, bool AllowUnknownTypes);
    // Whether Right may stand where Left does: the arms of IF, IFNULL,
    // NULLIF, COALESCE and CASE, and custom-function parameters.
    void CheckArgumentTypes(TExpToken *Left, TExpToken *Right, bool AllowUnknownTypes);
    void CheckCastTypes(TExpToken *Source, TExpToken *Dest, bool AllowUnknownTypes);
    // Sizes and decimals of a CAST target or a column definition from its
    // length, precision and scale (arguments 1 and 2).
    void VerifyDataTypeToken(TExpToken *ExpToken);
    // A text constant compared with a date, time or timestamp becomes one.
    void VerifyDateTimeLiteral(TExpToken *LeftToken, TExpToken *RightToken);
    void CheckFieldTokenType(TExpToken *ExpToken);
    void CheckConstantTokenType(TExpToken *ExpToken);
    void CheckFieldConstantTokenType(TExpToken *ExpToken);

    [[noreturn]] void ExpectedTypesError(TExpToken *ExpToken, const TDataTypeSet &DataTypes,
                                         const TSubTypeSet &SubTypes);
    [[noreturn]] void ExpectedExpressionError(TExpToken *ExpToken, std::string_view Text);
    [[noreturn]] void ExpectedTokenTypesError(TExpToken *ExpToken, TExpTokenTypeSet Kinds);
    [[noreturn]] void GeneralError(std::int32_t Line, std::int32_t Column, std::string_view Message);
    // At the node, or for an operator node at the last of its operands in
    // the text.
    [[noreturn]] void GeneralError(TExpToken *ExpToken, std::string_view Message);

    std::uint16_t FErrorCode = DUVUZO_SQLPARSE;
    std::string FErrorDBName;
    std::string FErrorTableName;
    std::string FErrorContext;

    // Finds a custom function by name (case-insensitive); unset means the
    // functions registered with the engine (FindCustomFunction).
    std::function<const TFunctionDefinition *(std::string_view)> FunctionLookup;

private:
    void VerifyExpressionTree(TExpToken *Root, bool AllowUnknownTypes, bool TransformBooleans);
    void PushOperands(TExpToken *Node, std::vector<TExpToken *> &Operands);
    void FinishNode(TExpToken *Node);
    void FinishExtendedBinary(TExpToken *Node);
    void FinishFunction(TExpToken *Node);
    void FinishTextFunction(TExpToken *Node);
    void FinishNumericFunction(TExpToken *Node);
    void FinishExtract(TExpToken *Node);
    void FinishRepeat(TExpToken *Node);
    void SizeConcatenation(TExpToken *Node, const TExpToken *Left, const TExpToken *Right);
    void FinishIdentity(TExpToken *Node);
    void FinishCustomFunction(TExpToken *Node);
    void CheckNonNullArgument(TExpToken *Node, std::string_view Name, int FirstIndex);
    void TransformBoolean(TExpToken *Node);
    TExpToken *Argument(TExpToken *Node, int Index);
    const TFunctionDefinition *Definition(const TExpToken *Node) const;
    [[noreturn]] void Raise(const std::string &Message, std::int32_t Line, std::int32_t Column);

    TExpParserOwner *FOwner;
    std::uintptr_t FFieldClientData = 0;
    pVerifyFieldCallback FFieldCallback;
    TExpQuery *FQuery = nullptr;
    bool FAllowUnknownTypes = false;
    bool FTransformBooleans = false;
};

} // namespace engine
