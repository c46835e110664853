// The INI interchange format's machinery: a section is read and written
// from one table of rows, each row naming the keys it is read from (the
// first present one wins, even when empty), its value kind, the property it
// fills, the default for when no key is present, and the key it is written
// as, if any. Reader and writer differ only by what their rows say.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/ini_file.h"

namespace nfe::ini {

enum class Tipo {
    Texto,
    Inteiro,        // an unreadable value gives the default
    InteiroEstrito, // an unreadable value raises the conversion error
    Valor,          // four-place amount
    Flutuante,
    Data,     // written as the date alone
    DataHora, // written with its time unless that is midnight
    Codigo,
};

// A code of an enumeration: written as its schema code, read by its
// converter (matched without regard to case; an unknown code gives the
// converter's first value).
struct Codec {
    std::function<std::string()> Escrever;
    std::function<void(std::string_view)> Ler;
};

// The names a value is read under, in order: at most three, held in place
// (a document's rows are built for every item).
class Nomes {
public:
    Nomes() = default;
    Nomes(std::initializer_list<std::string_view> Lista) {
        for (const std::string_view nome : Lista) {
            if (FQuantos < FNomes.size())
                FNomes[FQuantos++] = nome;
        }
    }
    const std::string_view *begin() const { return FNomes.data(); }
    const std::string_view *end() const { return FNomes.data() + FQuantos; }
    bool empty() const { return FQuantos == 0; }

private:
    std::array<std::string_view, 3> FNomes{};
    std::size_t FQuantos = 0;
};

struct Campo {
    Nomes Chaves;             // read from, in order; empty: not read
    std::string_view Escrita; // written as; empty: not written
    Tipo tipo = Tipo::Texto;
    void *Alvo = nullptr;
    // Default when no key is present (texts, codes and numbers in text form).
    std::string Padrao;
    // Runs instead of the default when no key is present.
    std::function<void()> SeAusente;
    Codec codec;
    bool Escrever = true;
    // The property is left as it was when the keys are absent or empty.
    bool Manter = false;

    Campo &Se(bool Condicao) {
        Escrever = Escrever && Condicao;
        return *this;
    }
    Campo &SoLeitura() {
        Escrita = {};
        return *this;
    }
};

using Chaves = std::initializer_list<std::string_view>;

Campo Texto(Chaves Ler, std::string_view Escrita, std::string &Alvo, std::string Padrao = "");
Campo Inteiro(Chaves Ler, std::string_view Escrita, int &Alvo, int Padrao = 0);
Campo InteiroEstrito(Chaves Ler, std::string_view Escrita, int &Alvo);
Campo Valor(Chaves Ler, std::string_view Escrita, rtl::Currency &Alvo);
Campo Flutuante(Chaves Ler, std::string_view Escrita, double &Alvo);
Campo Data(Chaves Ler, std::string_view Escrita, rtl::TDateTime &Alvo);
Campo DataHora(Chaves Ler, std::string_view Escrita, rtl::TDateTime &Alvo);

template <class E>
Campo Codigo(Chaves Ler, std::string_view Escrita, E &Alvo, std::string Padrao, std::string (*ParaTexto)(E),
             E (*DeTexto)(bool &, std::string_view));
// The converter's reading of a text, trying it as given, then in capitals
// and in small letters; `ok` tells whether any matched.
template <class E> E LerCodigo(bool &ok, std::string_view Texto, E (*DeTexto)(bool &, std::string_view));

// "Word" + the number in at least three digits ("NFref001", "Volume1000").
std::string Numerada(std::string_view Palavra, int Numero);
std::string Numerada(std::string_view Palavra, int Item, int Numero);
std::string Numerada(std::string_view Palavra, int Item, int Membro, int Numero);

// Values as the format writes them, whatever the process locale.
std::string EscreverValor(rtl::Currency Valor);
std::string EscreverFlutuante(double Valor);
std::string EscreverData(rtl::TDateTime Valor);
std::string EscreverDataHora(rtl::TDateTime Valor);
int LerInteiro(std::string_view Texto, int Padrao);
// Raises rtl::EConvertError for anything but an integer.
int LerInteiroEstrito(std::string_view Texto);

// One section of the INI being read.
class Leitor {
public:
    // Takes the section's keys at once: a section is asked for most of its
    // keys, each under one or more names.
    Leitor(const rtl::TMemIniFile &Ini, std::string Secao);
    const std::string &Secao() const { return FSecao; }
    bool Existe() const { return FIni.SectionExists(FSecao); }
    // The value of the first present key, or null when none is present.
    const std::string *Valor(std::initializer_list<std::string_view> Chaves) const;
    const std::string *Valor(const Nomes &Chaves) const;
    // The value of the first present key, or `Ausente`.
    std::string Texto(std::initializer_list<std::string_view> Chaves, std::string_view Ausente = "") const;
    // Fills every row's property from this section.
    void Ler(const std::vector<Campo> &Campos) const;

private:
    const rtl::TMemIniFile &FIni;
    std::string FSecao;
    // The keys with their values, sorted by key without regard to case;
    // the first of a repeated key comes first.
    std::vector<std::pair<std::string_view, const std::string *>> FValores;
};

// The INI text being written: sections in order, CR LF after every line.
class Escritor {
public:
    void Secao(std::string_view Nome);
    // A line break inside a value is written as ";", so that a value can
    // never start a line of its own.
    void Linha(std::string_view Chave, std::string_view Valor);
    void Escrever(const std::vector<Campo> &Campos);
    const std::string &Texto() const { return FTexto; }

private:
    std::string FTexto;
};

// The section name that a reader uses: `Primeiro` when it exists, else
// `Segundo`.
std::string SecaoOuAlternativa(const rtl::TMemIniFile &Ini, const std::string &Primeiro, const std::string &Segundo);

template <class E> E LerCodigo(bool &ok, std::string_view Texto, E (*DeTexto)(bool &, std::string_view)) {
    E valor = DeTexto(ok, Texto);
    if (ok)
        return valor;
    std::string outro(Texto);
    for (char &c : outro)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    valor = DeTexto(ok, outro);
    if (ok)
        return valor;
    for (char &c : outro)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    valor = DeTexto(ok, outro);
    if (ok)
        return valor;
    return DeTexto(ok, Texto);
}

template <class E>
Campo Codigo(Chaves Ler, std::string_view Escrita, E &Alvo, std::string Padrao, std::string (*ParaTexto)(E),
             E (*DeTexto)(bool &, std::string_view)) {
    Campo c;
    c.Chaves = Ler;
    c.Escrita = Escrita;
    c.tipo = Tipo::Codigo;
    c.Alvo = &Alvo;
    c.Padrao = std::move(Padrao);
    E *alvo = &Alvo;
    c.codec.Escrever = [alvo, ParaTexto] { return ParaTexto(*alvo); };
    c.codec.Ler = [alvo, DeTexto](std::string_view Texto) {
        bool ok = false;
        *alvo = LerCodigo(ok, Texto, DeTexto);
    };
    return c;
}

} // namespace nfe::ini
