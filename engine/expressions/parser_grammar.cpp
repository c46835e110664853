// The precedence levels of the expression parser, primaries, column
// references, sub-selects and SQL type names. Every level owns what it has
// built until it hands it on, so an error frees the partial tree.
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/expressions/custom_functions.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Builds a tree of TExpToken nodes by recursive descent: each level reads its operands through the
// next tighter one, from OR down to a single value, and a parenthesis starts again at the top. A
// level begins with its first token already scanned and leaves the first token it cannot use for
// its caller. A node takes its text and position from the marked token, so the usual order is
// MarkSaveToken, GetNewExpToken, then NextToken, before an operand can move the mark.
// TParseOptions travels down the calls and limits what is accepted; pmAllowAllFields is dropped
// for any operand that follows an operator.
constexpr std::size_t MaxNameLength = 255;

void MakeBinary(TExpToken *node, TExpOperator op) {
    node->FTokenType = etBINARY;
    node->FTokenOperator = op;
}

// The buffer must be sized before Value() is written. The bytes are copied with memcpy because
// Value() is a plain byte buffer, so readers must copy out the same width that the data type
// implies.
template <typename T> void StoreValue(TExpToken *node, std::uint8_t type, T value) {
    node->FDataType = type;
    node->SetDataSize(sizeof(T));
    std::memcpy(node->Value(), &value, sizeof(T));
}

} // namespace

// Counts the nesting of primaries; every way back into a higher level passes
// through ParseExpression8. The outermost primary is not nested at all.
TExpressionParser::DepthGuard::DepthGuard(TExpressionParser &Parser) : P(Parser) {
    if (++P.FDepth > MaxNestingDepth + 1) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back by hand before the error is raised.
        --P.FDepth;
        P.RaiseParseError("Expression nested deeper than " + std::to_string(MaxNestingDepth) + " levels at " +
                              P.TokenLiteralString() + " in " + P.FErrorContext,
                          P.CurLine(), P.CurColumn());
    }
}

// OR binds loosest: its operands are whole AND chains, so a OR b AND c becomes an OR node whose
// right side is the AND node.
TExpToken *TExpressionParser::ParseExpression1(TParseOptions ParseOptions) {
    return ParseLogicalChain("OR", eoOR, ParseOptions, &TExpressionParser::ParseExpression2);
}

TExpToken *TExpressionParser::ParseExpression2(TParseOptions ParseOptions) {
    return ParseLogicalChain("AND", eoAND, ParseOptions, &TExpressionParser::ParseExpression3);
}

// Reads operands through the member function passed in for as long as Word follows, and only then
// builds the tree. With a single operand both loops change nothing, and that operand is returned
// as it came.
TExpToken *TExpressionParser::ParseLogicalChain(std::string_view Word, TExpOperator Operator,
                                                TParseOptions ParseOptions,
                                                TExpToken *(TExpressionParser::*Operand)(TParseOptions)) {
    // Each operand, and the node of the operator after each but the last.
    std::vector<TExpTree> operands, operators;
    operands.emplace_back((this->*Operand)(ParseOptions));
    while (CheckTokenSymbol(Word)) {
        // Only the first operand can be a star, since the later ones are parsed without
        // pmAllowAllFields. The check runs before MarkSaveToken, while the mark is still on the
        // star, so the error points there and not at the operator.
        CheckNotStar(operands.front().get());
        // The counter belongs to the parser and is reset only by SetExpression, so OR and AND
        // chains at all nesting depths of one text draw on the same limit.
        if (++FLogicalTerms > MaxLogicalTerms)
            RaiseParseError("Condition of more than " + std::to_string(MaxLogicalTerms) + " terms at " +
                                TokenLiteralString() + " in " + FErrorContext,
                            CurLine(), CurColumn());
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        MakeBinary(node.get(), Operator);
        node->FDataType = dtBoolean;
        operators.push_back(std::move(node));
        NextToken();
        operands.emplace_back((this->*Operand)(ParseOptions.Without(pmAllowAllFields)));
    }
    // Runs of up to 16 operands joined in the order the text reads them
    // (as a short chain always is), then neighbouring runs joined
    // pairwise, round after round, each pair by the operator between them:
    // the depth of the tree grows with the logarithm of the chain's length.
    constexpr std::size_t Run = 16;
    std::vector<std::size_t> last;
    std::vector<TExpTree> runs;
    // The operator in operators[i - 1] stands between operands i - 1 and i. With 40 operands the
    // runs end at 15, 31 and 39, and operators 15 and 31 stay unused here because they join one
    // run to the next.
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i % Run == 0) {
            runs.push_back(std::move(operands[i]));
            last.push_back(i);
            continue;
        }
        TExpTree node = std::move(operators[i - 1]);
        node->FLeftExpToken = runs.back().release();
        node->FRightExpToken = operands[i].release();
        runs.back() = std::move(node);
        last.back() = i;
    }
    operands = std::move(runs);
    while (operands.size() > 1) {
        std::vector<TExpTree> joined;
        std::vector<std::size_t> ends;
        // An odd run at the end is carried into the next round with its end index unchanged. For
        // runs ending at 15, 31 and 39, the first round joins two by operator 15 and keeps the
        // third; the second round joins the rest by operator 31.
        for (std::size_t i = 0; i < operands.size(); i += 2) {
            if (i + 1 == operands.size()) {
                joined.push_back(std::move(operands[i]));
                ends.push_back(last[i]);
                continue;
            }
            TExpTree node = std::move(operators[last[i]]);
            node->FLeftExpToken = operands[i].release();
            node->FRightExpToken = operands[i + 1].release();
            joined.push_back(std::move(node));
            ends.push_back(last[i + 1]);
        }
        // Both vectors must be replaced together: last[i] has to name the final operand inside
        // operands[i], or the next round would take an operator that was already moved away.
        operands = std::move(joined);
        last = std::move(ends);
    }
    return operands.front().release();
}

// NOT takes a whole comparison as its operand, so NOT a = b is read as NOT (a = b). Without the
// word NOT, the options pass through unchanged and a star is still possible.
TExpToken *TExpressionParser::ParseExpression3(TParseOptions ParseOptions) {
    if (!CheckTokenSymbol("NOT"))
        return ParseExpression4(ParseOptions);
    MarkSaveToken();
    TExpTree node(GetNewExpToken());
    node->FTokenType = etUNARY;
    node->FTokenOperator = eoNOT;
    node->FDataType = dtBoolean;
    NextToken();
    node->FLeftExpToken = ParseExpression4(ParseOptions.Without(pmAllowAllFields));
    return node.release();
}

// Handles one predicate at most and does not loop: after a = b, a second comparison sign is left
// for the caller. A left side with no predicate behind it is returned untouched, which is how
// plain arithmetic passes through this level.
TExpToken *TExpressionParser::ParseExpression4(TParseOptions ParseOptions) {
    TExpTree left(ParseExpression5(ParseOptions));
    const TParseOptions operand = ParseOptions.Without(pmAllowAllFields);
    // Called once the mark is on the first word of the predicate and its last word is current, so
    // the error can quote the full text, such as IS NOT NULL.
    auto requireExtPredicates = [&] {
        if (!ParseOptions.Contains(pmAllowExtPredicates))
            InvalidExpressionError(true);
    };

    if (CheckToken('=') || CheckToken('<') || CheckToken('>')) {
        CheckNotStar(left.get());
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        MakeBinary(node.get(), eoEQ);
        node->FDataType = dtBoolean;
        int first = FToken;
        NextToken();
        // The scanner returns these signs one character at a time, so the pair is put together
        // here, and blanks between the two are accepted. Both <> and >< give eoNE. If the second
        // token is not part of the sign, it is already the start of the right operand and must not
        // be skipped.
        if (first == '<' || first == '>') {
            int second = FToken;
            bool twoChars = second == '=' || (first == '<' && second == '>') || (first == '>' && second == '<');
            if (second == '=')
                node->FTokenOperator = first == '<' ? eoLE : eoGE;
            else if (twoChars)
                node->FTokenOperator = eoNE;
            else
                node->FTokenOperator = first == '<' ? eoLT : eoGT;
            if (twoChars) {
                // The node was made when only the first character had been read, so its text is
                // taken again from the mark to cover both.
                node->FTokenLiteral = SaveTokenLiteralString();
                NextToken();
            }
        }
        node->FLeftExpToken = left.release();
        node->FRightExpToken = ParseExpression5(operand);
        return node.release();
    }

    if (CheckTokenSymbol("IS")) {
        CheckNotStar(left.get());
        MarkSaveToken();
        NextToken();
        TExpOperator op = eoEQ;
        if (CheckTokenSymbol("NOT")) {
            op = eoNE;
            NextToken();
            if (!CheckTokenSymbol("NULL"))
                ExpectedExpressionError("NULL");
        } else if (!CheckTokenSymbol("NULL")) {
            ExpectedExpressionError("NULL or NOT");
        }
        requireExtPredicates();
        TExpTree node(GetNewExpToken());
        MakeBinary(node.get(), op);
        node->FDataType = dtBoolean;
        node->FLeftExpToken = left.release();
        TExpToken *null = GetNewExpToken();
        node->FRightExpToken = null;
        // GetNewExpToken filled the literal with everything since the mark, here the words of the
        // IS predicate, which belong to the operator node and not to the null constant.
        null->FTokenLiteral.clear();
        null->FTokenType = etCONST;
        null->FIsNull = true;
        NextToken();
        return node.release();
    }

    TExpOperator op = eoNOTDEFINED;
    bool negated = false;
    // This NOT stands behind the left operand, as in a NOT IN (1, 2); a leading NOT is taken by
    // ParseExpression3. Once it is read, BETWEEN, LIKE or IN must follow, otherwise an error is
    // raised.
    if (CheckTokenSymbol("NOT")) {
        MarkSaveToken();
        NextToken();
        negated = true;
    } else if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN")) {
        MarkSaveToken();
    } else {
        return left.release();
    }
    if (CheckTokenSymbol("BETWEEN"))
        op = negated ? eoNOTBETWEEN : eoBETWEEN;
    else if (CheckTokenSymbol("LIKE"))
        op = negated ? eoNOTLIKE : eoLIKE;
    else if (CheckTokenSymbol("IN"))
        op = negated ? eoNOTIN : eoIN;
    else
        ExpectedExpressionError("expression");
    CheckNotStar(left.get());
    requireExtPredicates();

    TExpTree node(GetNewExpToken());
    node->FTokenType = etEXTBINARY;
    node->FTokenOperator = op;
    node->FDataType = dtBoolean;
    // Extended predicates keep their operands in the argument list instead of the left and right
    // links. The tested value always goes in first, followed by the pattern, bounds or list items.
    node->AddArgument(left.release());
    NextToken();
    switch (op) {
    case eoLIKE:
    case eoNOTLIKE:
        node->AddArgument(ParseExpression5(operand));
        if (CheckTokenSymbol("ESCAPE")) {
            NextToken();
            node->AddArgument(ParseExpression8(operand));
        }
        break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
        // The bounds are read one level below the logical operators, so ParseExpression5 stops at
        // AND. In a BETWEEN 1 AND 2 AND b, the first AND separates the bounds and the second is
        // left for ParseExpression2.
        node->AddArgument(ParseExpression5(operand));
        ErrorIfNotSymbol("AND");
        NextToken();
        node->AddArgument(ParseExpression5(operand));
        break;
    default:
        ErrorIfNotSkipToken('(');
        // The token after the parenthesis decides the form. SELECT switches the operator to its
        // sub-select variant; anything else is read as a list, which needs at least one item
        // because ParseExpression5 raises an error on a closing parenthesis.
        if (CheckTokenSymbol("SELECT")) {
            node->FTokenOperator = negated ? eoNOTSUBIN : eoSUBIN;
            ParseSubSelect(node.get(), ParseOptions);
        } else {
            node->AddArgument(ParseExpression5(operand));
            while (SkipToken(','))
                node->AddArgument(ParseExpression5(operand));
        }
        ErrorIfNotSkipToken(')');
        break;
    }
    return node.release();
}

// Adds one argument to Node, a field node that stands for the inner query. The caller has already
// read the opening parenthesis, has SELECT as the current token and checks the closing parenthesis
// itself.
void TExpressionParser::ParseSubSelect(TExpToken *Node, TParseOptions ParseOptions) {
    if (!ParseOptions.Contains(pmAllowSubSelects))
        InvalidExpressionError(false);
    // The statement's WHERE comes back here without passing a primary.
    DepthGuard depth(*this);
    std::unique_ptr<TExpQuery> query = FOwner != nullptr ? FOwner->CreateQuery() : nullptr;
    // A sub-select needs a statement to make it and a query to own it.
    if (query == nullptr || FObjectContext == nullptr)
        InvalidExpressionError(false);
    MarkSaveToken();
    TExpToken *carrier = GetNewExpToken();
    // The carrier is handed to Node at once, so a later error frees it along with the caller's
    // tree.
    Node->AddArgument(carrier);
    carrier->FTokenType = etFIELD;
    TExpQuery *subQuery = query.get();
    carrier->FSourceObject = subQuery;
    // The enclosing query takes ownership before parsing begins, and the raw pointer subQuery is
    // used from here on because query has been moved from.
    FObjectContext->AddSubQuery(std::move(query));
    subQuery->MarkAsSubSelect();

    // While the inner query is parsed, FObjectContext points to it, so the nodes GetNewExpToken
    // makes get the inner query as their source object. The outer query is passed along as the
    // second argument.
    rtl::TScopedValue<TExpQuery *> context(FObjectContext, subQuery);
    subQuery->ParseQuery(*this, context.Saved());
    carrier->FTokenLiteral = subQuery->StatementText();
}

// Loops instead of recursing to the right, so a - b - c becomes (a - b) - c. The finished node
// becomes the left operand of the next round.
TExpToken *TExpressionParser::ParseExpression5(TParseOptions ParseOptions) {
    TExpTree left(ParseExpression6(ParseOptions));
    for (;;) {
        TExpOperator op;
        if (CheckToken('+'))
            op = eoADD;
        else if (CheckToken('-'))
            op = eoSUB;
        else if (CheckToken('|'))
            op = eoADD;
        else
            break;
        CheckNotStar(left.get());
        MarkSaveToken();
        // Concatenation is written as two bars, which arrive as separate tokens, and shares eoADD
        // with the plus sign. The node is made after the second bar so that its literal covers
        // both.
        if (CheckToken('|')) {
            NextToken();
            ErrorIfNotToken('|');
        }
        TExpTree node(GetNewExpToken());
        MakeBinary(node.get(), op);
        // The type is copied from the left operand, which has to happen before release() empties
        // left.
        node->FDataType = left->FDataType;
        node->FLeftExpToken = left.release();
        NextToken();
        node->FRightExpToken = ParseExpression6(ParseOptions.Without(pmAllowAllFields));
        left = std::move(node);
    }
    return left.release();
}

// A star is multiplication only here, after a complete operand. Where an operand is expected, the
// same token reaches ParseExpression8 and means all fields; CheckNotStar keeps such a node from
// becoming a factor.
TExpToken *TExpressionParser::ParseExpression6(TParseOptions ParseOptions) {
    TExpTree left(ParseExpression7(ParseOptions));
    for (;;) {
        TExpOperator op;
        if (CheckToken('*'))
            op = eoMUL;
        else if (CheckToken('/'))
            op = eoDIV;
        else if (CheckTokenSymbol("MOD"))
            op = eoMOD;
        else
            break;
        CheckNotStar(left.get());
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        MakeBinary(node.get(), op);
        node->FDataType = left->FDataType;
        node->FLeftExpToken = left.release();
        NextToken();
        node->FRightExpToken = ParseExpression7(ParseOptions.Without(pmAllowAllFields));
        left = std::move(node);
    }
    return left.release();
}

// Accepts one sign in front of a primary. The digits are converted without the sign, so in
// -2147483648 the number 2147483648 exceeds the 32-bit maximum and the result is typed dtLargeInt.
TExpToken *TExpressionParser::ParseExpression7(TParseOptions ParseOptions) {
    if (!CheckToken('+') && !CheckToken('-'))
        return ParseExpression8(ParseOptions);
    MarkSaveToken();
    TExpTree node(GetNewExpToken());
    node->FTokenType = etUNARY;
    node->FTokenOperator = CheckToken('-') ? eoMINUS : eoPLUS;
    std::string sign = TokenLiteralString();
    NextToken();
    TExpToken *operand = ParseExpression8(ParseOptions.Without(pmAllowAllFields));
    node->FLeftExpToken = operand;
    node->FDataType = operand->FDataType;
    node->FSubType = operand->FSubType;
    // The sign and the operand's literal are joined without the blanks between them, so - 5 reads
    // back as -5.
    node->FTokenLiteral = sign + operand->FTokenLiteral;
    return node.release();
}

TExpToken *TExpressionParser::ParseExpression8(TParseOptions ParseOptions) {
    DepthGuard depth(*this);
    const TParseOptions inner = ParseOptions.Without(pmAllowAllFields);
    switch (FToken) {
    case tkIdentifier:
        return ParsePrimaryIdentifier(ParseOptions);
    case tkBracketName:
    case tkQuotedName:
        return ParseColumn(ParseOptions);
    case tkString: {
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        node->FTokenType = etCONST;
        node->FDataType = dtString;
        std::string value = TokenAsString();
        node->SetStringValue(value);
        // An empty string literal becomes a null constant.
        node->FIsNull = value.empty();
        NextToken();
        return node.release();
    }
    case tkCharConstant: {
        // The digits follow the # sign, so #65 gives code 65. A lone #, a number that overflows
        // int and a code above 255 all fail the check below.
        std::string digits = TokenLiteralString().substr(1);
        int code = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || code < 0 || code > 255)
            ExpectedExpressionError("character constant");
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        node->FTokenType = etCONST;
        node->FDataType = dtString;
        // One byte for the character and two zero bytes behind it.
        node->SetDataSize(3);
        node->Value()[0] = static_cast<std::uint8_t>(code);
        node->Value()[1] = 0;
        node->Value()[2] = 0;
        NextToken();
        return node.release();
    }
    case tkInteger:
    case tkFloat:
        return ParseNumber();
    case '(': {
        NextToken();
        // Parentheses leave no node of their own; they only restart at the loosest level, and the
        // shape of the returned tree keeps the grouping. The inner options refuse a bare star
        // between them.
        TExpTree node(ParseExpression1(inner));
        ErrorIfNotSkipToken(')');
        return node.release();
    }
    case '*': {
        if (!ParseOptions.Contains(pmAllowAllFields))
            InvalidExpressionError(false);
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        node->FTokenType = etFIELD;
        node->FFieldName = "*";
        NextToken();
        return node.release();
    }
    case '?': {
        if (!ParseOptions.Contains(pmAllowParameters))
            InvalidExpressionError(false);
        MarkSaveToken();
        TExpTree node(GetNewExpToken());
        node->FTokenType = etCONST;
        // A parameter starts as a null constant without a data type; the owner, if there is one,
        // is given the node.
        node->FIsNull = true;
        if (FOwner != nullptr)
            FOwner->AddConstantParameter(node.get());
        NextToken();
        return node.release();
    }
    default:
        ExpectedExpressionError("expression");
    }
}

// Picks the narrowest of three forms: 2147483647 is stored as dtInteger, 2147483648 as dtLargeInt,
// and an integer too large for 64 bits falls through to dtFloat.
TExpToken *TExpressionParser::ParseNumber() {
    std::string text = TokenLiteralString();
    const char *first = text.data();
    const char *last = text.data() + text.size();
    MarkSaveToken();
    TExpTree node(GetNewExpToken());
    node->FTokenType = etCONST;
    bool done = false;
    if (FToken == tkInteger) {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc() && end == last) {
            if (value <= std::numeric_limits<std::int32_t>::max())
                StoreValue(node.get(), dtInteger, static_cast<std::int32_t>(value));
            else
                StoreValue(node.get(), dtLargeInt, value);
            done = true;
        }
    }
    if (!done) {
        // Numbers in expression text never depend on the user's locale.
        double value = 0;
        auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
        // The scanner accepts some texts that are not numbers, such as 1E without an exponent.
        // Conversion then stops before the end of the text, and the comparison with last turns
        // that into an error.
        if (ec != std::errc() || end != last)
            ExpectedExpressionError("numeric expression");
        StoreValue(node.get(), dtFloat, value);
    }
    NextToken();
    return node.release();
}

// Tries built-in functions, then custom ones, then a column. The found flag decides whether the
// first call's result is used. Bracketed and quoted names go straight to ParseColumn, so they are
// not looked up as functions.
TExpToken *TExpressionParser::ParsePrimaryIdentifier(TParseOptions ParseOptions) {
    bool found = false;
    TExpToken *node = ParseBuiltInFunction(ParseOptions, found);
    if (found)
        return node;
    const std::string name = TokenAsString();
    // When FunctionLookup is set it replaces FindCustomFunction entirely; a name it does not know
    // is not looked up a second time.
    if (const TFunctionDefinition *definition = FunctionLookup ? FunctionLookup(name) : FindCustomFunction(name))
        return ParseCustomFunction(*definition, ParseOptions);
    return ParseColumn(ParseOptions);
}

// Reads name or qualifier.name. The first name is stored as the field at once and is replaced by
// the second one if a dot follows.
TExpToken *TExpressionParser::ParseColumn(TParseOptions ParseOptions) {
    MarkSaveToken();
    // A longer name is cut to its first 255 characters.
    std::string name(rtl::TrimControls(TokenAsString()));
    if (name.size() > MaxNameLength)
        name.resize(MaxNameLength);
    TExpTree node(GetNewExpToken());
    node->FTokenType = etFIELD;
    node->FFieldName = name;
    NextToken();
    if (!CheckToken('.'))
        return node.release();

    if (!ParseOptions.Contains(pmAllowTableQualifier))
        InvalidExpressionError(false);
    NextToken();
    if (CheckToken('*')) {
        if (!ParseOptions.Contains(pmAllowAllFields))
            InvalidExpressionError(false);
    } else if (!TokenIsSymbol()) {
        ExpectedExpressionError("identifier");
    }
    std::string column = CheckToken('*') ? std::string("*") : std::string(rtl::TrimControls(TokenAsString()));
    if (column.size() > MaxNameLength)
        column.resize(MaxNameLength);
    // A qualifier written as a path or with the data-file extension names the
    // same table as its bare name.
    std::size_t slash = name.find_last_of("\\/:");
    std::string alias = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string &ext = DataFileExtension;
    // The size comparison has to come first, because the subtraction is unsigned and would wrap
    // for an alias shorter than the extension. With the extension .dat, the qualifier
    // C:\data\Orders.DAT is reduced to Orders.
    if (!ext.empty() && alias.size() >= ext.size() &&
        rtl::SameTextCp1252(std::string_view(alias).substr(alias.size() - ext.size()), ext))
        alias.resize(alias.size() - ext.size());
    node->FSourceAlias = alias;
    node->FFieldName = column;
    // The mark still stands on the qualifier, so the literal now spans the whole reference, for
    // example t.c.
    node->FTokenLiteral = SaveTokenLiteralString();
    NextToken();
    return node.release();
}

// Reads a type name with its optional arguments into an existing node, using slots 1 and 2 and
// leaving slot 0 alone. It returns false only when IgnoreMissing is set and no type name is found;
// in that case neither the node nor the current token has changed.
bool TExpressionParser::ParseDataTypeExpression(TExpToken *FieldToken, TParseOptions ParseOptions, bool IgnoreMissing) {
    enum class Length { None, Required, Optional };
    struct TypeName {
        const char *Word;
        TDataType Type;
        int SubType; // -1: unchanged
        Length Part;
    };
    // CheckTokenSymbol compares whole words, so the order of the entries does not matter and INT
    // cannot match INTEGER. Part tells whether a parenthesised argument must, may or must not
    // follow.
    static constexpr TypeName names[] = {
        {"SMALLINT", dtSmallInt, -1, Length::None},
        {"WORD", dtWord, -1, Length::None},
        {"INTEGER", dtInteger, -1, Length::None},
        {"INT", dtInteger, -1, Length::None},
        {"LARGEINT", dtLargeInt, -1, Length::None},
        {"AUTOINC", dtInteger, sdtAutoInc, Length::None},
        {"DECIMAL", dtBCD, -1, Length::Optional},
        {"NUMERIC", dtBCD, -1, Length::Optional},
        {"FLOAT", dtFloat, -1, Length::Optional},
        {"MONEY", dtFloat, sdtMoney, Length::None},
        {"CHARACTER", dtString, sdtFixedChar, Length::Required},
        {"CHAR", dtString, sdtFixedChar, Length::Required},
        {"VARCHAR", dtString, sdtNone, Length::Required},
        {"WIDECHAR", dtString, sdtWideChar, Length::Required},
        {"GUID", dtString, sdtGUID, Length::None},
        {"BYTES", dtBytes, -1, Length::Required},
        {"BINARY", dtBytes, -1, Length::Required},
        {"VARBYTES", dtVarBytes, -1, Length::Required},
        {"VARBINARY", dtVarBytes, -1, Length::Required},
        {"DATE", dtDate, -1, Length::None},
        {"TIME", dtTime, -1, Length::None},
        {"TIMESTAMP", dtTimestamp, -1, Length::None},
        {"BOOLEAN", dtBoolean, -1, Length::None},
        {"BOOL", dtBoolean, -1, Length::None},
        {"BIT", dtBoolean, -1, Length::None},
        {"BLOB", dtBlob, sdtNone, Length::None},
        {"LONGVARBINARY", dtBlob, sdtNone, Length::None},
        {"LONGVARCHAR", dtBlob, sdtMemo, Length::None},
        {"MEMO", dtBlob, sdtMemo, Length::None},
        {"GRAPHIC", dtBlob, sdtGraphic, Length::None},
    };
    const TypeName *match = nullptr;
    for (const auto &n : names)
        if (CheckTokenSymbol(n.Word)) {
            match = &n;
            break;
        }
    if (match == nullptr) {
        if (IgnoreMissing)
            return false;
        ExpectedExpressionError("SQL data type");
    }
    FieldToken->FDataType = match->Type;
    if (match->SubType >= 0)
        FieldToken->FSubType = static_cast<std::uint8_t>(match->SubType);
    NextToken();
    // Only INTEGER and INT reach this test, since AUTOINC already sets a subtype. INT IDENTITY
    // ends up the same as AUTOINC.
    if (match->Type == dtInteger && match->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
        FieldToken->FSubType = sdtAutoInc;
        NextToken();
    }
    const TParseOptions inner = ParseOptions.Without(pmAllowAllFields);
    if (match->Part == Length::Required) {
        ErrorIfNotSkipToken('(');
        FieldToken->SetArgument(1, ParseExpression8(inner));
        ErrorIfNotSkipToken(')');
    } else if (match->Part == Length::Optional && CheckToken('(')) {
        // Once the parenthesis is open, both numbers are needed: DECIMAL and DECIMAL(10, 2) are
        // accepted, DECIMAL(10) raises an error at the missing comma.
        NextToken();
        FieldToken->SetArgument(1, ParseExpression8(inner));
        ErrorIfNotSkipToken(',');
        FieldToken->SetArgument(2, ParseExpression8(inner));
        ErrorIfNotSkipToken(')');
    }

    // A preliminary size, so that an unverified CAST reads back with its
    // length; the verifier checks and sets the final one. A length beyond
    // what the verifier accepts gets no buffer: the text may come from a
    // remote client and must not make the parser allocate gigabytes.
    auto intArg = [FieldToken](int i, std::int32_t &out) {
        const TExpToken *a = FieldToken->GetArgument(i);
        if (a == nullptr || a->FTokenType != etCONST || a->FDataType != dtInteger || a->FIsNull)
            return false;
        std::memcpy(&out, a->Value(), 4);
        return true;
    };
    std::int32_t length = 0;
    switch (FieldToken->FDataType) {
    // One byte more than the stated length is reserved, so VARCHAR(20) gets 21.
    case dtString:
        if (FieldToken->FSubType == sdtGUID)
            FieldToken->SetDataSize(GuidStringSize);
        else if (intArg(1, length) && length >= 0 && length <= MaxCastBytesLength)
            FieldToken->SetDataSize(length + 1);
        break;
    case dtBytes:
    case dtVarBytes:
        if (intArg(1, length) && length >= 0 && length <= MaxCastBytesLength)
            FieldToken->SetDataSize(length);
        break;
    case dtBlob:
        break;
    case dtBCD:
        FieldToken->SetDataSize(BcdSize);
        // Slot 2 holds the number of decimals, 2 for DECIMAL(10, 2). The upper bound of 255 keeps
        // the cast to one byte from changing the value.
        if (intArg(2, length) && length >= 0 && length <= 255)
            FieldToken->FDataDecimals = static_cast<std::uint8_t>(length);
        break;
    default:
        FieldToken->SetDataSize(FixedDataSize(static_cast<TDataType>(FieldToken->FDataType)));
        break;
    }
    return true;
}

} // namespace engine
