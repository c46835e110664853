// The taxpayer-cadastre query of a state: the request ConsCad (TConsCad)
// and its answer (TRetConsCad) with one InfCad item per registration found.
#pragma once

#include <string>

#include "nfe/document/object_list.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TConsCad {
public:
    std::string UF;
    std::string IE;
    std::string CNPJ;
    std::string CPF;
    std::string Versao;

    TGerador &Gerador() { return FGerador; }

    // Writes ConsCad into Gerador().ArquivoFormatoXML with one
    // identification, the first non-empty of IE, CNPJ and CPF (a CNPJ or CPF
    // written as a CNPJ or CPF tag by its number of digits). False when an
    // alert was raised; the text is complete all the same.
    bool GerarXML();

private:
    TGerador FGerador;
};

// One registration of the answer.
class TInfCadCollectionItem {
public:
    std::string IE;
    std::string CNPJ;
    std::string CPF;
    std::string UF;
    int cSit = 0;
    int indCredNFe = 0;
    int indCredCTe = 0;
    std::string xNome;
    std::string xFant;
    std::string xRegApur;
    int CNAE = 0;
    rtl::TDateTime dIniAtiv = 0;
    rtl::TDateTime dUltSit = 0;
    rtl::TDateTime dBaixa = 0;
    std::string IEUnica;
    std::string IEAtual;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    int CEP = 0;
};

// Appends on reading. Not assignable: a list owns its items alone.
class TInfCadCollection : public TDfxObjectList<TInfCadCollectionItem> {
public:
    TInfCadCollection() = default;
    TInfCadCollection(const TInfCadCollection &) = delete;
    TInfCadCollection &operator=(const TInfCadCollection &) = delete;
};

class TRetConsCad {
public:
    std::string versao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    std::string UF;
    std::string IE;
    std::string CNPJ; // left-padded with "0" to 14 digits when shorter
    std::string CPF;  // left-padded with "0" to 11 digits when shorter
    rtl::TDateTime dhCons = 0;
    int cUF = 0;
    TInfCadCollection InfCad;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no infCons or reading failed, with what was
    // read until then kept. After a successful read InfCad holds at least
    // one item: an empty one when the answer named no registration.
    bool LerXML();

private:
    TLeitor FLeitor;
};

} // namespace nfe
