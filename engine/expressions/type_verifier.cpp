/*
 * Walks an expression tree from the leaves up, checks that operands and arguments suit their
 * operator, and writes the type, sub-type, size and decimals of results into the nodes.
 * VerifyExpressionTree drives the walk: PushOperands names what must be finished first, then
 * FinishNode checks and types the node itself. The walk also edits the tree, turning date texts
 * into stored dates and lone booleans into comparisons with TRUE. The two flags of the current
 * walk are members that the finishing methods read. The first misfit raises an error, and edits
 * made before it stay in the tree.
 */
#include "engine/expressions/type_verifier.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/expressions/custom_functions.h"
#include "engine/expressions/expression_errors.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/stored_values.h"
#include "engine/expressions/text_limit.h"
#include "engine/storage/values/sql_literals.h"

namespace engine {

namespace {

// What a node may be: data types and sub-types.
struct TypePair {
    // A value passes when both sets contain its codes. The two are tested apart, so a pair cannot
    // tie a sub-type to one particular data type.
    TDataTypeSet Types;
    TSubTypeSet SubTypes;
};

constexpr TDataTypeSet IntegerTypes{dtSmallInt, dtInteger, dtWord, dtLargeInt};
constexpr TDataTypeSet NumericTypes = IntegerTypes + TDataTypeSet{dtFloat, dtBCD};
constexpr TDataTypeSet DateTimeTypes{dtDate, dtTime, dtTimestamp};
constexpr TDataTypeSet DateOrTimestampTypes{dtDate, dtTimestamp};
constexpr TDataTypeSet ByteStringTypes{dtBytes, dtVarBytes};
// Every type a value can have; the untyped NULL is not one of them.
constexpr TDataTypeSet AnyTypes{dtString, dtDate,  dtBlob, dtBoolean,   dtSmallInt, dtInteger,  dtFloat,
                                dtBCD,    dtBytes, dtTime, dtTimestamp, dtWord,     dtVarBytes, dtLargeInt};

constexpr TSubTypeSet PlainSubTypes{sdtNone};
// AutoInc stands beside the plain sub-type because CheckTypes tests sub-types as well; without it
// an AutoInc integer would be refused as a number.
constexpr TSubTypeSet MoneySubTypes{sdtNone, sdtMoney, sdtAutoInc};
constexpr TSubTypeSet IntegerSubTypes{sdtNone, sdtAutoInc};
constexpr TSubTypeSet TextSubTypes{sdtNone, sdtFixedChar, sdtGUID};
constexpr TSubTypeSet TextOrMemoSubTypes = TextSubTypes + TSubTypeSet{sdtMemo};
constexpr TSubTypeSet OrderSubTypes{sdtNone, sdtMoney, sdtMemo, sdtAutoInc, sdtFixedChar, sdtGUID};
// Filled from the whole byte range, so sub-type codes that have no name here pass too. Wide
// characters are taken out again, which makes a check against AnyArgument refuse them.
constexpr TSubTypeSet AllSubTypes = [] {
    TSubTypeSet all;
    for (int code = 0; code < 256; ++code)
        all.Include(static_cast<TSubType>(code));
    all.Exclude(sdtWideChar);
    return all;
}();

const TypePair AnyArgument{AnyTypes, AllSubTypes};
const TypePair NumericPair{NumericTypes, MoneySubTypes};
const TypePair IntegerPair{IntegerTypes, IntegerSubTypes};
const TypePair DatePair{DateOrTimestampTypes, PlainSubTypes};
const TypePair TimePair{{dtTime}, PlainSubTypes};
const TypePair BooleanPair{{dtBoolean}, PlainSubTypes};
const TypePair ByteStringPair{ByteStringTypes, PlainSubTypes};
// A rule that accepts no type: CheckTypes refuses a typed operand against it and lets an untyped
// one through when unknown types are allowed. This differs from an empty optional, which means
// that no check is made.
const TypePair NoTypes{};

bool IsMemo(const TExpToken *t) {
    return t->FDataType == dtBlob && t->FSubType == sdtMemo;
}

// A text on the right of a text or memo: a text, or a text or memo BLOB.
TypePair TextPartner(const TExpToken *right) {
    // A string on the right is held to the text sub-types, so a memo sub-type on it is refused.
    // Otherwise BLOBs of sub-type none pass along with memos, while graphic ones do not.
    if (right->FDataType == dtString)
        return {{dtString}, TextSubTypes};
    return {{dtString, dtBlob}, TextOrMemoSubTypes};
}

// What the right operand of = and <> may be, by the left operand.
std::optional<TypePair> EqualityPartner(const TExpToken *left, const TExpToken *right) {
    const std::uint8_t type = left->FDataType;
    // Dates and timestamps compare with each other in either order; a time, further down, compares
    // with nothing but a time.
    if (type == dtDate || type == dtTimestamp)
        return DatePair;
    if (type == dtString || IsMemo(left))
        return TextPartner(right);
    if (type == dtBlob)
        return NoTypes; // only a memo compares
    // Booleans and integers accept each other whichever stands on the left. Float and BCD do not
    // take a boolean, so 1 = TRUE passes and 1.5 = TRUE is refused.
    if (type == dtBoolean)
        return TypePair{TDataTypeSet{dtBoolean} + IntegerTypes, IntegerSubTypes};
    if (IsIntegerType(type))
        return TypePair{TDataTypeSet{dtBoolean} + NumericTypes, MoneySubTypes};
    if (type == dtFloat || type == dtBCD)
        return NumericPair;
    if (IsBytesType(type))
        return ByteStringPair;
    if (type == dtTime)
        return TimePair;
    // The callers return early on an untyped left operand and have checked the others against a
    // set drawn from AnyTypes, whose members are handled above.
    return std::nullopt;
}

std::optional<TypePair> OrderPartner(const TExpToken *left, const TExpToken *right) {
    const std::uint8_t type = left->FDataType;
    if (type == dtDate || type == dtTimestamp)
        return DatePair;
    if (IsTextType(type))
        return EqualityPartner(left, right);
    // Ordering is narrower than equality here: an integer may equal a boolean, but 1 < TRUE is
    // refused because this pair holds no boolean.
    if (IsNumericType(type))
        return NumericPair;
    if (type == dtTime)
        return TimePair;
    return std::nullopt;
}

std::optional<TypePair> AdditionPartner(const TExpToken *left, const TExpToken *right) {
    const std::uint8_t type = left->FDataType;
    // Date and time values take an integer on either side: this branch serves Date + 1 and the
    // integer branch below serves 1 + Date. A float is refused in both orders.
    if (IsDateTimeType(type))
        return IntegerPair;
    if (IsTextType(type))
        return EqualityPartner(left, right);
    if (IsIntegerType(type))
        return TypePair{NumericTypes + DateTimeTypes, MoneySubTypes};
    if (type == dtFloat || type == dtBCD)
        return NumericPair;
    return std::nullopt;
}

std::optional<TypePair> SubtractionPartner(const TExpToken *left, const TExpToken *) {
    // Order matters for subtraction. Date - 1 and Date - Date pass, while 1 - Date fails because a
    // number on the left accepts numbers alone. A timestamp may have a date, a time or a timestamp
    // taken from it, but Date - Timestamp is refused.
    switch (left->FDataType) {
    case dtDate:
        return TypePair{TDataTypeSet{dtDate} + IntegerTypes, IntegerSubTypes};
    case dtTime:
        return TypePair{TDataTypeSet{dtTime} + IntegerTypes, IntegerSubTypes};
    case dtTimestamp:
        return TypePair{DateTimeTypes + IntegerTypes, IntegerSubTypes};
    default:
        return IsNumericType(left->FDataType) ? std::optional<TypePair>(NumericPair) : std::nullopt;
    }
}

std::optional<TypePair> ArgumentPartner(const TExpToken *left, const TExpToken *right) {
    const std::uint8_t type = left->FDataType;
    if (type == dtString)
        return TextPartner(right);
    // BLOBs are treated more freely than under "=", where a BLOB that is no memo fits nothing. A
    // plain or graphic BLOB on the left accepts plain, memo and graphic ones; a memo on the left
    // accepts a string or another memo, so swapping the two sides can change the outcome.
    if (type == dtBlob) {
        if (IsMemo(left))
            return right->FDataType == dtString ? TypePair{{dtString}, TextSubTypes} : TypePair{{dtBlob}, {sdtMemo}};
        return TypePair{{dtBlob}, {sdtNone, sdtMemo, sdtGraphic}};
    }
    return EqualityPartner(left, right);
}

std::int32_t FixedSizeOf(std::uint8_t type) {
    return FixedDataSize(static_cast<TDataType>(type));
}

// The node's own result: type, size, no sub-type and no decimals.
void SetResult(TExpToken *node, std::uint8_t type, std::int32_t size) {
    node->FDataType = type;
    node->FSubType = sdtNone;
    node->FDataDecimals = 0;
    // The size also governs the buffer behind Value(): TransformBoolean stores TRUE there straight
    // after calling SetFixedResult.
    node->SetDataSize(size);
}

void SetFixedResult(TExpToken *node, std::uint8_t type) {
    SetResult(node, type, FixedSizeOf(type));
}

// The type of a value the node passes on whole.
void TakeTypeOf(TExpToken *node, const TExpToken *from) {
    node->FDataType = from->FDataType;
    node->FSubType = from->FSubType;
    node->FDataDecimals = from->FDataDecimals;
    node->SetDataSize(from->DataSize());
}

// "Like argument n": its type, except that any BLOB is a memo, its size,
// and no decimals.
void TakeTextTypeOf(TExpToken *node, const TExpToken *from) {
    const bool blob = from->FDataType == dtBlob;
    node->FDataType = from->FDataType;
    node->FSubType = blob ? std::uint8_t{sdtMemo} : from->FSubType;
    node->FDataDecimals = 0;
    node->SetDataSize(from->DataSize());
}

// SUM, RUNSUM and AVG widen short integers; an untyped argument is a float.
void TakeSumTypeOf(TExpToken *node, const TExpToken *from) {
    // SmallInt and Word add up in an Integer, and an Integer adds up in a LargeInt, losing an
    // AutoInc sub-type on the way. LargeInt, Float and BCD keep their type through the default
    // branch, as do the dates and times that AVG accepts, together with a money sub-type and the
    // decimals.
    switch (from->FDataType) {
    case dtSmallInt:
    case dtWord:
        SetFixedResult(node, dtInteger);
        break;
    case dtInteger:
        SetFixedResult(node, dtLargeInt);
        break;
    case dtUnknown:
        SetFixedResult(node, dtFloat);
        break;
    default:
        TakeTypeOf(node, from);
        break;
    }
}

// The integer a constant length, scale or count holds; 0 for other types.
std::int64_t IntegerValueOf(const TExpToken *t) {
    // Eight bytes is the most LoadInteger reads, so a shorter buffer is not touched and gives 0.
    // Callers must expect that 0: as a length it falls below the minimum and raises, as a scale it
    // is valid, and as a REPEAT count it gives an empty text.
    if (!IsIntegerType(t->FDataType) || t->ValueBufferSize() < 8)
        return 0;
    return LoadInteger(t->FDataType, t->Value());
}

bool IsNullConstant(const TExpToken *t) {
    return t->FTokenType == etCONST && t->FIsNull;
}

void AppendName(std::string &list, int &count, const char *name) {
    list += ", ";
    list += name;
    ++count;
}

// The last ", " of a list of more than one name reads ", or ".
void OrTheLast(std::string &list, int count) {
    if (count < 2)
        return;
    // The search runs from the end, and no name contains a comma itself, so the match is the
    // separator before the last name.
    const std::size_t last = list.rfind(", ");
    if (last != std::string::npos)
        list.replace(last, 2, ", or ");
}

// The two messages below spell out their limits as 512 and 4, so a change to this constant or to
// MaxBcdScale needs the wording changed as well.
constexpr std::int32_t MaxTypeLength = MaxCastBytesLength;
constexpr const char *LengthError = "Length argument must be greater than 0 and less than or equal to 512";
constexpr const char *ScaleError = "Scale argument must be an integer less than or equal to 4 but greater than or "
                                   "equal to 0";

} // namespace

// ------------------------------------------------------------ names

std::string DataTypeSetToStr(const TDataTypeSet &DataTypes, const TSubTypeSet &SubTypes) {
    std::string list = "NULL";
    // NULL is not counted, so the final "or" appears from two named types on: one type reads
    // "NULL, Date expression", two read "NULL, Date, or Timestamp expression".
    int count = 0;
    auto typed = [&](TDataType type, const char *name) {
        if (DataTypes.Contains(type))
            AppendName(list, count, name);
    };
    // Names a type when both sets hold their part, whereas typed ignores sub-types. Integer types
    // with the sub-types none and AutoInc therefore list both "AutoInc" and "Integer", but
    // "LargeInt" once.
    auto subTyped = [&](TDataType type, TSubType sub, const char *name) {
        if (DataTypes.Contains(type) && SubTypes.Contains(sub))
            AppendName(list, count, name);
    };
    subTyped(dtString, sdtFixedChar, "FixedChar");
    subTyped(dtString, sdtGUID, "GUID");
    subTyped(dtString, sdtNone, "String");
    typed(dtBytes, "Bytes");
    typed(dtVarBytes, "VarBytes");
    typed(dtBoolean, "Boolean");
    typed(dtSmallInt, "SmallInt");
    typed(dtWord, "Word");
    subTyped(dtInteger, sdtAutoInc, "AutoInc");
    subTyped(dtInteger, sdtNone, "Integer");
    typed(dtLargeInt, "LargeInt");
    subTyped(dtFloat, sdtMoney, "Currency");
    subTyped(dtFloat, sdtNone, "Float");
    typed(dtBCD, "BCD");
    typed(dtDate, "Date");
    typed(dtTime, "Time");
    typed(dtTimestamp, "Timestamp");
    subTyped(dtBlob, sdtMemo, "Memo");
    subTyped(dtBlob, sdtGraphic, "Graphic");
    subTyped(dtBlob, sdtNone, "BLOB");
    OrTheLast(list, count);
    return list + " expression";
}

std::string ExpTokenTypeSetToStr(TExpTokenTypeSet Kinds) {
    static constexpr std::pair<TExpTokenType, const char *> names[] = {
        {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
        {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
        {etFIELD, "column name"},        {etCONST, "constant value"},
        {etFUNC, "function name"},
    };
    std::string list;
    int count = 0;
    for (const auto &[kind, name] : names) {
        if (!Kinds.Contains(kind))
            continue;
        // This list starts empty, unlike the one of data types, so the separator is written from
        // the second name on. A column and a constant together read "column name, or constant
        // value".
        if (count > 0)
            list += ", ";
        list += name;
        ++count;
    }
    OrTheLast(list, count);
    return list;
}

// ------------------------------------------------------------ result types

namespace {

// Answers dtUnknown for a pair it has no rule for. It does not judge whether the operands are
// valid; CheckBinaryTypes does that before the walk asks for a result type.
std::uint8_t LookUpResultType(TExpOperator op, std::uint8_t l, std::uint8_t r) {
    const bool shortL = IsShortIntegerType(l), shortR = IsShortIntegerType(r);
    if (IsComparisonOperator(op) || op == eoAND || op == eoOR)
        return dtBoolean;
    switch (op) {
    case eoADD:
        // Two strings stay a string, and as soon as one side is a BLOB the sum is a BLOB, so the
        // answer is the type of the other side here.
        if (l == dtString && (r == dtString || r == dtBlob))
            return r;
        if (l == dtBlob && (r == dtString || r == dtBlob))
            return dtBlob;
        if (IsDateTimeType(l) && IsIntegerType(r))
            return l;
        // A short integer gives way to the other operand's type, as in SmallInt + BCD = BCD and 1
        // + Time = Time. Two short ones give an Integer, even for Word + Word.
        if (shortL && (IsDateTimeType(r) || r == dtFloat || r == dtBCD || r == dtLargeInt))
            return r;
        if (shortL && shortR)
            return dtInteger;
        if (l == dtLargeInt && (IsDateTimeType(r) || r == dtFloat || r == dtBCD))
            return r;
        if (l == dtLargeInt && IsIntegerType(r))
            return dtLargeInt;
        // Leaving the switch does not mean failure: sums with Float or BCD on the left are settled
        // by the shared rules at the end.
        break;
    case eoSUB:
        if (l == dtDate && r == dtDate)
            return dtInteger; // days
        if (l == dtDate && IsIntegerType(r))
            return dtDate;
        if (l == dtTime && r == dtTime)
            return dtInteger; // milliseconds
        if (l == dtTime && IsIntegerType(r))
            return dtTime;
        if (l == dtTimestamp && IsDateTimeType(r))
            return dtFloat; // milliseconds
        if (l == dtTimestamp && IsIntegerType(r))
            return dtTimestamp;
        // Numbers subtract by the table of multiplication: SmallInt - BCD is a BCD, and Integer -
        // Integer stays an Integer.
        [[fallthrough]];
    case eoMUL:
        if (shortL && shortR)
            return dtInteger;
        if (shortL && (r == dtFloat || r == dtBCD || r == dtLargeInt))
            return r;
        if (l == dtLargeInt && IsIntegerType(r))
            return dtLargeInt;
        if (l == dtLargeInt && (r == dtFloat || r == dtBCD))
            return r;
        break;
    case eoDIV:
        // Two integers divide into a Float, so the type of 7 / 2 can hold 3.5. An integer divided
        // by a BCD stays a BCD.
        if (IsIntegerType(l) && (IsIntegerType(r) || r == dtFloat))
            return dtFloat;
        if (IsIntegerType(l) && r == dtBCD)
            return dtBCD;
        break;
    case eoMOD:
        if (shortL && shortR)
            return dtInteger;
        if (shortL && r == dtLargeInt)
            return dtLargeInt;
        if (l == dtLargeInt && IsIntegerType(r))
            return dtLargeInt;
        // Returns instead of breaking, so the Float and BCD rules below cannot give a remainder a
        // type; MOD is defined for integers alone.
        return dtUnknown;
    default:
        return dtUnknown;
    }
    // Float and BCD on the left, the same for + - * /.
    if (l == dtFloat && IsNumericType(r))
        return dtFloat;
    // BCD outranks integers but yields to Float: BCD * Integer is a BCD, BCD * Float is a Float.
    if (l == dtBCD && (IsIntegerType(r) || r == dtBCD))
        return dtBCD;
    if (l == dtBCD && r == dtFloat)
        return dtFloat;
    return dtUnknown;
}

} // namespace

std::uint8_t BinaryResultDataType(TExpOperator Operator, std::uint8_t LeftType, std::uint8_t RightType) {
    // The second lookup swaps the sides for pairs the table lists in one order. It can also type a
    // pair that is not allowed: Integer - Date is found swapped and answers Date. So a result type
    // is no proof of valid operands, and CheckBinaryTypes must have run first.
    const std::uint8_t type = LookUpResultType(Operator, LeftType, RightType);
    return type != dtUnknown ? type : LookUpResultType(Operator, RightType, LeftType);
}

std::uint8_t BinaryResultSubType(TExpOperator Operator, const TExpToken &Left, const TExpToken &Right) {
    const std::uint8_t l = Left.FDataType, r = Right.FDataType;
    // Matches the cases in which LookUpResultType answers a BLOB for a sum of texts. Two strings
    // fall through to sdtNone, so a fixed-length or GUID sub-type does not survive concatenation.
    if (Operator == eoADD && ((l == dtString && r == dtBlob) || (l == dtBlob && IsTextType(r))))
        return sdtMemo;
    if (Operator == eoADD || Operator == eoSUB || Operator == eoMUL || Operator == eoDIV) {
        // Money is kept when the other operand is a number, on whichever side it stands: money *
        // Integer is money. MOD is not among these operators and gives a plain result.
        if ((Left.FSubType == sdtMoney && IsNumericType(r)) || (Right.FSubType == sdtMoney && IsNumericType(l)))
            return sdtMoney;
    }
    return sdtNone;
}

// A null node answers false, so an absent child can be passed without a test.
// IsCaseFunctionOfField relies on this before it looks at the arguments.
bool IsCaseFunction(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etFUNC &&
           (Node->FTokenOperator == eoUPPER || Node->FTokenOperator == eoLOWER);
}

bool IsCaseFunctionOfField(const TExpToken *Node) {
    return IsCaseFunction(Node) && Node->ArgumentCount() == 1 && Node->GetArgument(0) != nullptr &&
           Node->GetArgument(0)->FTokenType == etFIELD;
}

bool IsTextSearchFunction(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etFUNC && Node->FTokenOperator == eoTEXTSEARCH;
}

// ------------------------------------------------------------ errors

void TExpressionVerifier::Raise(const std::string &Message, std::int32_t Line, std::int32_t Column) {
    // Errors worded by this class leave through here with the code, database and table held by the
    // verifier. The call does not return, and the checks depend on that: what follows a failed
    // check is written as if the check had passed.
    RaiseExpressionError(FErrorCode, FErrorDBName, FErrorTableName, Message, Line, Column);
}

void TExpressionVerifier::ExpectedTypesError(TExpToken *ExpToken, const TDataTypeSet &DataTypes,
                                             const TSubTypeSet &SubTypes) {
    Raise("Expected " + DataTypeSetToStr(DataTypes, SubTypes) + " but instead found " + ExpToken->FTokenLiteral +
              " in " + FErrorContext,
          ExpToken->FLine, ExpToken->FColumn);
}

void TExpressionVerifier::ExpectedExpressionError(TExpToken *ExpToken, std::string_view Text) {
    Raise("Expected " + std::string(Text) + " but instead found " + ExpToken->FTokenLiteral + " in " + FErrorContext,
          ExpToken->FLine, ExpToken->FColumn);
}

void TExpressionVerifier::ExpectedTokenTypesError(TExpToken *ExpToken, TExpTokenTypeSet Kinds) {
    Raise("Expected " + ExpTokenTypeSetToStr(Kinds) + " but instead found " + ExpToken->FTokenLiteral + " in " +
              FErrorContext,
          ExpToken->FLine, ExpToken->FColumn);
}

void TExpressionVerifier::GeneralError(std::int32_t Line, std::int32_t Column, std::string_view Message) {
    Raise(std::string(Message) + " in " + FErrorContext, Line, Column);
}

void TExpressionVerifier::GeneralError(TExpToken *ExpToken, std::string_view Message) {
    // For an operator the position comes from the token FindLastToken finds in its tree.
    // Functions, columns and constants report their own line and column.
    TExpToken *at = ExpToken;
    if (at->FTokenType == etUNARY || at->FTokenType == etBINARY || at->FTokenType == etCOMPARE)
        at = FindLastToken(at);
    GeneralError(at->FLine, at->FColumn, Message);
}

// ------------------------------------------------------------ checks

void TExpressionVerifier::SetFieldCallback(std::uintptr_t ClientData, pVerifyFieldCallback FieldCallback) {
    // FinishNode calls the callback for columns not named "*", and an answer of false raises an
    // error. When none is set, columns keep the types they arrive with.
    FFieldClientData = ClientData;
    FFieldCallback = std::move(FieldCallback);
}

void TExpressionVerifier::CheckTypes(TExpToken *ExpToken, const TDataTypeSet &ValidDataTypes,
                                     const TSubTypeSet &ValidSubTypes, bool AllowUnknownTypes) {
    // An untyped operand must be let through before the sets are consulted, because dtUnknown
    // belongs to none of them and would be refused below.
    if (AllowUnknownTypes && ExpToken->FDataType == dtUnknown)
        return;
    if (ValidDataTypes.Contains(static_cast<TDataType>(ExpToken->FDataType)) &&
        ValidSubTypes.Contains(static_cast<TSubType>(ExpToken->FSubType)))
        return;
    ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void TExpressionVerifier::CheckStringTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    // Strings and memos are checked in separate calls because types and sub-types are tested
    // independently. One joint set would also accept a BLOB of sub-type none, which is no text
    // here.
    if (ExpToken->FDataType == dtString)
        CheckTypes(ExpToken, {dtString}, TextSubTypes, AllowUnknownTypes);
    else
        CheckTypes(ExpToken, {dtBlob}, {sdtMemo}, AllowUnknownTypes);
}

void TExpressionVerifier::CheckBlobTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    CheckTypes(ExpToken, {dtBlob}, {sdtNone, sdtMemo, sdtGraphic}, AllowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    // BLOBs, booleans and byte strings are left out, so MIN and MAX, which use this check, refuse
    // them.
    CheckTypes(ExpToken, TDataTypeSet{dtString} + NumericTypes + DateTimeTypes,
               MoneySubTypes + TSubTypeSet{sdtFixedChar, sdtGUID}, AllowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    // Conditions of IF and CASE may be integers. NOT, AND and OR ask for a true boolean instead,
    // and TransformBoolean has by then rewritten lone integer columns and constants below them
    // when the walk asks for it.
    CheckTypes(ExpToken, TDataTypeSet{dtBoolean} + IntegerTypes, IntegerSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    CheckTypes(ExpToken, NumericTypes, MoneySubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    CheckTypes(ExpToken, NumericTypes + DateTimeTypes, MoneySubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    CheckTypes(ExpToken, IntegerTypes, IntegerSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(TExpToken *ExpToken, bool AllowUnknownTypes) {
    CheckTypes(ExpToken, DateTimeTypes, PlainSubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator Operator, TExpToken *Operand, bool AllowUnknownTypes) {
    // A sign needs a number and NOT needs a boolean; other unary operators pass without a check.
    if (Operator == eoNOT)
        CheckTypes(Operand, {dtBoolean}, PlainSubTypes, AllowUnknownTypes);
    else if (Operator == eoMINUS || Operator == eoPLUS)
        CheckTypes(Operand, NumericTypes, MoneySubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator Operator, TExpToken *Left, TExpToken *Right,
                                           bool AllowUnknownTypes) {
    using Partner = std::optional<TypePair> (*)(const TExpToken *, const TExpToken *);
    // Each operator supplies a fixed pair for its left operand and a function that derives the
    // right operand's pair from the left one's type. The left is checked first, so the partner
    // function works on a type that has already been accepted.
    TypePair left;
    Partner partner;
    switch (Operator) {
    case eoEQ:
    case eoNE:
        left = AnyArgument;
        partner = EqualityPartner;
        break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
        // Booleans have no order, so they are refused on the left at once. A plain BLOB still
        // passes this set, but EqualityPartner then answers NoTypes and a typed right operand is
        // refused.
        left = {AnyTypes - TDataTypeSet{dtBoolean}, OrderSubTypes};
        partner = OrderPartner;
        break;
    case eoAND:
    case eoOR:
        left = BooleanPair;
        partner = [](const TExpToken *, const TExpToken *) { return std::optional<TypePair>(BooleanPair); };
        break;
    case eoADD:
        left = {AnyTypes - TDataTypeSet{dtBoolean, dtBytes, dtVarBytes}, OrderSubTypes};
        partner = AdditionPartner;
        break;
    case eoSUB:
        left = {NumericTypes + DateTimeTypes, MoneySubTypes};
        partner = SubtractionPartner;
        break;
    case eoMUL:
    case eoDIV:
        left = NumericPair;
        partner = [](const TExpToken *, const TExpToken *) { return std::optional<TypePair>(NumericPair); };
        break;
    case eoMOD:
        left = IntegerPair;
        partner = [](const TExpToken *, const TExpToken *) { return std::optional<TypePair>(IntegerPair); };
        break;
    default:
        return;
    }
    CheckTypes(Left, left.Types, left.SubTypes, AllowUnknownTypes);
    // With the left side untyped there is nothing to derive a rule from, so NULL = x passes with x
    // of whatever type. When unknown types are not allowed, the check above has already raised.
    if (Left->FDataType == dtUnknown)
        return;
    if (const std::optional<TypePair> right = partner(Left, Right))
        CheckTypes(Right, right->Types, right->SubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckArgumentTypes(TExpToken *Left, TExpToken *Right, bool AllowUnknownTypes) {
    // The left operand sets the rule for the right one, so the order of the two matters for BLOBs,
    // as ArgumentPartner shows.
    CheckTypes(Left, AnyArgument.Types, AnyArgument.SubTypes, AllowUnknownTypes);
    if (Left->FDataType == dtUnknown)
        return;
    if (const std::optional<TypePair> right = ArgumentPartner(Left, Right))
        CheckTypes(Right, right->Types, right->SubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckCastTypes(TExpToken *Source, TExpToken *Dest, bool AllowUnknownTypes) {
    // Dest is the CAST node itself, carrying the target type. It must be known even when untyped
    // sources are allowed, hence the fixed false.
    CheckTypes(Dest, AnyArgument.Types, AnyArgument.SubTypes, false);
    // Text to be read as a date or time may be of fixed length but not a GUID. The numeric targets
    // below exclude GUIDs as well, and memos fail because no source set here contains BLOBs.
    const TSubTypeSet plainOrFixed{sdtNone, sdtFixedChar};
    switch (Dest->FDataType) {
    case dtDate:
        CheckTypes(Source, TDataTypeSet{dtString, dtDate, dtTimestamp} + ByteStringTypes, plainOrFixed,
                   AllowUnknownTypes);
        break;
    case dtTime:
        CheckTypes(Source, TDataTypeSet{dtString, dtTime, dtTimestamp} + ByteStringTypes, plainOrFixed,
                   AllowUnknownTypes);
        break;
    case dtTimestamp:
        CheckTypes(Source, TDataTypeSet{dtString} + DateTimeTypes + ByteStringTypes, plainOrFixed, AllowUnknownTypes);
        break;
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
    case dtFloat:
    case dtBCD:
        CheckTypes(Source, TDataTypeSet{dtString, dtBoolean} + NumericTypes + ByteStringTypes,
                   {sdtNone, sdtMoney, sdtAutoInc, sdtFixedChar}, AllowUnknownTypes);
        break;
    // String, byte and BLOB targets put no condition on the source.
    default:
        break;
    }
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken *ExpToken) {
    // Argument 0 is the value, 1 the length and 2 the scale. Each may be absent, so the sizes
    // below have to cope with null.
    TExpToken *value = ExpToken->GetArgument(0);
    TExpToken *length = ExpToken->GetArgument(1);
    // The length is checked before it sizes anything: the text may come
    // from a remote client.
    auto lengthOf = [&](TExpToken *argument) {
        CheckIntegerTypes(argument, false);
        return IntegerValueOf(argument);
    };
    switch (ExpToken->FDataType) {
    case dtString: {
        if (ExpToken->FSubType == sdtGUID) {
            // A GUID text has one fixed size, so a length given with it is neither used nor
            // checked.
            ExpToken->SetDataSize(GuidStringSize);
            break;
        }
        if (length == nullptr) {
            // Without a length the size is that of the value, or 10 if there is no value either.
            // The limit on lengths is not applied to it.
            ExpToken->SetDataSize(value != nullptr ? value->DataSize() : 10);
            break;
        }
        const std::int64_t n = lengthOf(length);
        // A wide text counts two bytes per character against the limit, so it may have half as
        // many characters. The product is formed in 64 bits, and n below 1 is refused first.
        const std::int64_t bytes = ExpToken->FSubType == sdtWideChar ? 2 * n : n;
        if (n < 1 || bytes > MaxTypeLength)
            GeneralError(length, LengthError);
        // The extra place is for the terminating zero: a length of 20 gives a data size of 21.
        // Byte strings below have no terminator and take n as it is.
        ExpToken->SetDataSize(static_cast<std::int32_t>(n + 1));
        break;
    }
    case dtBytes:
    case dtVarBytes: {
        // Here a size borrowed from the value is held to the limit too. With no length argument to
        // point at, the error is placed at the node itself.
        const std::int64_t n = length != nullptr ? lengthOf(length) : value != nullptr ? value->DataSize() : 10;
        if (n < 1 || n > MaxTypeLength)
            GeneralError(length != nullptr ? length : ExpToken, LengthError);
        ExpToken->SetDataSize(static_cast<std::int32_t>(n));
        break;
    }
    case dtBCD:
        ExpToken->SetDataSize(BcdSize);
        // Without a scale the decimals stay as they were on arrival. A given scale must lie
        // between 0 and MaxBcdScale, so the cast to one byte below loses nothing.
        if (TExpToken *scale = ExpToken->GetArgument(2)) {
            CheckIntegerTypes(scale, false);
            const std::int64_t places = IntegerValueOf(scale);
            if (places < 0 || places > MaxBcdScale)
                GeneralError(scale, ScaleError);
            ExpToken->FDataDecimals = static_cast<std::uint8_t>(places);
        }
        break;
    case dtBlob:
        if (value != nullptr)
            ExpToken->SetDataSize(value->DataSize());
        break;
    default:
        // Types with no fixed size are left as they are.
        if (const std::int32_t size = FixedSizeOf(ExpToken->FDataType); size > 0)
            ExpToken->SetDataSize(size);
        break;
    }
}

void TExpressionVerifier::VerifyDateTimeLiteral(TExpToken *LeftToken, TExpToken *RightToken) {
    // Works one way: a text constant on the right is read as the type of a date or time on the
    // left. Callers invoke it twice with the sides exchanged to cover both orders. The second call
    // then finds no text constant left to convert and does nothing.
    const std::uint8_t type = LeftToken->FDataType;
    if (!IsDateTimeType(type) || RightToken->FTokenType != etCONST || RightToken->FDataType != dtString)
        return;
    // The conversion writes the stored value over the text in the node's own buffer. A failed
    // attempt can spoil the text, which does no harm here because the error that follows ends the
    // verification.
    const bool converted =
        RightToken->Value() != nullptr &&
        ConvertDateTimeLiteral(reinterpret_cast<char *>(RightToken->Value()),
                               static_cast<std::size_t>(RightToken->ValueBufferSize()), static_cast<TDataType>(type));
    if (!converted)
        ExpectedTypesError(RightToken, DateTimeTypes, PlainSubTypes);
    RightToken->FDataType = type;
    // The converted value already lies in the buffer at this point, so the order relies on
    // SetDataSize keeping those bytes.
    RightToken->SetDataSize(FixedSizeOf(type));
    RightToken->FDataDecimals = LeftToken->FDataDecimals;
}

void TExpressionVerifier::CheckFieldTokenType(TExpToken *ExpToken) {
    if (ExpToken->FTokenType != etFIELD)
        ExpectedTokenTypesError(ExpToken, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(TExpToken *ExpToken) {
    if (ExpToken->FTokenType != etCONST)
        ExpectedTokenTypesError(ExpToken, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(TExpToken *ExpToken) {
    if (ExpToken->FTokenType != etFIELD && ExpToken->FTokenType != etCONST)
        ExpectedTokenTypesError(ExpToken, {etFIELD, etCONST});
}

// ------------------------------------------------------------ the walk

void TExpressionVerifier::VerifyExpression(TExpToken *Expression, bool TransformBooleans, bool AllowUnknownTypes) {
    // An absent expression counts as verified.
    if (Expression == nullptr)
        return;
    VerifyExpressionTree(Expression, AllowUnknownTypes, TransformBooleans);
}

// Post-order with a stack of its own: a left-deep chain of ORs is as deep as
// it has terms. Every node is finished after the operands it verifies, so a
// parent sees its operands typed (and rewritten) before it checks them.
void TExpressionVerifier::VerifyExpressionTree(TExpToken *Root, bool AllowUnknownTypes, bool TransformBooleans) {
    // FinishNode and its helpers read these members until the walk ends. A nested walk on the same
    // verifier, for instance from the field callback, would change the rules for the rest of this
    // one.
    FAllowUnknownTypes = AllowUnknownTypes;
    FTransformBooleans = TransformBooleans;
    struct Frame {
        TExpToken *Node;
        TExpToken *Parent;
        bool OperandsDone;
    };
    std::vector<Frame> stack{{Root, nullptr, false}};
    std::vector<TExpToken *> operands;
    while (!stack.empty()) {
        // The frame is copied before it is popped, since later pushes may move the vector's
        // storage.
        Frame frame = stack.back();
        stack.pop_back();
        if (frame.OperandsDone) {
            FinishNode(frame.Node);
            continue;
        }
        // The parent must be known before the node is finished, because TransformBoolean decides
        // by it. The root gets none and so counts as standing alone.
        frame.Node->FUpperExpToken = frame.Parent;
        stack.push_back({frame.Node, frame.Parent, true});
        operands.clear();
        PushOperands(frame.Node, operands);
        // Pushed in reverse so that they come off in order. For A OR B the stack holds OR, B, A
        // from the bottom, and the nodes are finished as A, B, OR.
        for (auto it = operands.rbegin(); it != operands.rend(); ++it)
            stack.push_back({*it, frame.Node, false});
    }
}

TExpToken *TExpressionVerifier::Argument(TExpToken *Node, int Index) {
    // The error text counts from 1, so a missing Index 1 is reported as argument 2. Several
    // callers use this method just for the error and drop the result.
    TExpToken *argument = Node->GetArgument(Index);
    // Trees that arrive packed from a remote client may lack arguments.
    if (argument == nullptr)
        GeneralError(Node, "Missing argument " + std::to_string(Index + 1) + " of " + Node->FTokenLiteral);
    return argument;
}

const TFunctionDefinition *TExpressionVerifier::Definition(const TExpToken *Node) const {
    // A lookup function that is set replaces the general search completely: when it finds nothing,
    // the answer is null and FindCustomFunction is not asked.
    return FunctionLookup ? FunctionLookup(Node->FTokenLiteral) : FindCustomFunction(Node->FTokenLiteral);
}

// The operands a node verifies before itself, in order.
void TExpressionVerifier::PushOperands(TExpToken *Node, std::vector<TExpToken *> &Operands) {
    auto arguments = [&](int count) {
        for (int i = 0; i < count; ++i)
            Operands.push_back(Argument(Node, i));
    };
    switch (Node->FTokenType) {
    case etUNARY:
        Operands.push_back(Node->FLeftExpToken);
        break;
    case etBINARY:
        Operands.push_back(Node->FLeftExpToken);
        Operands.push_back(Node->FRightExpToken);
        break;
    case etEXTBINARY:
        arguments(Node->ArgumentCount());
        break;
    case etFUNC:
        switch (Node->FTokenOperator) {
        // Arguments of these functions, if they have any, are not walked, so types and columns
        // inside them are not checked by this walk.
        case eoCURDATE:
        case eoCURTIME:
        case eoCURTIMESTAMP:
        case eoCURGUID:
        case eoSUBEXISTS:
        case eoNOTSUBEXISTS:
        case eoNOTDEFINED:
        case eoISBLANK:
        case eoNOTBLANK:
        case eoTUPLE:
        case eoFIELD:
        case eoCONST:
            break;
        case eoCAST:
            // Length and scale are not walked; VerifyDataTypeToken reads and checks them itself.
            arguments(1);
            break;
        case eoNULLIF:
            arguments(2); // the third is the verifier's own
            break;
        case eoCUSTOMFUNC:
            // The definition decides how many arguments are walked. One too few raises in
            // Argument, extra ones stay unverified, and a function without a definition has none
            // of its arguments walked.
            if (const TFunctionDefinition *definition = Definition(Node))
                arguments(std::min<int>(definition->ParamCount, TFunctionDefinition::MaxParams));
            break;
        default:
            arguments(Node->ArgumentCount());
            break;
        }
        break;
    default:
        break;
    }
    // The left and right operands were added above without a test, so a null one has to be caught
    // here, before the walk follows it.
    for (TExpToken *operand : Operands)
        if (operand == nullptr)
            GeneralError(Node, "Missing operand of " + Node->FTokenLiteral);
}

void TExpressionVerifier::FinishNode(TExpToken *Node) {
    const bool allow = FAllowUnknownTypes;
    switch (Node->FTokenType) {
    case etUNARY: {
        TExpToken *operand = Node->FLeftExpToken;
        CheckUnaryTypes(Node->FTokenOperator, operand, allow);
        // A sign passes on the operand's type and sub-type, while NOT gives a plain boolean. Size
        // and decimals are taken from the operand in both cases.
        const bool sign = Node->FTokenOperator == eoMINUS || Node->FTokenOperator == eoPLUS;
        Node->FDataType = Node->FTokenOperator == eoNOT ? std::uint8_t{dtBoolean}
                          : sign                        ? operand->FDataType
                                                        : std::uint8_t{dtUnknown};
        Node->FSubType = sign ? operand->FSubType : std::uint8_t{sdtNone};
        Node->SetDataSize(operand->DataSize());
        Node->FDataDecimals = operand->FDataDecimals;
        break;
    }
    case etBINARY: {
        TExpToken *left = Node->FLeftExpToken;
        TExpToken *right = Node->FRightExpToken;
        // Both calls must precede the type check: for a date column compared with a text constant,
        // the constant would still be a string and DatePair would refuse it.
        VerifyDateTimeLiteral(left, right);
        VerifyDateTimeLiteral(right, left);
        CheckBinaryTypes(Node->FTokenOperator, left, right, allow);
        const std::uint8_t type = BinaryResultDataType(Node->FTokenOperator, left->FDataType, right->FDataType);
        Node->FDataType = type;
        Node->FSubType = BinaryResultSubType(Node->FTokenOperator, *left, *right);
        // Joined texts need a size built from both operands, so they are handled before the types
        // of fixed size.
        if (Node->FTokenOperator == eoADD && IsTextType(left->FDataType) && IsTextType(right->FDataType)) {
            SizeConcatenation(Node, left, right);
        } else if (type == dtBCD) {
            Node->SetDataSize(BcdSize);
            // The finer operand decides: 2 and 4 decimals give 4. This holds for products and
            // quotients as well as for sums.
            Node->FDataDecimals = std::max(left->FDataDecimals, right->FDataDecimals);
        } else if (type != dtUnknown) {
            // When the result type is unknown, as with NULL + NULL, this is skipped and the node
            // keeps its former size and decimals.
            Node->SetDataSize(FixedSizeOf(type));
            Node->FDataDecimals = 0;
        }
        break;
    }
    case etEXTBINARY:
        FinishExtendedBinary(Node);
        break;
    case etFIELD:
        // "*" names no single column, so it is not looked up. TransformBoolean has to follow the
        // callback, so that it acts on the type the callback leaves on the node.
        if (Node->FFieldName != "*" && FFieldCallback) {
            if (!FFieldCallback(FFieldClientData, Node))
                ExpectedTokenTypesError(Node, {etFIELD});
        }
        TransformBoolean(Node);
        break;
    case etCONST:
        TransformBoolean(Node);
        break;
    case etFUNC:
        FinishFunction(Node);
        break;
    default:
        break;
    }
}

void TExpressionVerifier::FinishExtendedBinary(TExpToken *Node) {
    const bool allow = FAllowUnknownTypes;
    switch (Node->FTokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
        // Called for its error alone: the loop runs to the argument count, so a node with one
        // argument would otherwise pass without a pattern. A third argument is optional and must
        // be text too.
        Argument(Node, 1);
        for (int i = 0; i < std::min(Node->ArgumentCount(), 3); ++i)
            CheckStringTypes(Argument(Node, i), allow);
        break;
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoSUBIN:
    case eoNOTSUBIN: {
        TExpToken *value = Argument(Node, 0);
        Argument(Node, 1);
        // Each further argument is checked against the value by the rules of "=", and this
        // includes the bounds of BETWEEN. If the value is a text constant and an item is a date,
        // the value itself becomes a date, and the items after it are checked against that.
        for (int i = 1; i < Node->ArgumentCount(); ++i) {
            TExpToken *item = Argument(Node, i);
            VerifyDateTimeLiteral(value, item);
            VerifyDateTimeLiteral(item, value);
            CheckBinaryTypes(eoEQ, value, item, allow);
        }
        break;
    }
    default:
        break;
    }
    // Applies whatever the operator was, so an operator without checks above also ends as a
    // boolean.
    SetFixedResult(Node, dtBoolean);
}

void TExpressionVerifier::FinishFunction(TExpToken *Node) {
    const bool allow = FAllowUnknownTypes;
    auto arg = [&](int i) { return Argument(Node, i); };
    if (IsExtractOperator(Node->FTokenOperator)) {
        FinishExtract(Node);
        return;
    }
    switch (Node->FTokenOperator) {
    case eoSUM:
    case eoRUNSUM:
        CheckNumericTypes(arg(0), allow);
        TakeSumTypeOf(Node, arg(0));
        break;
    case eoAVG:
        CheckNumericDateTimeTypes(arg(0), allow);
        TakeSumTypeOf(Node, arg(0));
        break;
    case eoCOUNT:
        // COUNT puts no condition on its argument, so values of differing types can be counted.
        SetFixedResult(Node, dtInteger);
        break;
    case eoMIN:
    case eoMAX:
        CheckStringNumericDateTimeTypes(arg(0), allow);
        // An untyped argument offers no type to take over, so the result becomes a Float, as it
        // does for SUM.
        if (arg(0)->FDataType == dtUnknown) {
            SetFixedResult(Node, dtFloat);
        } else {
            TakeTypeOf(Node, arg(0));
            // The smallest or largest value of an AutoInc column is an ordinary integer, so the
            // sub-type is not passed on.
            if (Node->FSubType == sdtAutoInc)
                Node->FSubType = sdtNone;
        }
        break;
    case eoSTDDEV:
        CheckNumericTypes(arg(0), allow);
        SetFixedResult(Node, dtFloat);
        break;
    case eoLIST:
        CheckStringTypes(arg(0), allow);
        if (Node->ArgumentCount() > 1)
            CheckStringTypes(arg(1), allow);
        // The result is a memo even when the values are short strings. The data size is left as it
        // was.
        Node->FDataType = dtBlob;
        Node->FSubType = sdtMemo;
        Node->FDataDecimals = 0;
        break;
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoCONCAT:
        FinishTextFunction(Node);
        break;
    case eoREPEAT:
        FinishRepeat(Node);
        break;
    case eoCAST:
        // A NULL constant may be cast without regard to its own type. This skips the check of the
        // target as well, leaving the target to VerifyDataTypeToken.
        if (!IsNullConstant(arg(0)))
            CheckCastTypes(arg(0), Node, allow);
        VerifyDataTypeToken(Node);
        // Has to come last, since it may turn this node into "=" and move the CAST beneath it;
        // anything written to the node afterwards would land on the comparison.
        TransformBoolean(Node);
        break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
        CheckStringTypes(arg(0), allow);
        CheckStringTypes(arg(1), allow);
        // The searched argument must be a column; a computed text is refused even though its type
        // would fit.
        CheckFieldTokenType(arg(1));
        if (Node->FTokenOperator == eoTEXTSEARCH) {
            SetFixedResult(Node, dtBoolean);
            TransformBoolean(Node);
        } else {
            SetFixedResult(Node, dtInteger);
        }
        break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
        FinishIdentity(Node);
        break;
    case eoCUSTOMFUNC:
        FinishCustomFunction(Node);
        break;
    case eoIF:
        // Makes sure the second arm exists before the arms are compared. Argument 0 is the
        // condition, so the arms begin at index 1.
        arg(2);
        CheckBooleanTypes(arg(0), allow);
        CheckNonNullArgument(Node, "IF", 1);
        break;
    case eoIFNULL:
        // IFNULL has three arguments here as well: the tested value, which may be of another type
        // than the arms, and the two arms.
        arg(2);
        CheckNonNullArgument(Node, "IFNULL", 1);
        break;
    case eoNULLIF: {
        arg(1);
        CheckNonNullArgument(Node, "NULLIF", 0);
        // The evaluator keeps the equality of the two in a node of its own.
        if (Node->GetArgument(2) == nullptr) {
            auto equality = std::make_unique<TExpToken>();
            SetFixedResult(equality.get(), dtBoolean);
            equality->FUpperExpToken = Node;
            Node->SetArgument(2, equality.release());
        }
        break;
    }
    case eoCOALESCE:
        CheckNonNullArgument(Node, "COALESCE", 0);
        break;
    case eoCASE:
        // Argument 1 was finished earlier in the walk, so its type is settled and can be taken
        // over as it stands.
        TakeTypeOf(Node, arg(1));
        break;
    case eoCASEOPTION:
        // Conditions may be booleans or integers. The type of this node itself is left alone.
        for (int i = 0; i < Node->ArgumentCount(); ++i)
            CheckBooleanTypes(arg(i), allow);
        break;
    case eoCASERESULT:
        CheckNonNullArgument(Node, "CASE..THEN", 0);
        break;
    default:
        FinishNumericFunction(Node);
        break;
    }
}

void TExpressionVerifier::FinishTextFunction(TExpToken *Node) {
    const bool allow = FAllowUnknownTypes;
    auto arg = [&](int i) { return Argument(Node, i); };
    auto strings = [&](int count) {
        for (int i = 0; i < count; ++i)
            CheckStringTypes(arg(i), allow);
    };
    switch (Node->FTokenOperator) {
    case eoUPPER:
    case eoLOWER:
        strings(1);
        TakeTextTypeOf(Node, arg(0));
        break;
    case eoSUBSTRING:
        strings(1);
        CheckIntegerTypes(arg(1), allow);
        if (Node->ArgumentCount() > 2)
            CheckIntegerTypes(arg(2), allow);
        // A part of a text cannot outgrow it, so the size of the source is enough. The same holds
        // for LEFT and RIGHT.
        TakeTextTypeOf(Node, arg(0));
        break;
    case eoREPLACE:
        strings(3);
        // The result is typed and sized like argument 2, not like the first argument. How long the
        // text really becomes is known at evaluation.
        TakeTextTypeOf(Node, arg(2));
        break;
    case eoPOS:
    case eoOCCURS:
        strings(2);
        SetFixedResult(Node, dtInteger);
        break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
        strings(2);
        // Argument 1 gives the type and size, while argument 0 merely has to be text.
        TakeTextTypeOf(Node, arg(1));
        break;
    case eoLENGTH:
        strings(1);
        SetFixedResult(Node, dtInteger);
        break;
    case eoLEFT:
    case eoRIGHT:
        strings(1);
        CheckIntegerTypes(arg(1), allow);
        TakeTextTypeOf(Node, arg(0));
        break;
    case eoCONCAT:
        strings(2);
        // Uses the rules of eoADD and the same sizing, so CONCAT(a, b) and a + b come out with
        // equal types and sizes.
        Node->FDataType = BinaryResultDataType(eoADD, arg(0)->FDataType, arg(1)->FDataType);
        Node->FSubType = BinaryResultSubType(eoADD, *arg(0), *arg(1));
        SizeConcatenation(Node, arg(0), arg(1));
        break;
    default:
        break;
    }
}

void TExpressionVerifier::FinishRepeat(TExpToken *Node) {
    TExpToken *text = Argument(Node, 0);
    TExpToken *count = Argument(Node, 1);
    CheckStringTypes(text, FAllowUnknownTypes);
    CheckIntegerTypes(count, FAllowUnknownTypes);
    Node->FDataType = text->FDataType;
    Node->FSubType = text->FSubType;
    Node->FDataDecimals = 0;
    if (count->FTokenType != etCONST) {
        // With a count that is not a constant, the size of a single copy is entered; the real
        // length cannot be checked yet.
        Node->SetDataSize(text->DataSize());
        return;
    }
    // The count is the low 32 bits of the constant; a negative count repeats
    // nothing. The length is reckoned in 64 bits so that a large count
    // cannot wrap into a small or negative one, and checked before the
    // node's buffer is sized for it.
    const auto times = static_cast<std::int32_t>(static_cast<std::uint32_t>(IntegerValueOf(count)));
    // One is taken off for the terminating zero and added back below: a text of size 4 repeated 5
    // times has 3 * 5 = 15 characters and size 16. A size of 0 counts as no characters. The
    // largest product stays below 2^62, well inside 64 bits.
    const std::int64_t length = std::int64_t{std::max(text->DataSize() - 1, 0)} * std::max(times, 0);
    if (length > MaxTextValueLength)
        GeneralError(count, TextTooLongMessage("REPEAT"));
    Node->SetDataSize(static_cast<std::int32_t>(length + 1));
}

// A concatenation holds both texts; one that could outgrow the limit is
// refused before the node's buffer is sized for it.
void TExpressionVerifier::SizeConcatenation(TExpToken *Node, const TExpToken *Left, const TExpToken *Right) {
    // Sizes 4 and 6 stand for 3 and 5 characters, so the result has 8 characters and size 9. After
    // the limit check the sum fits 32 bits again.
    const std::int64_t length = ConcatenatedLength(Left->DataSize(), Right->DataSize());
    if (length > MaxTextValueLength)
        GeneralError(Node, TextTooLongMessage("Concatenation"));
    Node->SetDataSize(static_cast<std::int32_t>(length + 1));
    Node->FDataDecimals = 0;
}

void TExpressionVerifier::FinishExtract(TExpToken *Node) {
    TExpToken *value = Argument(Node, 0);
    if (value->FTokenType == etCONST && value->FDataType == dtString) {
        // A text is read as a date, else a time, else a timestamp; each try
        // works on its own copy, as a failed one overwrites the text.
        const std::size_t length = value->Value() != nullptr
                                       ? ::strnlen(reinterpret_cast<const char *>(value->Value()),
                                                   static_cast<std::size_t>(value->ValueBufferSize()))
                                       : 0;
        const std::string text(reinterpret_cast<const char *>(value->Value()), length);
        bool converted = false;
        for (TDataType type : {dtDate, dtTime, dtTimestamp}) {
            // The buffer needs room for the text with its terminator and for the stored form that
            // the conversion writes over it, which can be longer than a short text.
            std::vector<char> buffer(std::max<std::size_t>(length + 1, TimestampSize), 0);
            std::memcpy(buffer.data(), text.data(), length);
            if (!ConvertDateTimeLiteral(buffer.data(), buffer.size(), type))
                continue;
            value->FDataType = type;
            // The node gets its new type and size first and is filled afterwards, so the copy goes
            // into a buffer already sized for the stored form.
            value->SetDataSize(FixedSizeOf(type));
            value->FDataDecimals = 0;
            std::memcpy(value->Value(), buffer.data(), static_cast<std::size_t>(FixedSizeOf(type)));
            converted = true;
            break;
        }
        if (!converted)
            ExpectedTypesError(value, DateTimeTypes, PlainSubTypes);
    }
    CheckDateTimeTypes(value, FAllowUnknownTypes);
    // Extracted parts are integers whichever of the three types the value has.
    SetFixedResult(Node, dtInteger);
}

void TExpressionVerifier::FinishIdentity(TExpToken *Node) {
    TExpToken *table = Argument(Node, 0);
    CheckStringTypes(table, FAllowUnknownTypes);
    // The name must be a constant because the table entry is requested now, before any row is
    // read.
    CheckConstantTokenType(table);
    // A source that is already set is kept, so verifying the tree again does not add the table
    // twice. Without a query, or when the query opens no extra tables, the source stays null. The
    // query owns the entry; the node just points to it.
    if (Node->FDataSource == nullptr && FQuery != nullptr && table->Value() != nullptr) {
        const char *name = reinterpret_cast<const char *>(table->Value());
        Node->FDataSource = FQuery->AddExtraTable(
            std::string(name, ::strnlen(name, static_cast<std::size_t>(table->ValueBufferSize()))));
    }
    SetFixedResult(Node, dtInteger);
}

void TExpressionVerifier::FinishCustomFunction(TExpToken *Node) {
    if (const TFunctionDefinition *definition = Definition(Node)) {
        const int count = std::min<int>(definition->ParamCount, TFunctionDefinition::MaxParams);
        for (int i = 0; i < count; ++i) {
            TExpToken *argument = Argument(Node, i);
            // A temporary token carries the declared type, so the parameter can serve as the left
            // operand of CheckArgumentTypes. It takes the argument's position, so that an error
            // about the declared type also points to the place in the text.
            TExpToken parameter;
            parameter.FDataType = definition->ParamDefinitions[i].DataType;
            parameter.FSubType = definition->ParamDefinitions[i].SubType;
            parameter.FLine = argument->FLine;
            parameter.FColumn = argument->FColumn;
            CheckArgumentTypes(&parameter, argument, FAllowUnknownTypes);
        }
    }
    // The node keeps the result type it arrived with; it is merely wrapped if it stands alone as a
    // condition.
    TransformBoolean(Node);
}

void TExpressionVerifier::FinishNumericFunction(TExpToken *Node) {
    const bool allow = FAllowUnknownTypes;
    auto arg = [&](int i) { return Argument(Node, i); };
    switch (Node->FTokenOperator) {
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoSIGN:
        CheckNumericTypes(arg(0), allow);
        SetFixedResult(Node, dtInteger);
        break;
    case eoABS:
        CheckNumericTypes(arg(0), allow);
        TakeTypeOf(Node, arg(0));
        break;
    case eoROUND:
    case eoTRUNCATE:
        CheckNumericTypes(arg(0), allow);
        if (Node->ArgumentCount() > 1)
            CheckIntegerTypes(arg(1), allow);
        // The number of places asked for does not alter the type: a BCD with 4 decimals rounded to
        // 2 still has 4 decimals in the node.
        TakeTypeOf(Node, arg(0));
        break;
    case eoMOD: {
        CheckIntegerTypes(arg(0), allow);
        CheckIntegerTypes(arg(1), allow);
        // Follows the MOD operator: SmallInt with LargeInt gives LargeInt, two short integers give
        // Integer. If an argument is untyped, the result stays unknown and the size is not
        // touched.
        const std::uint8_t type = BinaryResultDataType(eoMOD, arg(0)->FDataType, arg(1)->FDataType);
        Node->FDataType = type;
        Node->FSubType = sdtNone;
        Node->FDataDecimals = 0;
        if (type != dtUnknown)
            Node->SetDataSize(FixedSizeOf(type));
        break;
    }
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
        CheckNumericTypes(arg(0), allow);
        SetFixedResult(Node, dtFloat);
        break;
    case eoATAN2:
    case eoPOWER:
        CheckNumericTypes(arg(0), allow);
        CheckNumericTypes(arg(1), allow);
        SetFixedResult(Node, dtFloat);
        break;
    case eoPI:
        SetFixedResult(Node, dtFloat);
        break;
    case eoRAND:
        if (Node->ArgumentCount() > 0)
            CheckIntegerTypes(arg(0), allow);
        SetFixedResult(Node, dtFloat);
        break;
    case eoCEILING:
    case eoFLOOR:
        CheckNumericTypes(arg(0), allow);
        // The result is a LargeInt for each numeric argument type, including Float and BCD, and
        // carries no decimals.
        SetFixedResult(Node, dtLargeInt);
        break;
    default:
        break; // the parser's types stand
    }
}

// The arms of IF, IFNULL, NULLIF, COALESCE and CASE must fit together; the
// node takes the type of the widest, the first of equals.
void TExpressionVerifier::CheckNonNullArgument(TExpToken *Node, std::string_view Name, int FirstIndex) {
    TExpToken *first = Argument(Node, FirstIndex);
    const int count = Node->ArgumentCount();
    bool allNull = true;
    // Arms count as null by their FIsNull flag. If each of them is null there is no type to give
    // the node, so the expression is refused.
    for (int i = FirstIndex; i < count; ++i)
        allNull = allNull && Argument(Node, i)->FIsNull;
    if (allNull)
        GeneralError(first, "At least one of the " + std::string(Name) + " expression " +
                                "arguments must be a non-NULL value");
    // Neighbours are compared, which makes count - FirstIndex - 1 checks. Date texts are converted
    // first, so that a text constant beside a date arm fits it.
    for (int i = FirstIndex; i + 1 < count; ++i) {
        TExpToken *a = Argument(Node, i);
        TExpToken *b = Argument(Node, i + 1);
        VerifyDateTimeLiteral(a, b);
        VerifyDateTimeLiteral(b, a);
        // Unknown types are allowed here whatever the walk's own flag says, so that a NULL arm may
        // stand beside a typed one.
        CheckArgumentTypes(a, b, true);
    }
    TakeTypeOf(Node, first);
    for (int i = FirstIndex + 1; i < count; ++i) {
        TExpToken *a = Argument(Node, i);
        // A larger size or more decimals is enough to replace the type chosen so far. With an
        // Integer and a LargeInt arm the node ends as LargeInt in either order. The comparison is
        // strict, so an equal later arm changes nothing.
        if (a->DataSize() > Node->DataSize() || a->FDataDecimals > Node->FDataDecimals)
            TakeTypeOf(Node, a);
    }
    TransformBoolean(Node);
}

// A boolean or integer that stands alone as a condition (the whole tree, or
// an operand of NOT, AND or OR) becomes a comparison with TRUE: the node
// turns into the "=", and a shallow copy of it becomes its left operand.
void TExpressionVerifier::TransformBoolean(TExpToken *Node) {
    if (!FTransformBooleans)
        return;
    const std::uint8_t type = Node->FDataType;
    if (type != dtBoolean && !IsIntegerType(type))
        return;
    // An operand of "=" is left alone, which also keeps a second walk from wrapping again: the
    // copy made below then has the "=" as its parent.
    const TExpToken *parent = Node->FUpperExpToken;
    if (parent != nullptr && parent->FTokenOperator != eoNOT && parent->FTokenOperator != eoAND &&
        parent->FTokenOperator != eoOR)
        return;

    auto operand = std::make_unique<TExpToken>();
    operand->Copy(*Node);
    // Set one by one after Copy. The parameter link and the function definition are cleared on
    // Node further down, so the copy must hold them before that.
    operand->FLine = Node->FLine;
    operand->FColumn = Node->FColumn;
    operand->FParamExpToken = Node->FParamExpToken;
    operand->FFunctionDefinition = Node->FFunctionDefinition;
    operand->FUpperExpToken = Node;
    // What hung below the node now hangs below the copy.
    auto adopt = [&](TExpToken *child) {
        if (child != nullptr)
            child->FUpperExpToken = operand.get();
    };
    adopt(operand->FLeftExpToken);
    adopt(operand->FRightExpToken);
    for (TExpToken *argument : operand->Arguments())
        adopt(argument);

    auto truth = std::make_unique<TExpToken>();
    truth->FTokenLiteral = "TRUE";
    truth->FTokenType = etCONST;
    SetFixedResult(truth.get(), dtBoolean);
    // A stored boolean is a 16-bit value, with 1 for true. The buffer exists because the result
    // size was set just above.
    StoreStored(truth->Value(), std::uint16_t{1});
    truth->FLine = Node->FLine;
    truth->FColumn = Node->FColumn;
    truth->FUpperExpToken = Node;

    // Rewriting the node in place keeps the parent's pointer, and the caller's pointer to the
    // root, valid. It must wait until the copy is complete, as the type, name and links of the
    // original are overwritten from here on.
    Node->FTokenLiteral = "=";
    Node->FTokenType = etBINARY;
    Node->FTokenOperator = eoEQ;
    SetFixedResult(Node, dtBoolean);
    Node->FIsNull = false;
    Node->FFieldName.clear();
    Node->FFieldNumber = 0;
    Node->FSourceAlias.clear();
    Node->FDataSource = nullptr;
    Node->FParamExpToken = nullptr;
    Node->FFunctionDefinition = nullptr;
    // The children now hang below the copy, so the list is emptied and they are reached through
    // one node instead of two.
    Node->Arguments().clear();
    // The former left and right pointers are overwritten without freeing, as the copy has them.
    // Both new nodes pass into the tree with release().
    Node->FLeftExpToken = operand.release();
    Node->FRightExpToken = truth.release();
}

} // namespace engine
