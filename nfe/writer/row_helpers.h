// Small tests and row sources that the group tables of the writer share.
#pragma once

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

// A source of rows: the run's context and one object of the document.
template <class T> struct De {
    const WriterContext &c;
    const T &x;
};

} // namespace nfe
