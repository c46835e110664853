// The items inside a clause, each read from the parser's current token. The
// statement parsers read the keywords around them.
#include <charconv>
#include <vector>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/function_library.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Aggregates are accepted in result columns and in HAVING, not in JOIN or WHERE; parameters are
// accepted in JOIN and WHERE only.
constexpr TParseOptions ResultFieldOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                           pmAllowTableQualifier};
constexpr TParseOptions QualifiedOptions{pmAllowTableQualifier};
constexpr TParseOptions JoinOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
constexpr TParseOptions WhereOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
constexpr TParseOptions HavingOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};

// Looks at the node alone: SUM(a) passes, SUM(a) + 1 does not, as its root is the addition.
// ContainsAggregate finds the call in such a tree.
bool IsAggregateCall(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etFUNC && IsAggregateOperator(Node->FTokenOperator);
}

// The zero-ended text of a string value.
std::string StringValue(const TExpToken &Node) {
    // A null value, a missing buffer and a size of zero all become the empty text, so callers
    // can't tell them apart.
    if (Node.FIsNull || Node.Value() == nullptr || Node.DataSize() <= 0)
        return {};
    const char *text = reinterpret_cast<const char *>(Node.Value());
    std::size_t length = 0;
    // The size bounds the scan, so a value that fills its buffer without a closing zero is still
    // read only to its end. A size of 5 holding "ab" and zeros gives a length of 2.
    while (length < static_cast<std::size_t>(Node.DataSize()) && text[length] != 0)
        ++length;
    return std::string(text, length);
}

} // namespace

// Reads an expression and its optional name, then sorts the column into one of four cases: a plain
// column, one aggregate call, an expression with aggregates inside, or an expression without them.
void TDataQuery::ParseResultField(TResultField &Field) {
    TExpressionParser &parser = Parser();
    // This query is the parser's object context only within this scope, so reading a nested query
    // doesn't leave the outer one with the wrong context.
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, this);
    // The mark comes before the parse because ExpressionAsString, called afterwards, gives the
    // text read since then. The name below sets its own mark, which keeps AS out of its text.
    parser.MarkExpression();
    Field.FExpressionTokens.reset(parser.ParseExpression1(ResultFieldOptions));
    Field.FExpressionLiteral = CutLiteral(parser.ExpressionAsString());
    bool named = false;
    if (parser.CheckTokenSymbol("AS")) {
        parser.NextToken();
        named = true;
    } else if (parser.TokenIsSymbol() && !parser.CheckTokenSymbol("INTO") && !parser.CheckTokenSymbol("FROM")) {
        // A symbol right after the expression is a name even without AS: "a b" names the column b.
        // INTO and FROM are left out since they begin the next clause.
        named = true;
    }
    if (named) {
        parser.MarkExpression();
        Field.FResultExpressionTokens.reset(parser.ParseExpression8(QualifiedOptions));
        Verifier().CheckFieldTokenType(Field.FResultExpressionTokens.get());
        Field.FResultExpressionLiteral = CutLiteral(parser.ExpressionAsString());
        Field.FResultName = CutLiteral(Field.FResultExpressionTokens->FFieldName);
        // Tells SetupAggregate to keep this name; it clears automatic ones.
        Field.FAutoResultName = false;
    }

    TExpToken *tree = Field.FExpressionTokens.get();
    // A column of another query, such as an outer one, is not a source column here and falls
    // through to the expression case. The name must be read before this point, because
    // SetFieldName fills FResultName only while it is empty.
    if (tree->FTokenType == etFIELD && (tree->FSourceObject == nullptr || tree->FSourceObject == this)) {
        Field.FAliasName = tree->FSourceAlias;
        Field.SetFieldName(tree->FFieldName);
    } else if (IsAggregateCall(tree)) {
        SetupAggregate(Field, Field.FExpressionLiteral);
    } else if (ContainsAggregate(tree)) {
        // The tree stays in this column while each call in it gets a hidden column of its own.
        // SUM(a) / COUNT(b) leads to one visible column and two hidden ones.
        ExtractAggregates(tree);
        Field.FIsExpression = true;
        Field.FIsAggregateExpression = true;
        FHasExpressions = true;
        FHasAggregateCalcs = true;
    } else {
        Field.FIsExpression = true;
        FHasExpressions = true;
    }
}

// Walks the tree with a stack of its own instead of recursion. Each aggregate call found gets a
// hidden result column, and the call's node is pointed at it. Equal calls are not merged: SUM(a) +
// SUM(a) makes two hidden columns.
void TDataQuery::ExtractAggregates(TExpToken *Tree) {
    std::vector<TExpToken *> stack{Tree};
    while (!stack.empty()) {
        TExpToken *node = stack.back();
        stack.pop_back();
        // Children are pushed without a test, so absent operands and arguments end up here.
        if (node == nullptr)
            continue;
        if (IsAggregateCall(node)) {
            // Nesting is found here, where the nodes still carry their
            // places in the text.
            if (TExpToken *nested = FindFirstAggregate(node->ArgumentCount() > 0 ? node->GetArgument(0) : nullptr))
                Verifier().GeneralError(nested, sqltext::NestedAggregates);
            TResultField &hidden = AddResultField(node->FLine, node->FColumn);
            hidden.FIsHidden = true;
            // The column's address is kept here and in the node's data source, so the column must
            // neither move nor go away while they are in use.
            FHiddenResultFields.push_back(&hidden);
            // The hidden column owns its tree, so it gets a copy; the original node still belongs
            // to the visible expression.
            hidden.FExpressionTokens.reset(CopyExpression(node));
            std::string text = ExpressionToText(node);
            hidden.FExpressionLiteral = CutLiteral(text);
            // Needs the tree set above, from which it reads the operator and arguments.
            SetupAggregate(hidden, text);
            node->FDataSource = &hidden;
            // The arguments are not walked, so the column a in SUM(a) never reaches the check for
            // columns outside an aggregate.
            continue;
        }
        // A column of this query found here lies outside the aggregate calls: in SUM(a) + b it is
        // b. A column of another query is let through.
        if (node->FTokenType == etFIELD && (node->FSourceObject == nullptr || node->FSourceObject == this))
            Verifier().GeneralError(node, sqltext::NonAggregatedColumn);
        // Pushed in reverse, so nodes come off the stack as left operand, right operand, then
        // arguments from first to last. The first error and the order of the hidden columns follow
        // from this.
        const auto &args = node->Arguments();
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            stack.push_back(*it);
        stack.push_back(node->FRightExpToken);
        stack.push_back(node->FLeftExpToken);
    }
}

// Expects the root of Field's tree to be an aggregate call. It sets the kind of calculation and
// the query's flags, and reduces a call on a bare column to that source column plus the
// calculation.
void TDataQuery::SetupAggregate(TResultField &Field, const std::string &Text) {
    TExpToken *call = Field.FExpressionTokens.get();
    TExpToken *argument = call->ArgumentCount() > 0 ? call->GetArgument(0) : nullptr;
    // Catches nesting for a column that is itself one aggregate call. ExtractAggregates has
    // already tested its own calls on the original nodes.
    if (TExpToken *nested = FindFirstAggregate(argument))
        Verifier().GeneralError(nested, sqltext::NestedAggregates);
    Field.FCalculationType = AggregateCalculation(call->FTokenOperator);
    FHasAggregateCalcs = true;
    // These three operators also raise a flag of their own for the whole query; for the others
    // FHasAggregateCalcs is enough.
    switch (call->FTokenOperator) {
    case eoRUNSUM:
        FHasRunSums = true;
        break;
    case eoAVG:
        FHasAvgs = true;
        break;
    case eoSTDDEV:
        FHasStdDevs = true;
        break;
    default:
        break;
    }
    if (call->FTokenOperator == eoLIST) {
        // The separator is a comma unless the call has a second argument, which is evaluated once,
        // here: LIST(a, ';') stores ";". A separator that evaluates to null replaces the comma
        // with the empty text.
        Field.FListSeparator = ",";
        if (call->ArgumentCount() > 1 && call->GetArgument(1) != nullptr) {
            TExpToken *separator = call->GetArgument(1);
            EvaluateExpression(separator, nullptr, 0, FLocaleID, nullptr);
            Field.FListSeparator = CutLiteral(StringValue(*separator));
        }
    }
    // SUM(a) is stored as column a with a calculation and is no expression. SUM(a * 2) has no
    // single source column, so it stays an expression and is computed from its tree.
    if (argument != nullptr && argument->FTokenType == etFIELD) {
        // The star arrives as a field token named "*", so COUNT(*) is told from COUNT(a) by the
        // name alone.
        if (call->FTokenOperator == eoCOUNT && argument->FFieldName == "*")
            Field.FCountAll = true;
        Field.FIsExpression = false;
        Field.FAliasName = argument->FSourceAlias;
        Field.FFieldName = CutLiteral(argument->FFieldName);
        Field.FExpressionLiteral = CutLiteral(Text);
        // An automatic name is dropped, while one written in the statement stays.
        if (Field.FAutoResultName)
            Field.FResultName.clear();
    } else {
        Field.FIsExpression = true;
    }
}

// Reads the column to be assigned, with or without a table qualifier. The token type is checked
// before the names are copied, since only a field token carries them.
void TDataQuery::ParseUpdateField(TUpdateField &Field) {
    TExpressionParser &parser = Parser();
    parser.MarkExpression();
    Field.FExpressionTokens.reset(parser.ParseExpression8(QualifiedOptions));
    Verifier().CheckFieldTokenType(Field.FExpressionTokens.get());
    Field.FExpressionLiteral = CutLiteral(parser.ExpressionAsString());
    Field.FAliasName = Field.FExpressionTokens->FSourceAlias;
    Field.FFieldName = CutLiteral(Field.FExpressionTokens->FFieldName);
}

// The caller decides through Modifiers what the value may contain. The tree is only parsed here,
// neither verified nor evaluated.
void TDataQuery::ParseUpdateValue(TUpdateValue &Value, TParseOptions Modifiers) {
    TExpressionParser &parser = Parser();
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, this);
    parser.MarkExpression();
    Value.FExpressionTokens.reset(parser.ParseExpression1(Modifiers));
    Value.FExpressionLiteral = CutLiteral(parser.ExpressionAsString());
}

// Reads a column name and its data type. Called again on an item that already has a name, it
// stores the second name in the FNew members and keeps the first.
void TDataQuery::ParseCreateField(TCreateField &Field, bool TypeOptional) {
    TExpressionParser &parser = Parser();
    parser.MarkExpression();
    TExpTree node(parser.ParseExpression8({}));
    Verifier().CheckFieldTokenType(node.get());
    // Taken before anything is stored, as the name itself is the sign of a first or second call.
    const bool redefinition = !Field.FFieldName.empty();
    bool typed = parser.ParseDataTypeExpression(node.get(), {}, TypeOptional);
    // Without a type, the type, length and decimals keep what the item held before.
    if (typed) {
        Verifier().VerifyDataTypeToken(node.get());
        Field.FDataType = node->FDataType;
        Field.FSubType = node->FSubType;
        // A string's data size is one more than its length, so a size of 21 gives the length 20.
        // Byte columns use the size as it is, and BCD columns take decimals instead of a length.
        if (node->FDataType == dtString)
            Field.FLength = static_cast<std::uint16_t>(node->DataSize() - 1);
        else if (node->FDataType == dtBCD)
            Field.FDecimals = node->FDataDecimals;
        else if (node->FDataType == dtBytes || node->FDataType == dtVarBytes)
            Field.FLength = static_cast<std::uint16_t>(node->DataSize());
    }
    // Taken after the type was read, so the text covers the type as well as the name. The name is
    // copied out before the node is moved into the item.
    std::string literal = CutLiteral(parser.ExpressionAsString());
    std::string name = CutLiteral(node->FFieldName);
    if (redefinition) {
        Field.FNewFieldName = name;
        Field.FNewExpressionLiteral = literal;
        Field.FNewExpressionTokens = std::move(node);
    } else {
        Field.FFieldName = name;
        Field.FExpressionLiteral = literal;
        Field.FExpressionTokens = std::move(node);
    }
}

// Each attribute is optional, but their order is fixed. One written out of turn is not consumed:
// in "DEFAULT 1 NOT NULL" the NOT is still the current token on return. The Set flags tell an
// attribute that was written from one left at its initial value.
void TDataQuery::ParseColumnAttributes(TCreateField &Field) {
    TExpressionParser &parser = Parser();
    if (parser.CheckTokenSymbol("DESCRIPTION")) {
        parser.NextToken();
        // The next token's text, whatever its kind.
        Field.FDescription = CutLiteral(parser.TokenAsString());
        parser.NextToken();
        Field.FDescriptionSet = true;
    }
    if (parser.CheckTokenSymbol("NOT")) {
        parser.NextToken();
        parser.ErrorIfNotSymbol("NULL");
        parser.NextToken();
        Field.FRequired = true;
        Field.FRequiredSet = true;
    } else if (parser.CheckTokenSymbol("NULLABLE")) {
        parser.NextToken();
        Field.FRequired = false;
        Field.FRequiredSet = true;
    }
    const bool primary = parser.CheckTokenSymbol("PRIMARY");
    if (primary || parser.CheckTokenSymbol("UNIQUE")) {
        // PRIMARY KEY or UNIQUE on a column becomes an index definition of the query with that
        // single column.
        auto index = std::make_unique<TCreateIndex>(this);
        // The position is read before the keyword is passed, so it points at PRIMARY or UNIQUE.
        index->FLine = parser.CurLine();
        index->FColumn = parser.CurColumn();
        parser.NextToken();
        if (primary) {
            parser.ErrorIfNotSymbol("KEY");
            parser.NextToken();
        }
        // A redefined column is indexed under its new name.
        const std::string &column = Field.FNewFieldName.empty() ? Field.FFieldName : Field.FNewFieldName;
        // A unique index takes the column's name. A primary one is left unnamed with FUnique
        // false, which sets the two apart.
        if (!primary) {
            index->FUnique = true;
            index->FIndexName = column;
        }
        auto indexField = std::make_unique<TCreateIndexField>(this);
        indexField->FFieldName = column;
        index->FFieldsList.push_back(std::move(indexField));
        FCreateIndexes.push_back(std::move(index));
    }
    if (parser.CheckTokenSymbol("DEFAULT")) {
        parser.NextToken();
        // The value is kept as text; nothing here compares it with the column's type.
        Field.FDefaultValue = CutLiteral(ParseConstraintValue(sqltext::DefaultItem));
        Field.FDefaultValueSet = true;
    }
    if (parser.CheckTokenSymbol("MIN") || parser.CheckTokenSymbol("MINIMUM")) {
        parser.NextToken();
        Field.FMinimumValue = CutLiteral(ParseConstraintValue(sqltext::MinimumItem));
        Field.FMinimumValueSet = true;
    }
    if (parser.CheckTokenSymbol("MAX") || parser.CheckTokenSymbol("MAXIMUM")) {
        parser.NextToken();
        Field.FMaximumValue = CutLiteral(ParseConstraintValue(sqltext::MaximumItem));
        Field.FMaximumValueSet = true;
    }
    if (parser.CheckTokenSymbol("CHARCASE")) {
        parser.NextToken();
        // One of the three words has to follow; the column keeps no other setting.
        if (parser.CheckTokenSymbol("UPPER"))
            Field.FCharCase = ccUpper;
        else if (parser.CheckTokenSymbol("LOWER"))
            Field.FCharCase = ccLower;
        else if (parser.CheckTokenSymbol("NOCHANGE"))
            Field.FCharCase = ccNoChange;
        else
            parser.ExpectedExpressionError(sqltext::CharCaseWords);
        parser.NextToken();
        Field.FCharCaseSet = true;
    }
    if (parser.CheckTokenSymbol("COMPRESS")) {
        parser.NextToken();
        // The range 0 to 9 makes the cast to a byte lossless.
        Field.FCompression = static_cast<std::uint8_t>(ParseInteger(0, 9, sqltext::IntegerWord));
        Field.FCompressionSet = true;
    }
}

// Accepts one literal, a signed token or one of the listed words and returns it as text without
// evaluating it: the tokens "-" and "5" give "-5", and CURRENT_DATE stays that word. Item names
// the expected thing in the error.
std::string TDataQuery::ParseConstraintValue(std::string_view Item) {
    TExpressionParser &parser = Parser();
    std::string sign;
    if (parser.CheckToken('+') || parser.CheckToken('-')) {
        sign = parser.TokenLiteralString();
        parser.NextToken();
        if (parser.CheckToken(tkEnd))
            parser.ExpectedExpressionError(Item);
    } else if (!(parser.CheckTokenSymbol("CURRENT_DATE") || parser.CheckTokenSymbol("CURRENT_TIME") ||
                 parser.CheckTokenSymbol("CURRENT_TIMESTAMP") || parser.CheckTokenSymbol("CURRENT_GUID") ||
                 parser.CheckTokenSymbol("TRUE") || parser.CheckTokenSymbol("FALSE") || parser.TokenIsString() ||
                 parser.CheckToken(tkInteger) || parser.CheckToken(tkFloat))) {
        parser.ExpectedExpressionError(Item);
    }
    std::string value = sign + parser.TokenAsString();
    parser.NextToken();
    return value;
}

// Ascending is the default, so ASC is consumed without setting anything.
void TDataQuery::ParseIndexField(TCreateIndexField &Field) {
    TExpressionParser &parser = Parser();
    parser.MarkExpression();
    Field.FExpressionTokens.reset(parser.ParseExpression8({}));
    Verifier().CheckFieldTokenType(Field.FExpressionTokens.get());
    Field.FExpressionLiteral = CutLiteral(parser.ExpressionAsString());
    Field.FFieldName = CutLiteral(Field.FExpressionTokens->FFieldName);
    if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
        parser.NextToken();
    } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
        parser.NextToken();
        Field.FDescending = true;
    }
}

namespace {

// A GROUP BY or ORDER BY item: a column, or a column number.
template <typename Item>
void ParseColumnOrNumber(TExpressionParser &Parser, TExpressionVerifier &Verifier, Item &Field) {
    Parser.MarkExpression();
    Field.FExpressionTokens.reset(Parser.ParseExpression8(QualifiedOptions));
    TExpToken *node = Field.FExpressionTokens.get();
    Verifier.CheckFieldConstantTokenType(node);
    Field.FExpressionLiteral = CutLiteral(Parser.ExpressionAsString());
    // A named column leaves with FFieldNum still 0, the unresolved value.
    if (node->FTokenType == etFIELD) {
        Field.FAliasName = node->FSourceAlias;
        Field.FFieldName = CutLiteral(node->FFieldName);
        return;
    }
    Verifier.CheckIntegerTypes(node, false);
    std::int32_t number = GetIntegerValue(node->FDataType, node->Value());
    // A number that doesn't fit becomes 0, the unresolved value. A bare cast would wrap it,
    // turning 65537 into column 1.
    Field.FFieldNum = static_cast<std::uint16_t>(number < 0 || number > 65535 ? 0 : number);
}

} // namespace

void TDataQuery::ParseGroupByField(TGroupByField &Field) {
    ParseColumnOrNumber(Parser(), Verifier(), Field);
}

// Shares the item itself with GROUP BY and adds the direction, ascending unless DESC is written.
void TDataQuery::ParseOrderByField(TOrderByField &Field) {
    TExpressionParser &parser = Parser();
    ParseColumnOrNumber(parser, Verifier(), Field);
    if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
        parser.NextToken();
    } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
        parser.NextToken();
        Field.FDescending = true;
    }
}

// Reads a constant expression, not just a literal, and returns its value as text of at most 255
// characters.
std::string TDataQuery::ParseStringConstant() {
    TExpressionParser &parser = Parser();
    TExpTree tree(parser.ParseExpression5({}));
    // Cleared before the check, so that no callback from an earlier verification resolves column
    // names here.
    Verifier().SetFieldCallback(0, nullptr);
    Verifier().VerifyExpression(tree.get(), false, false);
    EvaluateExpression(tree.get(), nullptr, 0, FLocaleID, nullptr);
    return CutLiteral(StringValue(*tree));
}

void TDataQuery::ParseStringConstantTo(std::string &Value) {
    Value = ParseStringConstant();
}

// Only the first character counts: 'ab' gives 'a'.
char TDataQuery::ParseCharConstant() {
    TExpressionParser &parser = Parser();
    TExpTree node(parser.ParseExpression8({}));
    Verifier().CheckConstantTokenType(node.get());
    Verifier().CheckStringTypes(node.get(), false);
    std::string text = StringValue(*node);
    // Covers a null constant too, since StringValue gives the empty text for it.
    if (text.empty())
        Verifier().ExpectedExpressionError(node.get(), sqltext::NonEmptyCharConstant);
    return text[0];
}

void TDataQuery::ParseCharConstant2(char &Value) {
    Value = ParseCharConstant();
}

// Only builds the tree; VerifyJoinExpression checks it later, once columns can be resolved.
void TDataQuery::ParseJoinCondition(TJoinExpression &Join) {
    TExpressionParser &parser = Parser();
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, this);
    Join.FJoinTokens.reset(parser.ParseExpression1(JoinOptions));
}

void TDataQuery::ParseWhereCondition(bool AllowSubSelects) {
    TExpressionParser &parser = Parser();
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, this);
    // Sub-selects are added to a copy of the options, so one call's choice doesn't carry over to
    // the next.
    TParseOptions options = AllowSubSelects ? WhereOptions.With(pmAllowSubSelects) : WhereOptions;
    FWhereExpressionTokens.reset(parser.ParseExpression1(options));
    FHasWhereExpression = true;
}

void TDataQuery::ParseHavingExpression() {
    TExpressionParser &parser = Parser();
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, this);
    FHavingExpressionTokens.reset(parser.ParseExpression1(HavingOptions));
    FHasHavingExpression = true;
}

// Raises an error if another source table already goes by Name. ExceptTable lets a table that is
// already in the list be checked without matching itself. The error's position is that of the
// listed table that matches.
void TDataQuery::CheckDuplicateCorrelationName(std::string_view Name, const TSourceTable *ExceptTable) {
    for (const auto &table : FSourceTables) {
        if (table.get() == ExceptTable || CompareShortText(table->AliasName(), Name) != 0)
            continue;
        Verifier().GeneralError(table->FLine, table->FColumn,
                                std::string(sqltext::DuplicateCorrelationName) + std::string(Name));
    }
}

} // namespace engine
