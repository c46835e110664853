// Built-in function forms, CASE and custom-function calls of the expression
// parser. A built-in name always wins over a custom function or a column.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Turns a function-like word and its operands into one expression node, driven by a table that
// maps a name to a call shape, an operator and a result type. ParseBuiltInFunction looks up the
// current word, fills a node from the row, then switches on the shape, which decides the grammar;
// CASE goes on to ParseCase, and catalogued functions have ParseCustomFunction. All of them work
// on the parser's one current token and leave it on the first token after the construct. TExpTree
// holds a node while it is being built, and release hands it to the caller.
enum class Form {
    Aggregate,      // name(a); COUNT(*); LIST(a [, a])
    One,            // name(a)
    ForCount,       // name(a FOR a)
    Concat,         // CONCAT(a WITH a)
    Substring,      // SUBSTRING(a FROM a [FOR a])
    Replace,        // REPLACE(a WITH a IN a)
    InSubject,      // name(a IN a)
    Cast,           // CAST(e AS type)
    Trim,           // TRIM(LEADING p FROM a)
    ShortTrim,      // LTRIM(a): a blank, then the operand
    Extract,        // EXTRACT(part FROM a)
    Round,          // name(a [TO p])
    TwoByComma,     // name(a, a)
    OptionalParens, // name [()]
    Power,          // POWER(a TO a)
    Rand,           // RAND, RAND(), RAND(a), RAND(RANGE a)
    If,             // IF(e THEN e ELSE e)
    IfNull,         // IFNULL(e THEN e ELSE e)
    NullIf,         // NULLIF(e, e)
    Case,
    Coalesce,   // COALESCE(e, ...)
    TextSearch, // name(a IN p)
    OnePrimary, // name(p)
    Boolean,    // TRUE, FALSE
    Null,
};

// One row per spelling. Type is dtUnknown where the name alone does not settle the result, and a
// Size of 0 means the parser leaves the node's data size unset.
struct BuiltIn {
    const char *Name;
    Form Shape;
    TExpOperator Op;
    TDataType Type;
    std::int32_t Size;
};

// Row order does not matter, as FindBuiltIn searches a sorted index, but names must be in upper
// case because the key is upper-cased first. Synonyms are separate rows with the same operator,
// such as LCASE and LOWER. For TRIM and EXTRACT the operator is provisional: the word inside the
// parentheses replaces it.
constexpr BuiltIn BuiltIns[] = {
    {"SUM", Form::Aggregate, eoSUM, dtUnknown, 0},
    {"RUNSUM", Form::Aggregate, eoRUNSUM, dtUnknown, 0},
    {"AVG", Form::Aggregate, eoAVG, dtUnknown, 0},
    {"STDDEV", Form::Aggregate, eoSTDDEV, dtUnknown, 0},
    {"MIN", Form::Aggregate, eoMIN, dtUnknown, 0},
    {"MAX", Form::Aggregate, eoMAX, dtUnknown, 0},
    {"COUNT", Form::Aggregate, eoCOUNT, dtUnknown, 0},
    {"LIST", Form::Aggregate, eoLIST, dtUnknown, 0},
    {"LOWER", Form::One, eoLOWER, dtString, 0},
    {"LCASE", Form::One, eoLOWER, dtString, 0},
    {"UPPER", Form::One, eoUPPER, dtString, 0},
    {"UCASE", Form::One, eoUPPER, dtString, 0},
    {"LEFT", Form::ForCount, eoLEFT, dtString, 0},
    {"RIGHT", Form::ForCount, eoRIGHT, dtString, 0},
    {"REPEAT", Form::ForCount, eoREPEAT, dtString, 0},
    {"CONCAT", Form::Concat, eoCONCAT, dtString, 0},
    {"LENGTH", Form::One, eoLENGTH, dtInteger, 4},
    {"SUBSTRING", Form::Substring, eoSUBSTRING, dtString, 0},
    {"REPLACE", Form::Replace, eoREPLACE, dtString, 0},
    {"POS", Form::InSubject, eoPOS, dtInteger, 4},
    {"POSITION", Form::InSubject, eoPOS, dtInteger, 4},
    {"OCCURS", Form::InSubject, eoOCCURS, dtInteger, 4},
    {"CAST", Form::Cast, eoCAST, dtUnknown, 0},
    {"TRIM", Form::Trim, eoTRIMBOTH, dtString, 0},
    {"ALLTRIM", Form::ShortTrim, eoTRIMBOTH, dtString, 0},
    {"LTRIM", Form::ShortTrim, eoTRIMLEADING, dtString, 0},
    {"RTRIM", Form::ShortTrim, eoTRIMTRAILING, dtString, 0},
    {"EXTRACT", Form::Extract, eoEXTRACTYEAR, dtInteger, 4},
    {"YEARSFROMMSECS", Form::One, eoMSECSYEARS, dtInteger, 4},
    {"DAYSFROMMSECS", Form::One, eoMSECSDAYS, dtInteger, 4},
    {"HOURSFROMMSECS", Form::One, eoMSECSHOURS, dtInteger, 4},
    {"MINSFROMMSECS", Form::One, eoMSECSMINS, dtInteger, 4},
    {"SECSFROMMSECS", Form::One, eoMSECSSECS, dtInteger, 4},
    {"MSECSFROMMSECS", Form::One, eoMSECSMSECS, dtInteger, 4},
    {"ABS", Form::One, eoABS, dtUnknown, 0},
    {"ROUND", Form::Round, eoROUND, dtUnknown, 0},
    {"TRUNCATE", Form::Round, eoTRUNCATE, dtUnknown, 0},
    {"TRUNC", Form::Round, eoTRUNCATE, dtUnknown, 0},
    {"MOD", Form::TwoByComma, eoMOD, dtUnknown, 0},
    {"ACOS", Form::One, eoACOS, dtFloat, 8},
    {"ASIN", Form::One, eoASIN, dtFloat, 8},
    {"ATAN", Form::One, eoATAN, dtFloat, 8},
    {"COS", Form::One, eoCOS, dtFloat, 8},
    {"COT", Form::One, eoCOT, dtFloat, 8},
    {"DEGREES", Form::One, eoDEGREES, dtFloat, 8},
    {"EXP", Form::One, eoEXP, dtFloat, 8},
    {"LOG", Form::One, eoLOG, dtFloat, 8},
    {"LOG10", Form::One, eoLOG10, dtFloat, 8},
    {"RADIANS", Form::One, eoRADIANS, dtFloat, 8},
    {"SIN", Form::One, eoSIN, dtFloat, 8},
    {"SQRT", Form::One, eoSQRT, dtFloat, 8},
    {"TAN", Form::One, eoTAN, dtFloat, 8},
    {"ATAN2", Form::TwoByComma, eoATAN2, dtFloat, 8},
    {"CEILING", Form::One, eoCEILING, dtLargeInt, 8},
    {"CEIL", Form::One, eoCEILING, dtLargeInt, 8},
    {"FLOOR", Form::One, eoFLOOR, dtLargeInt, 8},
    {"PI", Form::OptionalParens, eoPI, dtFloat, 8},
    {"POWER", Form::Power, eoPOWER, dtFloat, 8},
    {"RAND", Form::Rand, eoRAND, dtFloat, 8},
    {"SIGN", Form::One, eoSIGN, dtInteger, 4},
    {"IF", Form::If, eoIF, dtUnknown, 0},
    {"IFNULL", Form::IfNull, eoIFNULL, dtUnknown, 0},
    {"NULLIF", Form::NullIf, eoNULLIF, dtUnknown, 0},
    {"CASE", Form::Case, eoCASE, dtUnknown, 0},
    {"COALESCE", Form::Coalesce, eoCOALESCE, dtUnknown, 0},
    {"TEXTSEARCH", Form::TextSearch, eoTEXTSEARCH, dtBoolean, 0},
    {"TEXTOCCURS", Form::TextSearch, eoTEXTOCCURS, dtWord, 0},
    {"LASTAUTOINC", Form::OnePrimary, eoLASTAUTOINC, dtInteger, 4},
    {"IDENT_CURRENT", Form::OnePrimary, eoIDENTCURRENT, dtInteger, 4},
    {"CURRENT_DATE", Form::OptionalParens, eoCURDATE, dtDate, 4},
    {"CURRENT_TIME", Form::OptionalParens, eoCURTIME, dtTime, 4},
    {"CURRENT_TIMESTAMP", Form::OptionalParens, eoCURTIMESTAMP, dtTimestamp, 8},
    {"CURRENT_GUID", Form::OptionalParens, eoCURGUID, dtString, GuidStringSize},
    {"TRUE", Form::Boolean, eoNOTDEFINED, dtBoolean, 2},
    {"FALSE", Form::Boolean, eoNOTDEFINED, dtBoolean, 2},
    {"NULL", Form::Null, eoNOTDEFINED, dtUnknown, 0},
};

struct ExtractPart {
    const char *Name;
    TExpOperator Op;
};
constexpr ExtractPart ExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},       {"MONTH", eoEXTRACTMONTH},         {"WEEK", eoEXTRACTWEEK},
    {"DAY", eoEXTRACTDAY},         {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},       {"MINUTE", eoEXTRACTMINUTE},       {"SECOND", eoEXTRACTSECOND},
    {"MSECOND", eoEXTRACTMSECOND},
};

// Sizes the stack buffer in FindBuiltIn, so a longer name added to the table widens it by itself.
// At present the longest is CURRENT_TIMESTAMP, giving 17.
constexpr std::size_t LongestBuiltInName = [] {
    std::size_t longest = 0;
    for (const auto &b : BuiltIns)
        longest = std::max(longest, std::string_view(b.Name).size());
    return longest;
}();

// The built-in named `name`, case aside; nullptr for none. Every identifier
// of an expression, column names included, comes here first, so the names
// are searched sorted, with no allocation.
const BuiltIn *FindBuiltIn(std::string_view name) {
    constexpr std::size_t Count = std::size(BuiltIns);
    // Built during compilation, so a lookup pays nothing for the sort and there is no start-up
    // order to mind. It holds pointers into BuiltIns rather than copies of the rows.
    static constexpr std::array<const BuiltIn *, Count> sorted = [] {
        std::array<const BuiltIn *, Count> entries{};
        for (std::size_t i = 0; i < Count; ++i)
            entries[i] = &BuiltIns[i];
        std::sort(entries.begin(), entries.end(), [](const BuiltIn *a, const BuiltIn *b) {
            return std::string_view(a->Name) < std::string_view(b->Name);
        });
        // Equal names are neighbours after the sort, so comparing adjacent pairs finds every
        // duplicate. Reaching the throw in a constant expression stops the build; it can't happen
        // at run time.
        for (std::size_t i = 1; i < Count; ++i)
            if (std::string_view(entries[i - 1]->Name) == entries[i]->Name)
                throw "a built-in name is listed twice";
        return entries;
    }();
    // Must come before the copy below, which has no bound of its own: an 18-character column name
    // leaves here instead of overrunning the 17-byte buffer.
    if (name.size() > LongestBuiltInName)
        return nullptr;
    char upper[LongestBuiltInName];
    for (std::size_t i = 0; i < name.size(); ++i)
        upper[i] = rtl::UpperCharCp1252(name[i]);
    const std::string_view key(upper, name.size());
    // lower_bound gives the first name not less than the key, which need not be a match, hence the
    // equality test. A column LO lands on LOG and is rejected; a key above every name gives end,
    // which must not be dereferenced.
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), key,
                                        [](const BuiltIn *b, std::string_view k) { return b->Name < k; });
    return found != sorted.end() && (*found)->Name == key ? *found : nullptr;
}

} // namespace

// Accepts the keyword or a comma and steps past it, so CONCAT(x WITH y) and CONCAT(x, y) build the
// same arguments. The operand parsed before it must have stopped exactly at the separator.
void TExpressionParser::SeparatorOrComma(std::string_view Keyword, std::string_view ErrorText) {
    if (CheckTokenSymbol(Keyword) || CheckToken(','))
        NextToken();
    else
        ExpectedExpressionError(ErrorText);
}

// With Found false the result is nullptr and the scan has not moved, so the caller can still try
// the word as something else. With Found true the name is committed to its built-in form, and a
// syntax mismatch is an error rather than a reason to fall back.
TExpToken *TExpressionParser::ParseBuiltInFunction(TParseOptions ParseOptions, bool &Found) {
    const BuiltIn *entry = FToken == tkIdentifier ? FindBuiltIn(TokenText()) : nullptr;
    Found = entry != nullptr;
    if (!Found)
        return nullptr;
    if (entry->Shape == Form::Aggregate && !ParseOptions.Contains(pmAllowAggregates))
        InvalidExpressionError(false);

    // The node is made while the scan is still on the name; NextToken comes only after the table
    // values are in place.
    MarkSaveToken();
    TExpTree node(GetNewExpToken());
    node->FTokenType = etFUNC;
    node->FTokenOperator = entry->Op;
    node->FDataType = entry->Type;
    if (entry->Size > 0)
        node->SetDataSize(entry->Size);
    NextToken();

    // The three helpers differ only in the grammar level they enter: a at 5, e at 1 and p at 8,
    // matching the letters in the Form comments. Each appends its result to the node, so the order
    // of calls in a case below is the argument order.
    const TParseOptions inner = ParseOptions.Without(pmAllowAllFields);
    auto a = [&] { node->AddArgument(ParseExpression5(inner)); };
    auto e = [&] { node->AddArgument(ParseExpression1(inner)); };
    auto p = [&] { node->AddArgument(ParseExpression8(inner)); };
    auto open = [&] { ErrorIfNotSkipToken('('); };
    auto close = [&] { ErrorIfNotSkipToken(')'); };

    switch (entry->Shape) {
    case Form::Aggregate:
        open();
        // The star is taken here, before any operand parser sees it, so COUNT(*) does not depend
        // on pmAllowAllFields. It becomes a field node named "*".
        if (entry->Op == eoCOUNT && CheckToken('*')) {
            MarkSaveToken();
            TExpToken *star = GetNewExpToken();
            node->AddArgument(star);
            star->FTokenType = etFIELD;
            star->FFieldName = "*";
            NextToken();
        } else {
            a();
            // Only LIST may have a second argument; SUM(x, y) stops at the comma when close
            // expects a parenthesis.
            if (entry->Op == eoLIST && SkipToken(','))
                a();
        }
        close();
        break;
    case Form::One:
        open();
        a();
        close();
        break;
    case Form::ForCount:
        open();
        a();
        SeparatorOrComma("FOR", "FOR or ,");
        a();
        close();
        break;
    case Form::Concat:
        open();
        a();
        SeparatorOrComma("WITH", "WITH or ,");
        a();
        close();
        break;
    case Form::Substring:
        open();
        a();
        SeparatorOrComma("FROM", "FROM or ,");
        a();
        // The length is optional and nothing is put in its place, so a node has two arguments
        // without FOR and three with it.
        if (CheckTokenSymbol("FOR") || CheckToken(',')) {
            NextToken();
            a();
        }
        close();
        break;
    case Form::Replace:
        open();
        a();
        SeparatorOrComma("WITH", "WITH or ,");
        a();
        SeparatorOrComma("IN", "IN or ,");
        a();
        close();
        break;
    case Form::InSubject:
        open();
        a();
        SeparatorOrComma("IN", "IN or ,");
        a();
        close();
        break;
    case Form::Cast:
        open();
        e();
        SeparatorOrComma("AS", "AS or ,");
        // The target type is written into the CAST node itself, leaving the source expression as
        // its only argument.
        ParseDataTypeExpression(node.get(), ParseOptions, false);
        close();
        break;
    case Form::Trim:
        // The side word is mandatory in this form, and it overwrites the eoTRIMBOTH taken from the
        // table.
        open();
        if (CheckTokenSymbol("LEADING"))
            node->FTokenOperator = eoTRIMLEADING;
        else if (CheckTokenSymbol("TRAILING"))
            node->FTokenOperator = eoTRIMTRAILING;
        else if (CheckTokenSymbol("BOTH"))
            node->FTokenOperator = eoTRIMBOTH;
        else
            ExpectedExpressionError("LEADING, TRAILING, or BOTH");
        NextToken();
        p();
        SeparatorOrComma("FROM", "FROM or ,");
        a();
        close();
        break;
    // Supplies the blank that TRIM would have in its text, so LTRIM(x) has the same argument
    // layout as TRIM(LEADING ' ' FROM x): the pattern first, then the operand. The literal is set
    // by hand because the scan is already on the operand.
    case Form::ShortTrim: {
        open();
        MarkSaveToken();
        TExpToken *blank = GetNewExpToken();
        node->AddArgument(blank);
        blank->FTokenLiteral = "' '";
        blank->FTokenType = etCONST;
        blank->FDataType = dtString;
        blank->SetStringValue(" ");
        a();
        close();
        break;
    }
    case Form::Extract: {
        open();
        const ExtractPart *part = nullptr;
        for (const auto &x : ExtractParts)
            if (CheckTokenSymbol(x.Name)) {
                part = &x;
                break;
            }
        // The error call must not return, since part is dereferenced right after it.
        if (part == nullptr)
            ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
        node->FTokenOperator = part->Op;
        NextToken();
        SeparatorOrComma("FROM", "FROM or ,");
        a();
        close();
        break;
    }
    case Form::Round:
        open();
        a();
        // Without a precision the node keeps a single argument; no default is added here.
        if (CheckTokenSymbol("TO") || CheckToken(',')) {
            NextToken();
            p();
        }
        close();
        break;
    case Form::TwoByComma:
        open();
        a();
        ErrorIfNotSkipToken(',');
        a();
        close();
        break;
    case Form::OptionalParens:
        // PI and PI() give the same node, while PI(3) fails because the closing parenthesis must
        // follow at once.
        if (SkipToken('('))
            close();
        break;
    case Form::Power:
        open();
        a();
        SeparatorOrComma("TO", "TO or ,");
        a();
        close();
        break;
    case Form::Rand:
        if (SkipToken('(')) {
            if (!CheckToken(')')) {
                // RANGE is only skipped and leaves no mark, so RAND(RANGE 10) and RAND(10) both
                // carry the one argument 10. RAND and RAND() carry none.
                if (CheckTokenSymbol("RANGE"))
                    NextToken();
                a();
            }
            close();
        }
        break;
    // The condition and both branches are parsed with pmAllowExtPredicates added, which the e
    // helper does not do; that is why the calls are spelled out.
    case Form::If: {
        const TParseOptions branch = ParseOptions.With(pmAllowExtPredicates);
        open();
        node->AddArgument(ParseExpression1(branch));
        SeparatorOrComma("THEN", "THEN or ,");
        node->AddArgument(ParseExpression1(branch));
        SeparatorOrComma("ELSE", "ELSE or ,");
        node->AddArgument(ParseExpression1(branch));
        close();
        break;
    }
    case Form::IfNull:
        open();
        e();
        SeparatorOrComma("THEN", "THEN or ,");
        e();
        SeparatorOrComma("ELSE", "ELSE or ,");
        e();
        close();
        break;
    case Form::NullIf:
        open();
        e();
        ErrorIfNotSkipToken(',');
        e();
        close();
        break;
    case Form::Case:
        // Ownership passes to ParseCase, which wraps the node again as its first step. The scan is
        // already past the word CASE.
        return ParseCase(node.release(), ParseOptions);
    case Form::Coalesce:
        open();
        e();
        // One operand is enough; each comma demands another.
        while (SkipToken(','))
            e();
        close();
        break;
    case Form::TextSearch:
        open();
        a();
        SeparatorOrComma("IN", "IN or ,");
        p();
        close();
        break;
    case Form::OnePrimary:
        open();
        p();
        close();
        break;
    case Form::Boolean: {
        node->FTokenType = etCONST;
        // The first letter tells TRUE from FALSE, the only rows of this shape. The value is copied
        // as two bytes, matching the Size of 2 in both rows.
        std::uint16_t value = entry->Name[0] == 'T' ? 1 : 0;
        std::memcpy(node->Value(), &value, 2);
        break;
    }
    case Form::Null:
        node->FTokenType = etCONST;
        node->FIsNull = true;
        break;
    }
    return node.release();
}

// Builds a node with two arguments, a list of conditions and a list of results paired by index.
// The results list ends up one longer, its last entry being the ELSE value: CASE x WHEN 1 THEN 'a'
// WHEN 2 THEN 'b' END gives conditions x = 1 and x = 2, and results 'a', 'b' and NULL.
TExpToken *TExpressionParser::ParseCase(TExpToken *CaseNode, TParseOptions ParseOptions) {
    TExpTree node(CaseNode);
    const TParseOptions inner = ParseOptions.Without(pmAllowAllFields);
    // The option and result lists stand on the CASE word.
    for (TExpOperator op : {eoCASEOPTION, eoCASERESULT}) {
        TExpToken *list = GetNewExpToken();
        node->AddArgument(list);
        // The scan has moved on to the next word; the lists are the CASE's.
        list->FTokenLiteral = node->FTokenLiteral;
        list->FTokenType = etFUNC;
        list->FTokenOperator = op;
    }
    // These indexes follow the order of the loop above. Both pointers are only borrowed; the lists
    // belong to the CASE node.
    TExpToken *options = node->GetArgument(0);
    TExpToken *results = node->GetArgument(1);

    // Anything other than WHEN here starts the operand of the form that compares one value with
    // each WHEN. When it stays empty, each WHEN holds a complete condition.
    TExpTree operand;
    if (!CheckTokenSymbol("WHEN"))
        operand.reset(ParseExpression1(inner));
    // Checks without stepping on, since the loop tests the same token again. It makes at least one
    // WHEN compulsory.
    ErrorIfNotSymbol("WHEN");
    while (CheckTokenSymbol("WHEN")) {
        NextToken();
        if (operand) {
            MarkSaveToken();
            TExpTree equals(GetNewExpToken());
            equals->FTokenLiteral = "=";
            equals->FTokenType = etBINARY;
            equals->FTokenOperator = eoEQ;
            equals->FDataType = dtBoolean;
            // Each comparison needs its own copy of the operand, as one sub-tree can't belong to
            // several parents. The original stays in operand and goes away with it on return.
            equals->FLeftExpToken = CopyExpression(operand.get());
            equals->FRightExpToken = ParseExpression1(inner);
            options->AddArgument(equals.release());
        } else {
            options->AddArgument(ParseExpression1(inner));
        }
        ErrorIfNotSymbol("THEN");
        NextToken();
        results->AddArgument(ParseExpression1(inner));
    }
    if (CheckTokenSymbol("ELSE")) {
        NextToken();
        results->AddArgument(ParseExpression1(inner));
    } else {
        // A missing ELSE is written out as a NULL constant, so the extra last result is there in
        // either case.
        MarkSaveToken();
        TExpToken *null = GetNewExpToken();
        results->AddArgument(null);
        null->FTokenLiteral = "NULL";
        null->FTokenType = etCONST;
        null->FIsNull = true;
    }
    ErrorIfNotSymbol("END");
    NextToken();
    return node.release();
}

// Called with the scan on the function name. The declared parameter count decides how many
// arguments are read: with two, F(x) fails at the missing comma and F(x, y, z) at the closing
// parenthesis. The parentheses are required even when there are no parameters.
TExpToken *TExpressionParser::ParseCustomFunction(const TFunctionDefinition &Definition, TParseOptions ParseOptions) {
    MarkSaveToken();
    TExpTree node(GetNewExpToken());
    node->FTokenType = etFUNC;
    node->FTokenOperator = eoCUSTOMFUNC;
    node->FDataType = Definition.ResultType;
    node->FSubType = Definition.ResultSubType;
    node->SetDataSize(FixedDataSize(static_cast<TDataType>(Definition.ResultType)));
    NextToken();
    ErrorIfNotSkipToken('(');
    const TParseOptions inner = ParseOptions.Without(pmAllowAllFields);
    // Caps the count at MaxParams, so a larger ParamCount in the definition does not make the loop
    // ask for more arguments than that.
    int count = Definition.ParamCount > TFunctionDefinition::MaxParams
                    ? static_cast<int>(TFunctionDefinition::MaxParams)
                    : Definition.ParamCount;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ErrorIfNotSkipToken(',');
        node->AddArgument(ParseExpression1(inner));
    }
    ErrorIfNotSkipToken(')');
    return node.release();
}

} // namespace engine
