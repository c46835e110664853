// The expression parser: a scanner over 8-bit Windows-1252 text and eight
// precedence levels, OR (1) down to primaries (8). One parser belongs to each
// SQL statement and one is used for each filter. Trees come out partly typed;
// the verifier completes them. Every error is an engine error whose message
// names the line and column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/expressions/expression_token.h"
#include "engine/expressions/query_link.h"

namespace engine {

// Kinds of the current token; any other value is the code of a one-character
// symbol such as '(' or '='.
enum : int {
    tkEnd = 0,
    tkIdentifier = 1,
    tkBracketName = 2,
    tkString = 3,
    tkQuotedName = 4,
    tkCharConstant = 5,
    tkInteger = 6,
    tkFloat = 7,
};

class TExpressionParser {
public:
    // Parentheses, function arguments and CASE arms may nest this deep; texts
    // arrive from remote clients, and each level costs stack.
    static constexpr int MaxNestingDepth = 256;
    // The AND and OR operators one text may join: every step after the
    // parse costs time and memory with each term.
    static constexpr int MaxLogicalTerms = 32768;

    // DataFileExtension: the engine's data-file extension, which a table
    // qualifier may carry.
    explicit TExpressionParser(TExpParserOwner *Owner = nullptr, std::string_view DataFileExtension = ".dat");
    virtual ~TExpressionParser() = default;
    TExpressionParser(const TExpressionParser &) = delete;
    TExpressionParser &operator=(const TExpressionParser &) = delete;

    // Takes a copy of the text (up to its first zero byte); the first token
    // is loaded by the first NextToken.
    void SetExpression(std::string_view ExpressionBuffer, std::int32_t LineOffset = 1, std::int32_t ColumnOffset = 1);
    void ClearExpression();

    int NextToken();
    int Token() const { return FToken; }
    std::string TokenLiteralString() const;
    std::string SaveTokenLiteralString() const;
    std::string TokenAsString() const;
    bool TokenIsSymbol() const { return FToken == tkIdentifier || FToken == tkBracketName || FToken == tkQuotedName; }
    bool TokenIsString() const { return FToken == tkString; }
    bool CheckTokenSymbol(std::string_view Value) const;
    bool CheckTokenString(std::string_view Value) const;
    bool CheckToken(int Value) const { return FToken == Value; }
    bool SkipToken(int Value);
    void ErrorIfNotToken(int Value);
    void ErrorIfNotSkipToken(int Value);
    void ErrorIfNotSymbol(std::string_view Value);

    void MarkStatement() { FStatementPtr = FTokenPtr; }
    void MarkExpression() { FExpressionPtr = FTokenPtr; }
    void MarkSaveToken();
    std::string StatementAsString() const;
    std::string ExpressionAsString() const;

    TExpToken *GetNewExpToken() const;

    TExpToken *ParseExpression1(TParseOptions ParseOptions);
    TExpToken *ParseExpression2(TParseOptions ParseOptions);
    TExpToken *ParseExpression3(TParseOptions ParseOptions);
    // Operands of the next level joined by Word (AND, OR), built balanced.
    TExpToken *ParseLogicalChain(std::string_view Word, TExpOperator Operator, TParseOptions ParseOptions,
                                 TExpToken *(TExpressionParser::*Operand)(TParseOptions));
    TExpToken *ParseExpression4(TParseOptions ParseOptions);
    TExpToken *ParseExpression5(TParseOptions ParseOptions);
    TExpToken *ParseExpression6(TParseOptions ParseOptions);
    TExpToken *ParseExpression7(TParseOptions ParseOptions);
    TExpToken *ParseExpression8(TParseOptions ParseOptions);
    bool ParseDataTypeExpression(TExpToken *FieldToken, TParseOptions ParseOptions, bool IgnoreMissing);

    void CheckNotStar(const TExpToken *Node);
    [[noreturn]] void ExpectedTokenError(int ExpectedToken);
    [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved = false);
    [[noreturn]] void InvalidExpressionError(bool Saved = false);
    // A parse error at the current token that says Message in the parser's context.
    [[noreturn]] void ErrorAtToken(const std::string &Message);

    const std::string &Expression() const { return FText; }
    std::int32_t CurLine() const { return FCurLine; }
    std::int32_t CurColumn() const;
    std::int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
    std::int32_t CurSaveTokenColumn() const;

    // Where the current token starts, and the text from such a place to the
    // end of the last token read: the statement parsers keep their own marks,
    // since statements nest.
    std::size_t TokenStart() const { return FTokenPtr; }
    std::string TextFrom(std::size_t Start) const;

    // One level of nesting, held while a nested part is parsed: primaries,
    // sub-selects and the queries a statement parser nests of its own all
    // count against MaxNestingDepth.
    class DepthGuard {
    public:
        explicit DepthGuard(TExpressionParser &Parser);
        ~DepthGuard() { --P.FDepth; }
        DepthGuard(const DepthGuard &) = delete;
        DepthGuard &operator=(const DepthGuard &) = delete;

    private:
        TExpressionParser &P;
    };

    TExpParserOwner *Owner() const { return FOwner; }
    std::uint16_t FErrorCode;
    std::string FErrorDBName;
    std::string FErrorTableName;
    std::string FErrorContext;
    TExpQuery *FObjectContext = nullptr;

    // Finds a custom function by name (case-insensitive); unset means the
    // functions registered with the engine (FindCustomFunction).
    std::function<const TFunctionDefinition *(std::string_view)> FunctionLookup;
    // The data-file extension dropped from table qualifiers.
    std::string DataFileExtension;

private:
    [[noreturn]] void RaiseParseError(const std::string &Message, std::int32_t Line, std::int32_t Column);
    unsigned char At(std::size_t Pos) const { return static_cast<unsigned char>(FExpression[Pos]); }
    // The current token's characters as written, quotes included.
    std::string_view TokenText() const;
    void NewLine(std::size_t NextLineStart);
    void SkipBlanks();
    std::string Describe(bool Saved) const;

    TExpToken *ParsePrimaryIdentifier(TParseOptions Options);
    TExpToken *ParseColumn(TParseOptions Options);
    TExpToken *ParseBuiltInFunction(TParseOptions Options, bool &Found);
    TExpToken *ParseCustomFunction(const TFunctionDefinition &Definition, TParseOptions Options);
    TExpToken *ParseCase(TExpToken *CaseNode, TParseOptions Options);
    void ParseSubSelect(TExpToken *Node, TParseOptions Options);
    TExpToken *ParseNumber();
    void SeparatorOrComma(std::string_view Keyword, std::string_view ErrorText);

    TExpParserOwner *FOwner;
    std::string FText;       // the text as given, without the terminator
    std::string FExpression; // the text followed by one zero byte
    std::size_t FPtr = 0;
    std::size_t FTokenPtr = 0;
    std::size_t FSaveTokenPtr = 0;
    std::size_t FStringPtr = 0;
    std::size_t FStatementPtr = 0;
    std::size_t FExpressionPtr = 0;
    std::size_t FLastPtr = 0;
    std::size_t FLinePtr = 0;
    std::size_t FSaveLinePtr = 0;
    int FToken = tkEnd;
    std::int32_t FCurLine = 0;
    std::int32_t FCurSaveTokenLine = 0;
    std::int32_t FColumnOffset = 0;
    std::int32_t FSaveColumnOffset = 0;
    int FDepth = 0;
    // AND and OR operators read since the text was set.
    int FLogicalTerms = 0;
};

} // namespace engine
