/*
 * Splits import text into tokens, one per call: quoted strings, unquoted runs, the field
 * delimiter, line ends and the end of the text. SetExpression must come first; after that each
 * NextToken leaves the token's bounds and kind in shared state, which the checks, the conversions
 * to text and the error methods all read. Errors end in Raise, which adds the current line and
 * column. The lines are counted only when the caller reports them through IncLine.
 */
#include "engine/cursors/import_parser.h"

#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

// Every doubled Quote of Text made one.
std::string Undouble(std::string_view Text, char Quote) {
    // Pairs are taken from the left, so four quotes become two, and three become two as well: one
    // from the pair and the odd one left over.
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        out.push_back(Text[i]);
        if (Text[i] == Quote && i + 1 < Text.size() && Text[i + 1] == Quote)
            ++i;
    }
    return out;
}

} // namespace

void TImportParser::SetExpression(std::string_view Text) {
    FExpression = Text;
    FPtr = FTokenPtr = FStringPtr = FLinePtr = 0;
    FToken = ImportEndOfText;
    FCurLine = 1;
}

// NextToken does not call this. The caller does so once per line, after the whole line end has
// been taken, as FPtr becomes the start of the new line; CR and LF arrive as two tokens.
void TImportParser::IncLine() {
    ++FCurLine;
    FLinePtr = FPtr;
}

void TImportParser::SkipBlanks() {
    while (FPtr < FExpression.size() && FExpression[FPtr] == ' ')
        ++FPtr;
}

int TImportParser::NextToken() {
    SkipBlanks();
    FTokenPtr = FPtr;
    if (FPtr >= FExpression.size())
        return FToken = ImportEndOfText;
    const char c = FExpression[FPtr];
    if (c == '\'' || c == '"') {
        FToken = c == '\'' ? ImportSingleQuoted : ImportDoubleQuoted;
        size_t p = FPtr + 1;
        for (;;) {
            if (p >= FExpression.size() || FExpression[p] == '\r' || FExpression[p] == '\n') {
                // The token is then what ended the text's line: the quote
                // is missing there.
                FToken = p >= FExpression.size() ? ImportEndOfText : static_cast<unsigned char>(FExpression[p]);
                // This call must not return: the loop would go on to read past the end of the text
                // or into the next line.
                ExpectedTokenError(c);
            }
            if (FExpression[p] == c) {
                if (p + 1 < FExpression.size() && FExpression[p + 1] == c) {
                    p += 2;
                    continue;
                }
                break;
            }
            ++p;
        }
        // Both now stand just past the closing quote. For 'it''s' the token starts at 0, the pair
        // at 3 and 4 is skipped, the quote at 6 closes it and both become 7; TokenAsString then
        // takes 7 - 0 - 2 = 5 characters from 1 and gives it's.
        FPtr = FStringPtr = p + 1;
        return FToken;
    }
    if (c == '\n' || c == '\r' || c == FFieldDelimiter) {
        ++FPtr;
        return FToken = static_cast<unsigned char>(c);
    }
    // Blanks inside or at the end stay in the token, and a quote that is not its first character
    // is ordinary text.
    while (FPtr < FExpression.size() && FExpression[FPtr] != '\n' && FExpression[FPtr] != '\r' &&
           FExpression[FPtr] != FFieldDelimiter)
        ++FPtr;
    return FToken = ImportUnquoted;
}

std::string TImportParser::TokenLiteralString() const {
    return std::string(FExpression.substr(FTokenPtr, FPtr - FTokenPtr));
}

std::string TImportParser::TokenAsString() const {
    if (FToken == ImportSingleQuoted || FToken == ImportDoubleQuoted) {
        const std::string_view inner = FExpression.substr(FTokenPtr + 1, FStringPtr - FTokenPtr - 2);
        return Undouble(inner, FToken == ImportSingleQuoted ? '\'' : '"');
    }
    return Undouble(Undouble(TokenLiteralString(), '\''), '"');
}

// Matches unquoted text only, so a quoted word is never taken for a keyword; CheckTokenString is
// the counterpart for quoted ones. Both ignore ASCII case.
bool TImportParser::CheckTokenSymbol(std::string_view Value) const {
    return FToken == ImportUnquoted && rtl::UpperAscii(TokenAsString()) == rtl::UpperAscii(Value);
}

bool TImportParser::CheckTokenString(std::string_view Value) const {
    return (FToken == ImportSingleQuoted || FToken == ImportDoubleQuoted) &&
           rtl::UpperAscii(TokenAsString()) == rtl::UpperAscii(Value);
}

bool TImportParser::AtLineEndOrText() const {
    return FToken == ImportEndOfText || FToken == ImportCR || FToken == ImportLF;
}

void TImportParser::ExpectedTokenError(char C) const {
    if (AtLineEndOrText())
        Raise(std::string("Missing ") + C + " in " + FErrorContext);
    Raise(std::string("Expected ") + C + " but instead found " + TokenLiteralString() + " in " + FErrorContext);
}

void TImportParser::ExpectedExpressionError(std::string_view Text) const {
    if (FToken == ImportEndOfText)
        Raise("Missing " + std::string(Text) + " in " + FErrorContext);
    Raise("Expected " + std::string(Text) + " but instead found " + TokenLiteralString() + " in " + FErrorContext);
}

void TImportParser::InvalidExpressionError() const {
    Raise("Invalid expression " + TokenLiteralString() + " found " + " in " + FErrorContext);
}

void TImportParser::InvalidError(std::string_view Message) const {
    Raise(std::string(Message) + " in " + FErrorContext);
}

void TImportParser::Raise(const std::string &Message) const {
    RaiseEngineError(FErrorCode, {.DatabaseName = FErrorDBName,
                                  .TableName = FErrorTableName,
                                  .Message = Message,
                                  .Line = static_cast<uint32_t>(FCurLine),
                                  .Column = static_cast<uint32_t>(CurColumn())});
}

} // namespace engine
