// What TEXTSEARCH, TEXTOCCURS and LASTAUTOINC need of the table cursor,
// which sits above the expressions: the cursor layer implements it.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TExpCursor {
public:
    virtual ~TExpCursor() = default;

    // Whether the field's value holds the search words under the table's
    // full-text rules. FieldLength and SearchLength count characters.
    // Errors propagate to the caller of the evaluation.
    virtual bool TextSearch(std::uint16_t FieldNum, const std::string &FieldName, std::int32_t FieldLength,
                            const char *FieldValue, std::int32_t SearchLength, const char *SearchWords) = 0;
    // How many times the search words occur in the field's value.
    virtual std::int32_t TextOccurs(std::uint16_t FieldNum, const std::string &FieldName, std::int32_t FieldLength,
                                    const char *FieldValue, std::int32_t SearchLength, const char *SearchWords) = 0;
    // The last auto-increment value the cursor's table handed out.
    virtual std::int32_t GetLastAutoIncID() = 0;
};

} // namespace engine
