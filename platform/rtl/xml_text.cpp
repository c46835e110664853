/*
 * Converts XML text between characters and references, folds accented letters and strips tags. The
 * decoders share a single pass, Decode, whose Entities mode decides which references count: it
 * hands the text between "&" and ";" to the numeric and then the named reader and writes the
 * character found as UTF-8. What neither reader accepts is copied unchanged, so decoding reports
 * no failure.
 */
#include "platform/rtl/xml_text.h"

#include "platform/rtl/encoding.h"

#include <cstring>

namespace rtl {
namespace {

// Plain letter of each code point U+00C0 to U+00FF; a blank marks the two
// signs (multiplication, division) that are not letters.
constexpr char FoldC0[] = "AAAAAAACEEEEIIIIDNOOOOO OUUUUYTsaaaaaaaceeeeiiiidnooooo ouuuuyty";
// 64 letters and the closing null. A character lost or added in the table would shift the letters
// after it, so the build stops instead.
static_assert(sizeof(FoldC0) == 65);

// Entity names of U+00C0 to U+00FF; empty where the character is no letter.
constexpr const char *Latin1Names[64] = {
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",
    "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "",       "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave",
    "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",
    "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",
    "",       "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Reads "#123" or "#x7B" (the text between "&" and ";"); false when it is no
// valid reference to an XML character.
bool ReadNumericReference(std::string_view name, char32_t &code) {
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    // "#x" is long enough for the first test but has no digits, so it is turned down here.
    if (digits.empty())
        return false;
    uint32_t value = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        // Testing after each digit keeps the value small enough that the next multiplication by 16
        // cannot overflow 32 bits, however many digits follow. Leading zeros do no harm.
        if (value > 0x10FFFF)
            return false;
    }
    code = value;
    // Surrogates and most control characters, such as "#0", are refused here. The code is already
    // stored by then, so it counts only when the result is true.
    return IsXmlChar(code);
}

bool IsReferenceChar(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '#';
}

// Which references a decoding turns into characters.
enum class Entities { Xml, XmlAndLetters, LettersOnly };

bool ReadNamedEntity(std::string_view name, Entities which, char32_t &code) {
    static constexpr struct {
        const char *name;
        char32_t code;
    } Xml[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    // Letters-only decoding passes over these five, so that "&amp;" and "&lt;" survive for the XML
    // reader that comes later.
    if (which != Entities::LettersOnly) {
        for (const auto &e : Xml) {
            if (name == e.name)
                return code = e.code, true;
        }
    }
    if (which == Entities::Xml)
        return false;
    // The position gives the code point: "ccedil" is entry 39, and 0xC0 + 39 is 0xE7. The test for
    // an empty entry keeps "&;", whose name is empty, from matching one of the two signs.
    for (int i = 0; i < 64; ++i) {
        if (Latin1Names[i][0] != '\0' && name == Latin1Names[i])
            return code = 0xC0 + i, true;
    }
    return false;
}

std::string Decode(std::string_view text, Entities which) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos)
            break;
        out.append(text.substr(i, amp - i));
        // A reference is "&", a run of letters, digits and "#", and ";"; any
        // other character ends it unterminated. Numeric references may carry
        // leading zeros, so their length has no bound of its own.
        size_t end = amp + 1;
        while (end < text.size() && IsReferenceChar(text[end]))
            ++end;
        char32_t code = 0;
        if (end < text.size() && text[end] == ';') {
            // The length of the name, not a position. In "a&lt;b" amp is 1 and the name has 2
            // characters, so reading goes on at 1 + 2 + 2 = 5, the "b".
            const size_t semi = end - amp - 1;
            const std::string_view name = text.substr(amp + 1, semi);
            if ((which != Entities::LettersOnly && ReadNumericReference(name, code)) ||
                ReadNamedEntity(name, which, code)) {
                AppendUtf8(out, code);
                i = amp + semi + 2;
                continue;
            }
        }
        // Only the ampersand is passed on and reading resumes right after it, so in "&x&lt;" the
        // second reference is still decoded.
        out += '&';
        i = amp + 1;
    }
    out.append(text.substr(i));
    return out;
}

} // namespace

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string ConverterEntidadesXML(std::string_view Texto, bool ParaEntidades) {
    if (!ParaEntidades)
        return Decode(Texto, Entities::XmlAndLetters);
    std::string out;
    out.reserve(Texto.size());
    for (char ch : Texto) {
        // Working byte by byte is enough for UTF-8: the bytes of a multi-byte character are all
        // above 0x7F and never equal one of the five.
        if (const char *entidade = EntidadeXML(ch))
            out += entidade;
        else
            out += ch;
    }
    return out;
}

std::string DecodificarEntidadesXML(std::string_view Texto) {
    return Decode(Texto, Entities::Xml);
}

std::string DecodificarEntidadesDeLetras(std::string_view Texto) {
    return Decode(Texto, Entities::LettersOnly);
}

std::string RemoverAcentosASCII(std::string_view Texto) {
    std::string out;
    out.reserve(Texto.size());
    size_t i = 0;
    while (i < Texto.size()) {
        char32_t c = 0;
        size_t len = DecodeUtf8(Texto, i, c);
        // A length of 0 means malformed input. Stepping over a single byte keeps the loop moving
        // and gives one blank for each bad byte.
        if (len == 0) {
            out += ' ';
            ++i;
            continue;
        }
        i += len;
        // Each decoded character yields exactly one output byte. "Ç" is U+00C7, so it takes entry
        // 7 of the table, "C".
        if (c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E))
            out += static_cast<char>(c);
        else if (c >= 0xC0 && c <= 0xFF)
            out += FoldC0[c - 0xC0];
        else if (c == 0xAA)
            out += 'a'; // feminine ordinal, as in "1ª"
        else if (c == 0xBA)
            out += 'o'; // masculine ordinal, as in "Nº"
        else
            out += ' ';
    }
    return out;
}

std::string RemoverTags(std::string_view Texto) {
    std::string out;
    size_t p = 0;
    while (p < Texto.size()) {
        size_t open = Texto.find('<', p);
        // When there is no "<", its npos is carried into close, so the one test below covers both
        // a missing "<" and a missing ">".
        size_t close = open == std::string_view::npos ? open : Texto.find('>', open);
        if (close == std::string_view::npos)
            break;
        out += Texto.substr(p, open - p);
        p = close + 1;
    }
    out += Texto.substr(p);
    return out;
}

} // namespace rtl
