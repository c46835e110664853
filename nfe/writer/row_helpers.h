// Small tests and row sources that the group tables of the writer share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nfe/writer/group_context.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

inline bool Positivo(rtl::Currency Valor) {
    return Valor.Raw() > 0;
}
template <class... V> bool AlgumPositivo(V... Valores) {
    return (Positivo(Valores) || ...);
}

// A row's check: nothing when the value is valid.
inline const char *Verificar(bool Valido) {
    return Valido ? nullptr : ConteudoInvalido;
}

// "ISENTO" stays a word; any other registration is written as its digits.
inline std::string Inscricao(std::string_view IE) {
    return rtl::TrimControls(IE) == "ISENTO" ? std::string("ISENTO") : rtl::SomenteDigitos(IE);
}

// The number of characters of a UTF-8 text.
inline std::size_t Caracteres(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s)
        n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// A source of rows: the run's context and one object of the document.
template <class T> struct De {
    const WriterContext &c;
    const T &x;
};

} // namespace nfe
