// Small text helpers for XML content in UTF-8: character entities in both
// directions and folding of accented letters.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// With `ParaEntidades` true, writes the five XML special characters as
// entities ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;"). With it false, turns
// the five named entities, the named entities of the Latin-1 letters ("&ccedil;")
// and numeric references ("&#231;", "&#xE7;") into UTF-8 characters, in one
// left-to-right pass: the output of one reference is never read again, so
// "&amp;lt;" becomes "&lt;". A reference that is unknown, unterminated or names
// no valid character stays as it is.
std::string ConverterEntidadesXML(std::string_view Texto, bool ParaEntidades);

// The entity that writes `c` among the five XML special characters, or null
// for any other character. Inline: writers ask it for every character.
inline const char *EntidadeXML(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

// Decodes only the five named XML entities and numeric references, with the
// same one-pass rule; the named Latin-1 letters are no XML entities.
std::string DecodificarEntidadesXML(std::string_view Texto);

// Decodes only the named entities of the Latin-1 letters ("&ccedil;"), which
// some issuers write although XML does not define them, and leaves every XML
// entity and reference for an XML reader: "&amp;ccedil;" stays as it is.
std::string DecodificarEntidadesDeLetras(std::string_view Texto);

// Folds the accented Latin-1 letters of a UTF-8 text to plain ASCII letters
// ("ç" to "c", "ª" to "a"). Every other character outside LF, CR and the
// printable ASCII range becomes one blank (controls, the backspace included,
// are not allowed in XML 1.0); a malformed byte becomes one blank too.
std::string RemoverAcentosASCII(std::string_view Texto);

// The text with every "<" ... ">" taken out, as a plain-text companion of
// an HTML body. A "<" that is never closed stays, with what follows it.
std::string RemoverTags(std::string_view Texto);

// Whether XML 1.0 allows a character in a document.
bool IsXmlChar(char32_t c);

} // namespace rtl
