/*
 * Moves values between INI text and typed properties, driven by tables of Campo rows. The factory
 * functions pair key names with the address of a property and a Tipo, and LerValor and
 * EscreverCampo cast that untyped address back according to the Tipo. Leitor sorts a section's
 * keys once, then fills each row's property from the first key present or from the row's default.
 * Escritor appends to a single text, so a section's heading has to be written before its lines.
 * Rows point at properties without owning them, so the properties must outlive the table.
 */
#include "nfe/writer/ini_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace nfe::ini {

namespace {

// The list of names is copied into the Nomes, but the characters are not, so a key's text must
// outlive the row. A fourth name would be dropped without notice.
Campo Base(Chaves Ler, std::string_view Escrita, Tipo tipo, void *Alvo, std::string Padrao) {
    Campo c;
    c.Chaves = Ler;
    c.Escrita = Escrita;
    c.tipo = tipo;
    c.Alvo = Alvo;
    c.Padrao = std::move(Padrao);
    return c;
}

bool Hexa(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The backslash at `i` starts what the loader takes for an escape.
bool Escape(std::string_view Valor, std::size_t i) {
    // The bound asks for three characters after the backslash: "\x41" qualifies at 0 because 3 <
    // 4, while "\x4" at the end of a value does not and is written unchanged.
    return i + 3 < Valor.size() && (Valor[i + 1] == 'x' || Valor[i + 1] == 'X') && Hexa(Valor[i + 2]) &&
           Hexa(Valor[i + 3]);
}

// Padding stops at 999, so 7 gives "007" and 1000 gives "1000"; negative numbers are left
// unpadded.
std::string Digitos(int Numero) {
    return Numero >= 0 && Numero < 1000 ? rtl::ZerosEsquerda(Numero, 3) : std::to_string(Numero);
}

// The casts hold only while tipo matches the property's real type, which the factory functions
// ensure by taking a typed reference.
void LerValor(const Campo &c, const std::string &Texto) {
    switch (c.tipo) {
    case Tipo::Texto:
        *static_cast<std::string *>(c.Alvo) = Texto;
        break;
    // The row's default is itself text, so it is parsed first, with 0 as the last resort.
    case Tipo::Inteiro:
        *static_cast<int *>(c.Alvo) = LerInteiro(Texto, LerInteiro(c.Padrao, 0));
        break;
    case Tipo::InteiroEstrito:
        *static_cast<int *>(c.Alvo) = LerInteiroEstrito(Texto);
        break;
    case Tipo::Valor:
        *static_cast<rtl::Currency *>(c.Alvo) = rtl::TextoParaValorDef(Texto, rtl::TextoParaValorDef(c.Padrao));
        break;
    case Tipo::Flutuante:
        *static_cast<double *>(c.Alvo) = static_cast<double>(rtl::TextoParaNumeroDef(Texto, 0));
        break;
    case Tipo::Data:
    case Tipo::DataHora:
        *static_cast<rtl::TDateTime *>(c.Alvo) = rtl::TextoParaDataHora(Texto);
        break;
    case Tipo::Codigo:
        c.codec.Ler(Texto);
        break;
    }
}

std::string EscreverCampo(const Campo &c) {
    switch (c.tipo) {
    case Tipo::Texto:
        return *static_cast<const std::string *>(c.Alvo);
    case Tipo::Inteiro:
    case Tipo::InteiroEstrito:
        return std::to_string(*static_cast<const int *>(c.Alvo));
    case Tipo::Valor:
        return EscreverValor(*static_cast<const rtl::Currency *>(c.Alvo));
    case Tipo::Flutuante:
        return EscreverFlutuante(*static_cast<const double *>(c.Alvo));
    case Tipo::Data:
        return EscreverData(*static_cast<const rtl::TDateTime *>(c.Alvo));
    case Tipo::DataHora:
        return EscreverDataHora(*static_cast<const rtl::TDateTime *>(c.Alvo));
    case Tipo::Codigo:
        return c.codec.Escrever();
    }
    return {};
}

} // namespace

Campo Texto(Chaves Ler, std::string_view Escrita, std::string &Alvo, std::string Padrao) {
    return Base(Ler, Escrita, Tipo::Texto, &Alvo, std::move(Padrao));
}
Campo Inteiro(Chaves Ler, std::string_view Escrita, int &Alvo, int Padrao) {
    return Base(Ler, Escrita, Tipo::Inteiro, &Alvo, std::to_string(Padrao));
}
// The empty default goes through the same strict conversion, so a missing key raises the error
// just as an unreadable value does.
Campo InteiroEstrito(Chaves Ler, std::string_view Escrita, int &Alvo) {
    return Base(Ler, Escrita, Tipo::InteiroEstrito, &Alvo, "");
}
Campo Valor(Chaves Ler, std::string_view Escrita, rtl::Currency &Alvo) {
    return Base(Ler, Escrita, Tipo::Valor, &Alvo, "0");
}
Campo Flutuante(Chaves Ler, std::string_view Escrita, double &Alvo) {
    return Base(Ler, Escrita, Tipo::Flutuante, &Alvo, "0");
}
Campo Data(Chaves Ler, std::string_view Escrita, rtl::TDateTime &Alvo) {
    return Base(Ler, Escrita, Tipo::Data, &Alvo, "");
}
Campo DataHora(Chaves Ler, std::string_view Escrita, rtl::TDateTime &Alvo) {
    return Base(Ler, Escrita, Tipo::DataHora, &Alvo, "");
}

std::string Numerada(std::string_view Palavra, int Numero) {
    return std::string(Palavra) + Digitos(Numero);
}
std::string Numerada(std::string_view Palavra, int Item, int Numero) {
    return std::string(Palavra) + Digitos(Item) + Digitos(Numero);
}
std::string Numerada(std::string_view Palavra, int Item, int Membro, int Numero) {
    return std::string(Palavra) + Digitos(Item) + Digitos(Membro) + Digitos(Numero);
}

std::string EscreverValor(rtl::Currency Valor) {
    // Raw() counts ten-thousandths: 15000 becomes "1,5", 20000 becomes "2" and -50 becomes
    // "-0,005". The sign is taken from the raw amount because the whole part of -50 is 0 and would
    // lose it.
    const std::int64_t bruto = Valor.Raw();
    // The magnitude as unsigned, so that the smallest amount has one too.
    const std::uint64_t modulo =
        bruto < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(bruto) : static_cast<std::uint64_t>(bruto);
    std::string texto = (bruto < 0 ? "-" : "") + std::to_string(modulo / 10000);
    // Padded to four places before trimming, or a remainder of 50 would come out as ",5" instead
    // of ",005".
    std::string casas = rtl::ZerosEsquerda(std::to_string(modulo % 10000), 4);
    while (!casas.empty() && casas.back() == '0')
        casas.pop_back();
    if (!casas.empty())
        texto += "," + casas;
    return texto;
}

std::string EscreverFlutuante(double Valor) {
    return rtl::NumeroParaTexto(Valor, ',');
}

std::string EscreverData(rtl::TDateTime Valor) {
    return rtl::DataHoraParaTexto(Valor, "dd/mm/yyyy");
}

std::string EscreverDataHora(rtl::TDateTime Valor) {
    std::string texto = rtl::DataHoraParaTexto(Valor, "dd/mm/yyyy hh:nn:ss");
    // At midnight "05/03/2024 00:00:00" is cut to "05/03/2024". The length test keeps size() - 9
    // from wrapping around on a short or empty text.
    if (texto.size() > 11 && texto.compare(texto.size() - 9, 9, " 00:00:00") == 0)
        texto.resize(texto.size() - 9);
    return texto;
}

int LerInteiro(std::string_view Texto, int Padrao) {
    std::int32_t valor = 0;
    return rtl::TryStrToInt(Texto, valor) ? valor : Padrao;
}

int LerInteiroEstrito(std::string_view Texto) {
    return rtl::StrToInt(Texto);
}

namespace {

// Orders names as their capitals would be ordered.
bool Antes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = rtl::UpperAscii(a[i]);
        const char y = rtl::UpperAscii(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

using Valores = std::vector<std::pair<std::string_view, const std::string *>>;

// Names are tried in the caller's order, whatever their order in the file. v must be sorted by
// Antes: lower_bound lands on the first key not below the name, and the second Antes call confirms
// that it is equal and not merely greater.
template <class L> const std::string *Procurar(const Valores &v, const L &Chaves) {
    if (v.empty())
        return nullptr;
    for (const std::string_view chave : Chaves) {
        const auto it = std::lower_bound(v.begin(), v.end(), chave,
                                         [](const auto &par, std::string_view k) { return Antes(par.first, k); });
        if (it != v.end() && !Antes(chave, it->first))
            return it->second;
    }
    return nullptr;
}

} // namespace

Leitor::Leitor(const rtl::TMemIniFile &Ini, std::string Secao) : FIni(Ini), FSecao(std::move(Secao)) {
    // Only views and pointers into Ini are kept, so the file must stay alive and unchanged while
    // this reader is in use.
    FIni.ForEachValue(FSecao,
                      [this](std::string_view Nome, const std::string &Valor) { FValores.emplace_back(Nome, &Valor); });
    // Stable, so that repeated keys keep the order they were handed over in and the search finds
    // the first of them.
    std::stable_sort(FValores.begin(), FValores.end(),
                     [](const auto &a, const auto &b) { return Antes(a.first, b.first); });
}

const std::string *Leitor::Valor(std::initializer_list<std::string_view> Chaves) const {
    return Procurar(FValores, Chaves);
}

const std::string *Leitor::Valor(const Nomes &Chaves) const {
    return Procurar(FValores, Chaves);
}

std::string Leitor::Texto(std::initializer_list<std::string_view> Chaves, std::string_view Ausente) const {
    const std::string *v = Valor(Chaves);
    return v ? *v : std::string(Ausente);
}

void Leitor::Ler(const std::vector<Campo> &Campos) const {
    for (const Campo &c : Campos) {
        if (c.Chaves.empty())
            continue;
        const std::string *v = Valor(c.Chaves);
        // Tested before the other two cases, so a Manter row never takes the default or runs
        // SeAusente. On other rows a present but empty key counts as a value: a text is cleared, a
        // strict integer raises.
        if (c.Manter && (v == nullptr || v->empty()))
            continue;
        if (v != nullptr)
            LerValor(c, *v);
        else if (c.SeAusente)
            c.SeAusente();
        else
            LerValor(c, c.Padrao);
    }
}

void Escritor::Secao(std::string_view Nome) {
    if (FTexto.capacity() - FTexto.size() < 4096)
        FTexto.reserve(FTexto.capacity() * 2 + 4096);
    FTexto += '[';
    FTexto += Nome;
    FTexto += "]\r\n";
}

void Escritor::Linha(std::string_view Chave, std::string_view Valor) {
    FTexto += Chave;
    FTexto += '=';
    for (std::size_t i = 0; i < Valor.size(); ++i) {
        const char c = Valor[i];
        // A CR LF pair yields one ";", so "a\r\nb" becomes "a;b"; a CR or LF on its own also
        // yields one.
        if (c == '\r' || c == '\n') {
            FTexto += ';';
            if (c == '\r' && i + 1 < Valor.size() && Valor[i + 1] == '\n')
                ++i;
        } else if (c == '\\' && Escape(Valor, i)) {
            // Read back, "\x" and two hexadecimal digits would be the
            // character they name; the backslash itself is escaped instead.
            FTexto += "\\x5C";
        } else {
            FTexto += c;
        }
    }
    FTexto += "\r\n";
}

void Escritor::Escrever(const std::vector<Campo> &Campos) {
    for (const Campo &c : Campos) {
        // Zero amounts and empty texts are written too; only an empty Escrita or a false Escrever
        // drops a line.
        if (!c.Escrita.empty() && c.Escrever)
            Linha(c.Escrita, EscreverCampo(c));
    }
}

std::string SecaoOuAlternativa(const rtl::TMemIniFile &Ini, const std::string &Primeiro, const std::string &Segundo) {
    // Segundo is returned without a check of its own, so the caller may still get the name of a
    // section that does not exist.
    return Ini.SectionExists(Primeiro) ? Primeiro : Segundo;
}

} // namespace nfe::ini
