// Voiding of a range of invoice numbers that the issuer will never use: the
// signed request (inutNFe), which can also be read back from a saved text,
// and the tax authority's answer (retInutNFe).
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/signature.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TRetInutNFe {
public:
    std::string versao;
    std::string Id; // of the request's infInut, when the text holds the request
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    std::string xJust;
    int cUF = 0;
    int ano = 0;
    std::string CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;

    // The caller puts the text into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // Reads an answer, a stored voiding record (request and answer) or a
    // bare request. False when the text holds neither retInutNFe nor
    // infInut, or a field cannot be read; what was read before stays.
    bool LerXml();

private:
    TLeitor FLeitor;
};

class TinutNFe {
public:
    TnfxTipoAmbiente tpAmb{};
    int cUF = 0;
    int ano = 0; // four digits or two; GerarXML leaves two
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    std::string xJust;
    std::string ID; // set by GerarXML
    std::string Versao;
    TRetInutNFe RetInutNFe;
    TSignature signature; // written after infInut when its URI is set
    std::string XML;      // the text last read by LerXMLFromString, as UTF-8

    TGerador &Gerador() { return FGerador; }
    TLeitor &Leitor() { return FLeitor; }

    // Writes the request into Gerador().ArquivoFormatoXML; false when an
    // alert is in Gerador().ListaDeAlertas (the text is complete all the same).
    bool GerarXML();
    // The digits of ID + "-ped-inu.xml".
    std::string ObterNomeArquivo() const;

    // Reads a saved request, answer or voiding record from a file (decoded
    // and its lines joined by CR LF as ReadMessageFile does). Raises
    // rtl::EFOpenError when the file cannot be read.
    bool LerXML(const std::string &CaminhoArquivo);
    // The same from a text, decoded as a text file is: a byte-order mark
    // decides, else UTF-8 when the bytes are valid UTF-8, else Windows-1252.
    // The result is the answer reader's.
    bool LerXMLFromString(const std::string &AXML);

private:
    TGerador FGerador;
    TLeitor FLeitor;
};

} // namespace nfe
