// The distribution service hands a taxpayer the documents and events that
// concern it, numbered by a sequential number (NSU). The request asks for
// everything after the last number received, for one number or for one access
// key; the answer carries the numbers and the documents, each one compressed
// and Base64-encoded in a docZip.
#pragma once

#include <cstddef>
#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "nfe/services/messages/distribution_documents.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/inflate.h"

namespace nfe {

class TDistDFeInt {
public:
    // `ANameSpace` is the whole namespace attribute; `AtagGrupoMsg` names an
    // element around the whole message (empty for none); `AtagconsChDFe` and
    // `AtagchDFe` name the key query and its field; `AGerarcUFAutor` writes
    // cUFAutor.
    TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, std::string AtagconsChDFe,
                std::string AtagchDFe, bool AGerarcUFAutor);

    TnfxTipoAmbiente tpAmb{};
    int cUFAutor = 0; // 0 writes nothing
    std::string CNPJCPF;
    // The query is for NSU when it is set, else for Chave when that is set,
    // else for everything after ultNSU.
    std::string ultNSU;
    std::string NSU;
    std::string Chave;

    TGerador &Gerador() { return FGerador; }

    // Writes the request into Gerador().ArquivoFormatoXML; false when an
    // alert is in Gerador().ListaDeAlertas (the text is complete all the same).
    bool GerarXML();
    // The local date and time as "yyyymmddhhnnss" + "-con-dist-dfe.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao, FNameSpace, FtagGrupoMsg, FtagconsChDFe, FtagchDFe;
    bool FGerarcUFAutor;
};

class TRetDistDFeInt {
public:
    // `AtpDFe` is the document family ("NFe"), from which tag names are built.
    explicit TRetDistDFeInt(std::string AtpDFe);

    std::string versao;
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    rtl::TDateTime dhResp = 0;
    std::string ultNSU; // as written, leading zeros kept
    std::string maxNSU;
    TdocZipCollection docZip; // reading appends
    std::string XML;          // the whole answer as read
    // The most bytes one docZip may inflate to; a larger document fails the
    // read instead of exhausting memory.
    std::size_t TamanhoMaximoDocZip = rtl::DefaultInflateCap;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no retDistDFeInt. Unlike the other answers,
    // a failure inside raises rtl::Exception with its message (a schema that
    // is no TSchemaDFe, a document that is no Base64, a damaged or truncated
    // stream, one over the cap); the items appended so far, the failing one
    // included, stay.
    bool LerXml();
    // Loads the file as ReadMessageFile does (decoded to UTF-8, lines joined
    // by CR LF) and reads it. Raises rtl::EFOpenError when the file cannot
    // be read.
    bool LerXMLFromFile(const std::string &CaminhoArquivo);

private:
    void LerDocZip(TdocZipCollectionItem &item, const std::string &grupo);

    TLeitor FLeitor;
    std::string FtpDFe;
};

} // namespace nfe
