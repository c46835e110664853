// What the document set needs of the NF-e component that holds it: the
// settings it reads, the saving of files, the status-code sets, the schema
// file names, the NFC-e addresses of the QR code, the security facade's
// document operations with its signing hook, mail and the linked DANFE. The
// set sits below the component, so the component implements this.
#pragma once

#include <string>

#include "nfe/document/danfe_link.h"
#include "nfe/document/dfe_enums.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/time_zones.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace nfe {

// The component's settings that the set reads, as they stand when asked.
struct DocumentSetSettings {
    // Geral.
    TnfxModeloDF ModeloDF = moNFe;
    TnfxVersaoDF VersaoDF = ve400;
    TnfxTipoEmissao FormaEmissao = teNormal;
    std::string FormatoAlerta; // the one the writer can use
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
    bool ExibirErroSchema = true;
    // WebServices.
    int UFCodigo = 35;
    TnfxTipoAmbiente Ambiente = taHomologacao;
    TTimeZoneConf TimeZoneConf;
    // Arquivos.
    bool Salvar = true;
    bool SalvarApenasNFeProcessadas = false;
    bool EmissaoPathNFe = false;
    bool NormatizarMunicipios = false;
    std::string PathArquivoMunicipios;
    // RespTec.
    int IdCSRT = 0;
    std::string CSRT;
};

class DocumentSetHost {
public:
    virtual ~DocumentSetHost() = default;

    virtual DocumentSetSettings Settings() const = 0;
    // Arquivos.PathSalvar and Arquivos.GetPathNFe: the saving folder, and
    // the documents' folder for a date, an issuer and a model (55 or 65).
    virtual std::string PathSalvar() const = 0;
    virtual std::string GetPathNFe(rtl::TDateTime Data, const std::string &CNPJ, const std::string &IE, int Modelo) = 0;

    // Saves an XML text as UTF-8 with its declaration; Gravar of the
    // component, with its folder rules and its way of failing.
    virtual bool Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &aPath,
                        bool ConteudoEhUTF8) = 0;
    // The same for a text that is no XML: written as it stands.
    virtual bool GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &aPath) = 0;

    // Status codes of an authorisation protocol.
    virtual bool CstatConfirmada(int AValue) const = 0;
    virtual bool CstatProcessado(int AValue) const = 0;
    virtual bool CstatCancelada(int AValue) const = 0;

    // Whether a document goes to the authorisation service rather than the
    // batch service of older layouts, and the schema file of a service.
    virtual bool EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo) const = 0;
    virtual std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) = 0;

    // The NFC-e's QR-code address and its consultation page.
    virtual std::string GetURLQRCode(int CUF, TnfxTipoAmbiente TipoAmbiente, const std::string &AChaveNFe,
                                     const std::string &Destinatario, rtl::TDateTime DataHoraEmissao,
                                     rtl::Currency ValorTotalNF, rtl::Currency ValorTotalICMS,
                                     const std::string &DigestValue, double Versao) = 0;
    virtual std::string GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente TipoAmbiente, double Versao) = 0;

    // The security facade: whether a handler signs in its place
    // (OnAntesDeAssinar), and its document operations.
    virtual bool HasOnAntesDeAssinar() const = 0;
    virtual void ValidarCNPJCertificado(const std::string &CNPJDocumento) = 0;
    virtual std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                                const std::string &infElement) = 0;
    virtual bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) = 0;
    virtual bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                     const std::string &infElement) = 0;

    // Mail: whether a mail component is linked, and one message through it
    // with the stream attached under NomeArq and the files of Anexos.
    virtual bool HasMAIL() const = 0;
    virtual void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                             const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                             const std::string &NomeArq, const rtl::TStringList *sReplyTo) = 0;

    // The linked DANFE, or null.
    virtual LinkedDanfe *DANFE() const = 0;
};

} // namespace nfe
