// The scanner half of the expression parser: tokens, positions, marks and
// the error messages.
#include <algorithm>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/expression_parser.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Cuts the expression text into tokens on demand and keeps the positions that nodes and error
// messages are built from. All positions are indexes into FExpression, which ends in a zero byte
// that stops the scanning loops. NextToken skips blanks and comments, then leaves the current
// token between FTokenPtr and FPtr. MarkSaveToken remembers a token's start, so later calls can
// quote everything from there to the end of the current token. SetExpression has to come first,
// followed by NextToken to load the first token.
bool IsIdentifierStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Digits and the characters !, $ and @ may continue an identifier but not begin one. The parameter
// is unsigned so that bytes from 128 up compare as positive values.
bool IsIdentifierChar(unsigned char c) {
    return IsIdentifierStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}

} // namespace

TExpressionParser::TExpressionParser(TExpParserOwner *Owner, std::string_view DataFileExtension)
    : FErrorCode(DUVUZO_SQLPARSE), DataFileExtension(DataFileExtension), FOwner(Owner) {
    ClearExpression();
}

void TExpressionParser::ClearExpression() {
    FText.clear();
    // Even an empty expression holds the closing zero byte, so NextToken on a cleared parser
    // simply returns tkEnd.
    FExpression.assign(1, '\0');
    FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = 0;
    FLinePtr = FSaveLinePtr = 0;
    FToken = tkEnd;
    FCurLine = 0;
    FDepth = 0;
}

// Loads the text without scanning it: the current token stays tkEnd until NextToken is called. The
// offsets let positions be reported relative to a larger text that contains this one.
void TExpressionParser::SetExpression(std::string_view ExpressionBuffer, std::int32_t LineOffset,
                                      std::int32_t ColumnOffset) {
    ClearExpression();
    // The text ends at its first zero byte, as a terminated buffer would.
    FText = std::string(ExpressionBuffer.substr(0, ExpressionBuffer.find('\0')));
    FExpression = FText;
    FExpression.push_back('\0');
    // Set after ClearExpression, which resets the current line to zero.
    FCurLine = FCurSaveTokenLine = LineOffset;
    FColumnOffset = FSaveColumnOffset = ColumnOffset;
    FLogicalTerms = 0;
}

// On the first line the caller's offset is added; after a line break the offset is 1. A token at
// index 3 with ColumnOffset 5 is in column 8, and the first character of the next line is in
// column 1.
std::int32_t TExpressionParser::CurColumn() const {
    return static_cast<std::int32_t>(FTokenPtr - FLinePtr) + FColumnOffset;
}

std::int32_t TExpressionParser::CurSaveTokenColumn() const {
    return static_cast<std::int32_t>(FSaveTokenPtr - FSaveLinePtr) + FSaveColumnOffset;
}

// Expects the index of the first character after the break, so callers move FPtr past it
// beforehand.
void TExpressionParser::NewLine(std::size_t NextLineStart) {
    ++FCurLine;
    FLinePtr = NextLineStart;
    FColumnOffset = 1;
}

void TExpressionParser::SkipBlanks() {
    for (;;) {
        unsigned char c = At(FPtr);
        if (c >= 1 && c <= 32) {
            // A carriage return followed by a line feed counts as one line break.
            if (c == '\r' && At(FPtr + 1) == '\n')
                ++FPtr;
            ++FPtr;
            if (c == '\r' || c == '\n')
                NewLine(FPtr);
            continue;
        }
        if (c == '-' && At(FPtr + 1) == '-') {
            FPtr += 2;
            // Stops in front of the line break, so the blank branch consumes it and counts the
            // line.
            while (At(FPtr) != 0 && At(FPtr) != '\r' && At(FPtr) != '\n')
                ++FPtr;
            continue;
        }
        if (c == '/' && At(FPtr + 1) == '*') {
            std::size_t start = FPtr;
            std::int32_t line = FCurLine, columnOffset = FColumnOffset;
            std::size_t lineStart = FLinePtr;
            FPtr += 2;
            for (;;) {
                unsigned char d = At(FPtr);
                if (d == 0) {
                    // Report the unclosed comment where it starts.
                    FTokenPtr = start;
                    // NewLine may have moved the line data while the comment was scanned, so the
                    // values from its start are put back before the error reads them.
                    FCurLine = line;
                    FLinePtr = lineStart;
                    FColumnOffset = columnOffset;
                    ExpectedTokenError('/');
                }
                if (d == '*' && At(FPtr + 1) == '/') {
                    FPtr += 2;
                    break;
                }
                if (d == '\r' && At(FPtr + 1) == '\n')
                    ++FPtr;
                ++FPtr;
                if (d == '\r' || d == '\n')
                    NewLine(FPtr);
            }
            continue;
        }
        return;
    }
}

int TExpressionParser::NextToken() {
    // Remembers where the previous token ended, before blanks and comments are skipped.
    // StatementAsString, TextFrom and ExpressionAsString cut there, which leaves out the token
    // read ahead.
    FLastPtr = FPtr;
    SkipBlanks();
    FTokenPtr = FPtr;
    unsigned char c = At(FPtr);
    if (c == 0) {
        FToken = tkEnd;
        return FToken;
    }
    if (IsIdentifierStart(c)) {
        ++FPtr;
        while (IsIdentifierChar(At(FPtr)))
            ++FPtr;
        FToken = tkIdentifier;
    } else if (c == '#') {
        ++FPtr;
        while (IsDigit(At(FPtr)))
            ++FPtr;
        FToken = tkCharConstant;
    } else if (c == '\'' || c == '"') {
        ++FPtr;
        for (;;) {
            unsigned char d = At(FPtr);
            if (d == 0 || d == '\r' || d == '\n') {
                // The reported text stops one character short of the line end.
                FPtr = std::max(FTokenPtr + 1, FPtr - 1);
                ExpectedTokenError(c);
            }
            ++FPtr;
            // A doubled delimiter stands for one character and does not end the token. In 'it''s'
            // the second quote is followed by another, so both are skipped and scanning goes on to
            // the last one.
            if (d == c) {
                if (At(FPtr) != c)
                    break;
                ++FPtr;
            }
        }
        FStringPtr = FPtr;
        FToken = c == '\'' ? tkString : tkQuotedName;
    } else if (c == '[') {
        ++FPtr;
        for (;;) {
            unsigned char d = At(FPtr);
            if (d == 0 || d == '\r' || d == '\n')
                ExpectedTokenError(']');
            ++FPtr;
            if (d == ']')
                break;
        }
        FStringPtr = FPtr;
        FToken = tkBracketName;
    } else if (IsDigit(c) || (c == '.' && IsDigit(At(FPtr + 1)))) {
        bool fraction = c == '.';
        FToken = fraction ? tkFloat : tkInteger;
        ++FPtr;
        for (;;) {
            unsigned char d = At(FPtr);
            if (IsDigit(d)) {
                ++FPtr;
            } else if (d == '.' && !fraction) {
                FToken = tkFloat;
                ++FPtr;
            } else if (d == 'E' || d == 'e') {
                FToken = tkFloat;
                ++FPtr;
                if (At(FPtr) == '+' || At(FPtr) == '-')
                    ++FPtr;
            } else {
                break;
            }
        }
    } else {
        // Any other character is its own token kind, which is why the grammar can compare the
        // token with '=' or '('.
        ++FPtr;
        FToken = c;
    }
    return FToken;
}

std::string TExpressionParser::TokenLiteralString() const {
    return FExpression.substr(FTokenPtr, FPtr - FTokenPtr);
}

// Covers everything from the mark to the end of the current token, including the blanks and tokens
// between them.
std::string TExpressionParser::SaveTokenLiteralString() const {
    return FExpression.substr(FSaveTokenPtr, FPtr - FSaveTokenPtr);
}

std::string TExpressionParser::TokenAsString() const {
    std::string_view text(FExpression.data() + FTokenPtr, FPtr - FTokenPtr);
    bool delimited = FToken == tkBracketName || FToken == tkString || FToken == tkQuotedName;
    if (delimited && text.size() >= 2)
        text = text.substr(1, text.size() - 2);
    std::string value;
    value.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // Doubled single quotes are reduced to one in every kind of token, doubled double quotes
        // in every kind but tkString. So 'it''s' gives it's, while 'a""b' keeps both.
        bool quote = ch == '\'' || (ch == '"' && FToken != tkString);
        value.push_back(ch);
        if (quote && i + 1 < text.size() && text[i + 1] == ch)
            ++i;
    }
    return value;
}

std::string_view TExpressionParser::TokenText() const {
    return std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr);
}

// Only unquoted identifiers can match, so a column written as [AND] is not taken for the operator.
bool TExpressionParser::CheckTokenSymbol(std::string_view Value) const {
    // An identifier holds no quotes, so its text is its value as it stands.
    // Every level of the grammar asks for its keywords here: the length
    // settles most of them before any case is folded.
    return FToken == tkIdentifier && FPtr - FTokenPtr == Value.size() && rtl::SameTextCp1252(TokenText(), Value);
}

bool TExpressionParser::CheckTokenString(std::string_view Value) const {
    return FToken == tkString && rtl::SameTextCp1252(TokenAsString(), Value);
}

bool TExpressionParser::SkipToken(int Value) {
    if (!CheckToken(Value))
        return false;
    NextToken();
    return true;
}

void TExpressionParser::ErrorIfNotToken(int Value) {
    if (!CheckToken(Value))
        ExpectedTokenError(Value);
}

// The check comes before the advance, so on failure the wrong token is still current and the error
// can quote it.
void TExpressionParser::ErrorIfNotSkipToken(int Value) {
    ErrorIfNotToken(Value);
    NextToken();
}

void TExpressionParser::ErrorIfNotSymbol(std::string_view Value) {
    if (!CheckTokenSymbol(Value))
        ExpectedExpressionError(Value, false);
}

// There is one mark, and parsing an operand overwrites it. The line start and column offset are
// saved with it because CurSaveTokenColumn must still work after the scanner has moved to another
// line.
void TExpressionParser::MarkSaveToken() {
    FSaveTokenPtr = FTokenPtr;
    FCurSaveTokenLine = FCurLine;
    FSaveLinePtr = FLinePtr;
    FSaveColumnOffset = FColumnOffset;
}

// The comparison guards an unsigned subtraction that would wrap if no token had been completed
// after the start.
std::string TExpressionParser::StatementAsString() const {
    return FExpression.substr(FStatementPtr, FLastPtr > FStatementPtr ? FLastPtr - FStatementPtr : 0);
}

std::string TExpressionParser::TextFrom(std::size_t Start) const {
    return Start < FLastPtr ? FExpression.substr(Start, FLastPtr - Start) : std::string();
}

std::string TExpressionParser::ExpressionAsString() const {
    std::string text = FExpression.substr(FExpressionPtr, FLastPtr > FExpressionPtr ? FLastPtr - FExpressionPtr : 0);
    std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n'; });
    return text;
}

// The caller owns the returned node. Its text runs from the mark to the end of the current token,
// so calling this after a further NextToken would pull that token into the literal.
TExpToken *TExpressionParser::GetNewExpToken() const {
    auto *node = new TExpToken;
    node->FTokenLiteral = SaveTokenLiteralString();
    node->FLine = CurSaveTokenLine();
    node->FColumn = CurSaveTokenColumn();
    node->FSourceObject = FObjectContext;
    return node;
}

// Matches both * and t.*, since ParseColumn also stores the star as the field name.
void TExpressionParser::CheckNotStar(const TExpToken *Node) {
    if (Node != nullptr && Node->FTokenType == etFIELD && Node->FFieldName == "*")
        InvalidExpressionError(true);
}

void TExpressionParser::RaiseParseError(const std::string &Message, std::int32_t Line, std::int32_t Column) {
    RaiseExpressionError(FErrorCode, FErrorDBName, FErrorTableName, Message, Line, Column);
}

// At the end of the text there is no token to quote, so (a reports a missing parenthesis, while (a
// b reports that b was found instead.
void TExpressionParser::ExpectedTokenError(int ExpectedToken) {
    std::string expected(1, static_cast<char>(ExpectedToken));
    unsigned char first = At(FTokenPtr);
    if (first == 0 || first == '\r' || first == '\n')
        RaiseParseError("Missing " + expected + " in " + FErrorContext, CurLine(), CurColumn());
    RaiseParseError("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + FErrorContext,
                    CurLine(), CurColumn());
}

// Saved selects both the position and the quoted text: the marked start when true, the current
// token alone when false.
void TExpressionParser::ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved) {
    std::int32_t line = Saved ? CurSaveTokenLine() : CurLine();
    std::int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
    if (FToken == tkEnd)
        RaiseParseError("Missing " + std::string(ExpectedExpression) + " in " + FErrorContext, line, column);
    RaiseParseError("Expected " + std::string(ExpectedExpression) + " but instead found " + Describe(Saved) + " in " +
                        FErrorContext,
                    line, column);
}

void TExpressionParser::ErrorAtToken(const std::string &Message) {
    RaiseParseError(Message + " in " + FErrorContext, CurLine(), CurColumn());
}

void TExpressionParser::InvalidExpressionError(bool Saved) {
    std::int32_t line = Saved ? CurSaveTokenLine() : CurLine();
    std::int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
    RaiseParseError("Invalid expression " + Describe(Saved) + " found " + " in " + FErrorContext, line, column);
}

std::string TExpressionParser::Describe(bool Saved) const {
    return Saved ? SaveTokenLiteralString() : TokenLiteralString();
}

} // namespace engine
