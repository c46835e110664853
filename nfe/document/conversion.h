// The one mechanism by which every coded field of a DF-e document turns from
// its schema text into an enumerator and back. Each enumeration keeps a
// compact table of {code, value} rows; the converters of every enumeration are
// thin calls into the two routines below.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace nfe {

// One row of a code table. A value may stand in several rows and so may a
// code: the first row's value is what reading falls back to, and where
// several rows match, the last one decides.
template <class E, class C = std::string_view> struct TCodigoEnumerado {
    C Codigo;
    E Valor;
};

// Equality of two codes without regard to the case of ASCII letters; every
// code of every table is ASCII. Nothing is trimmed: " 1" differs from "1".
bool MesmoCodigo(std::string_view a, std::string_view b);

// Reads a code through a table. ok tells whether some row matched; without a
// match the result is the first row's value, which is not always the
// enumeration's first enumerator.
template <class E>
E CodigoParaEnumerado(bool &ok, std::string_view codigo, std::span<const TCodigoEnumerado<E>> tabela) {
    ok = false;
    E resultado = tabela.empty() ? E{} : tabela.front().Valor;
    for (const auto &linha : tabela) {
        if (MesmoCodigo(codigo, linha.Codigo)) {
            resultado = linha.Valor;
            ok = true;
        }
    }
    return resultado;
}

template <class E, std::size_t N>
E CodigoParaEnumerado(bool &ok, std::string_view codigo, const TCodigoEnumerado<E> (&tabela)[N]) {
    return CodigoParaEnumerado<E>(ok, codigo, std::span<const TCodigoEnumerado<E>>(tabela));
}

// Writes a value through a table: the code of the last row holding it, or
// the empty text when no row does.
template <class E, class C> C EnumeradoParaCodigo(E valor, std::span<const TCodigoEnumerado<E, C>> tabela) {
    C resultado{};
    for (const auto &linha : tabela) {
        if (linha.Valor == valor)
            resultado = linha.Codigo;
    }
    return resultado;
}

template <class E, class C, std::size_t N> C EnumeradoParaCodigo(E valor, const TCodigoEnumerado<E, C> (&tabela)[N]) {
    return EnumeradoParaCodigo<E, C>(valor, std::span<const TCodigoEnumerado<E, C>>(tabela));
}

} // namespace nfe
