// Administration of the security codes (CSC) that enter the QR code of
// consumer invoices: the request lists the codes in force, asks for a new one
// or revokes one; the answer hands the codes on to the caller, which keeps
// them. The program holds no code of its own.
#pragma once

#include <string>

#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/object_list.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"

namespace nfe {

class TAdmCSCNFCe {
public:
    std::string Versao;
    TnfxTipoAmbiente tpAmb{};
    TnfxIndOperacao indOP{};
    std::string raizCNPJ; // the first eight digits of the CNPJ
    // The code to revoke; written only for ioRevogaCSC.
    int idCsc = 0;
    std::string codigoCsc;

    TGerador &Gerador() { return FGerador; }

    // Writes the request into Gerador().ArquivoFormatoXML; false when an
    // alert is in Gerador().ListaDeAlertas (the text is complete all the same).
    bool GerarXML();
    // The local date and time as "yyyymmddhhnnss" + "-ped-csc.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
};

class TRetdadosCscCollectionItem {
public:
    int idCsc = 0;
    std::string codigoCsc;
};

using TRetdadosCscCollection = TDfxObjectList<TRetdadosCscCollectionItem>;

class TRetAdmCSCNFCe {
public:
    std::string versao;
    TnfxTipoAmbiente tpAmb{};
    TnfxIndOperacao indOP{};
    int cStat = 0;
    std::string xMotivo;
    // Reading appends; a successful read always appends at least one item.
    TRetdadosCscCollection dadosCsc;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no retAdmCscNFCe or a field cannot be read;
    // what was read before stays.
    bool LerXml();

private:
    TLeitor FLeitor;
};

} // namespace nfe
