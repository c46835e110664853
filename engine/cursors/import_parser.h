// The scanner that splits the lines of a delimited text file into values:
// a value in single or double quotes (a doubled quote of that kind inside
// stands for one), or unquoted up to the next delimiter, CR, LF or the end
// of the text (leading blanks skipped). Its errors name the line and the
// column of the token they are about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TDataCursor;

// Token kinds; any other value is the delimiter character itself.
inline constexpr int ImportEndOfText = 0;
inline constexpr int ImportUnquoted = 1;
inline constexpr int ImportSingleQuoted = 3;
inline constexpr int ImportDoubleQuoted = 4;
inline constexpr int ImportLF = 10;
inline constexpr int ImportCR = 13;

class TImportParser {
public:
    explicit TImportParser(TDataCursor *Owner) : FOwner(Owner) {}

    char FieldDelimiter() const { return FFieldDelimiter; }
    void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }
    // What errors raise and name.
    void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
    void SetErrorDBName(std::string Value) { FErrorDBName = std::move(Value); }
    void SetErrorTableName(std::string Value) { FErrorTableName = std::move(Value); }
    void SetErrorContext(std::string Value) { FErrorContext = std::move(Value); }

    // Scanning starts at the beginning of Text, on line 1.
    void SetExpression(std::string_view Text);
    // The line count, which a text scanned in pieces carries on.
    int32_t CurLine() const { return FCurLine; }
    void SetCurLine(int32_t Value) { FCurLine = Value; }
    // The token's column on its line, from 1.
    int32_t CurColumn() const { return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1; }
    size_t TokenPtr() const { return FTokenPtr; }
    size_t Ptr() const { return FPtr; }
    std::string_view Expression() const { return FExpression; }
    int Token() const { return FToken; }

    // A new line starts at the scan position.
    void IncLine();
    void SkipBlanks();
    int NextToken();
    // The token as it stands in the text, quotes included.
    std::string TokenLiteralString() const;
    // Its value: a quoted one without its quotes and with its doubled quotes
    // undone; an unquoted one with doubled quotes of both kinds undone.
    std::string TokenAsString() const;
    bool CheckToken(int Value) const { return FToken == Value; }
    // An unquoted (quoted) token whose value is Value, ignoring ASCII case.
    bool CheckTokenSymbol(std::string_view Value) const;
    bool CheckTokenString(std::string_view Value) const;

    [[noreturn]] void ExpectedTokenError(char C) const;
    [[noreturn]] void ExpectedExpressionError(std::string_view Text) const;
    [[noreturn]] void InvalidExpressionError() const;
    [[noreturn]] void InvalidError(std::string_view Message) const;

private:
    [[noreturn]] void Raise(const std::string &Message) const;
    bool AtLineEndOrText() const;

    [[maybe_unused]] TDataCursor *FOwner;
    char FFieldDelimiter = ',';
    uint16_t FErrorCode = 0;
    std::string FErrorDBName;
    std::string FErrorTableName;
    std::string FErrorContext;
    std::string_view FExpression;
    size_t FPtr = 0;
    size_t FTokenPtr = 0;
    int FToken = ImportEndOfText;
    // Just past the closing quote of a quoted token.
    size_t FStringPtr = 0;
    int32_t FCurLine = 1;
    size_t FLinePtr = 0;
};

} // namespace engine
