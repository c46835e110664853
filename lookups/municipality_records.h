// The statistics institute's states (two-digit codes) and municipalities
// (seven-digit codes) as records, their owning lists with sort orders and
// searches, the one-line text form of each record (a line of the cache file)
// and the readers of the institute's JSON answers. Texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace lookups {

class TDfxIBGE;

// Failures of the municipality look-up: malformed cache lines and answers,
// unknown states, missing arguments.
class EDfxIBGEException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class TDfxIBGEUF {
public:
    TDfxIBGEUF() = default;
    void Clear() { *this = TDfxIBGEUF(); }

    // "CodUF|UF|Nome|CodRegiao|Regiao|Area|Populacao". In the texts, "|",
    // "%", control characters (line breaks, NUL) and characters Windows-1252
    // lacks are written as "%" and the two hexadecimal digits of each of
    // their UTF-8 bytes, so that every record reads back as written (a
    // cache line holds nothing else). Reading raises EDfxIBGEException for a
    // line of another number of parts, and rtl::EConvertError for a code or
    // population that is no integer.
    std::string AsString() const;
    void SetAsString(std::string_view value);

    int CodUF = 0;
    std::string UF;
    std::string Nome;
    std::string CodRegiao;
    std::string Regiao;
    double Area = 0;
    int Populacao = 0;
    // The municipalities of this state are in the municipality list.
    bool CidadesCarregadas = false;
};

class TDfxIBGECidade {
public:
    TDfxIBGECidade() = default;
    void Clear() { *this = TDfxIBGECidade(); }
    void Assign(const TDfxIBGECidade &CidadeOrigem) { *this = CidadeOrigem; }

    // "CodMunicipio|Municipio|CodUF|UF|Area|Populacao", its texts written
    // and read as the state's are. MunicipioIdx is not part of the line.
    std::string AsString() const;
    void SetAsString(std::string_view value);

    int CodMunicipio = 0;
    std::string Municipio;
    // The search key: the name, or the name folded to lower-case ASCII when
    // the owning look-up ignores case and accents.
    std::string MunicipioIdx;
    int CodUF = 0;
    std::string UF;
    double Area = 0;
    int Populacao = 0;
};

// The search key of a municipality name.
std::string MunicipioIdxDe(std::string_view Municipio, bool IgnorarCaixaEAcentos);

// The owning list behind both record lists, with its sort state
// (0 unsorted, 1 by code, 2 by name); any change of the items unsorts it.
template <class T> class TDfxIBGELista {
public:
    explicit TDfxIBGELista(const TDfxIBGE *AIBGE) : FIBGE(AIBGE) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EDfxIBGEException for an index outside the list.
    T &Items(int Index) { return *FItems[CheckIndex(Index)]; }
    const T &Items(int Index) const { return *FItems[CheckIndex(Index)]; }
    T &operator[](int Index) { return Items(Index); }
    const T &operator[](int Index) const { return Items(Index); }

    T &New() {
        Add(std::make_unique<T>());
        return *FItems.back();
    }
    void Add(std::unique_ptr<T> Item) {
        FItems.push_back(std::move(Item));
        FSortOrder = 0;
    }
    void Clear() {
        FItems.clear();
        FSortOrder = 0;
    }
    int SortOrder() const { return FSortOrder; }

protected:
    std::size_t CheckIndex(int Index) const {
        if (Index < 0 || Index >= Count())
            throw EDfxIBGEException("Índice fora da lista: " + std::to_string(Index));
        return static_cast<std::size_t>(Index);
    }

    const TDfxIBGE *FIBGE;
    int FSortOrder = 0;
    std::vector<std::unique_ptr<T>> FItems;
};

class TDfxIBGEUFs : public TDfxIBGELista<TDfxIBGEUF> {
public:
    explicit TDfxIBGEUFs(const TDfxIBGE *AIBGE = nullptr) : TDfxIBGELista(AIBGE) {}

    // By code (sorting by code first), or by sigla (upper-cased, exact, in
    // list order); the index or -1.
    int Find(int ACodUF);
    int Find(std::string_view ASigla) const;
    // The code of the state with that sigla, or -1.
    int UFToCodUF(std::string_view ASigla) const;

    void SortCodUF();
    void SortNome();

    // Replaces the list with the states of the institute's JSON answer.
    void AddFromJSonStr(std::string_view AJSonStr);
    // Sets Area and Populacao from a statistics answer (indicators 48980 and
    // 48985); states not listed are skipped.
    void ParseJSonStat(std::string_view AJSonStr);
};

class TDfxIBGECidades : public TDfxIBGELista<TDfxIBGECidade> {
public:
    explicit TDfxIBGECidades(const TDfxIBGE *AIBGE = nullptr) : TDfxIBGELista(AIBGE) {}

    // Sorts by MunicipioIdx (or by code) and searches in ordinal order. With
    // Exact, the first equal record or -1; without, the first record not
    // below the key, which is Count() when all are below. -1 when the list
    // is empty (and, by name, when the name is).
    int Find(std::string_view AMunicipio, bool Exact = false);
    int Find(int ACodMunicio, bool Exact = false);

    void SortByCodMunicipio();
    void SortByMunicipio();

    // Appends a copy: two lists never share a record.
    void Copy(const TDfxIBGECidade &ACidade);

    // Appends the municipalities of the institute's JSON answer, keyed as
    // the owning look-up says.
    void AddFromJSonStr(std::string_view AJSonStr);
    // Sets Area and Populacao from a statistics answer (indicators 29167 and
    // 29171), whose places are municipality codes without the check digit.
    void ParseJSonStat(std::string_view AJSonStr);
};

} // namespace lookups
