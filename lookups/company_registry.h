// TDfxConsultaCNPJ: queries the federal revenue's public company registry the
// way a person does in a browser. Captcha downloads the image for the user to
// read; Consulta, on the same component (the captcha answer's cookies must go
// with the post), posts the CNPJ with the typed text and reads the company out
// of the answer page by the field labels printed on it. Texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookups/http_component.h"
#include "lookups/municipality_lookup.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace lookups {

// An invalid CNPJ, the registry's own error pages, a failed captcha download
// and an answer without a company name.
class EDfxConsultaCNPJException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class TDfxConsultaCNPJ : public TDfxHTTP {
public:
    TDfxConsultaCNPJ();
    ~TDfxConsultaCNPJ() override;

    // Downloads the captcha image into `Stream` and puts it at position 0.
    void Captcha(rtl::TStream &Stream);
    // True on success; raises otherwise.
    bool Consulta(std::string_view ACNPJ, std::string_view ACaptcha, bool ARemoverEspacosDuplos = false);
    // Empties every result; PesquisarIBGE stays.
    void Clear();

    const std::string &CNPJ() const { return FCNPJ; }
    void SetCNPJ(std::string_view value) { FCNPJ = value; }
    const std::string &EmpresaTipo() const { return FEmpresaTipo; }
    rtl::TDateTime Abertura() const { return FAbertura; }
    const std::string &RazaoSocial() const { return FRazaoSocial; }
    const std::string &Fantasia() const { return FFantasia; }
    const std::string &Porte() const { return FPorte; }
    const std::string &CNAE1() const { return FCNAE1; }
    const rtl::TStringList &CNAE2() const { return FCNAE2; }
    const std::string &Endereco() const { return FEndereco; }
    const std::string &Numero() const { return FNumero; }
    const std::string &Complemento() const { return FComplemento; }
    const std::string &CEP() const { return FCEP; }
    const std::string &Bairro() const { return FBairro; }
    const std::string &Cidade() const { return FCidade; }
    const std::string &UF() const { return FUF; }
    const std::string &Situacao() const { return FSituacao; }
    rtl::TDateTime DataSituacao() const { return FDataSituacao; }
    const std::string &NaturezaJuridica() const { return FNaturezaJuridica; }
    const std::string &EndEletronico() const { return FEndEletronico; }
    const std::string &Telefone() const { return FTelefone; }
    const std::string &EFR() const { return FEFR; }
    const std::string &MotivoSituacaoCad() const { return FMotivoSituacaoCad; }
    const std::string &IBGE_Municipio() const { return FCodigoIBGE; }
    std::string IBGE_UF() const { return FCodigoIBGE.substr(0, 2); }

    // Resolve IBGE_Municipio through the municipality look-up after a query.
    bool PesquisarIBGE() const { return FPesquisarIBGE; }
    void SetPesquisarIBGE(bool value) { FPesquisarIBGE = value; }

    // Scheme and host of the registry's pages; the request page named as
    // Referer is the same host over plain HTTP.
    const std::string &ServiceUrl() const { return FServiceUrl; }
    void SetServiceUrl(std::string_view value) { FServiceUrl = value; }
    // The form field that carries the typed captcha text.
    const std::string &CaptchaField() const { return FCaptchaField; }
    void SetCaptchaField(std::string_view value) { FCaptchaField = value; }

    // The owned municipality look-up (names folded, default cache file).
    TDfxIBGE &DfxIBGE() { return *FDfxIBGE; }

private:
    void VerificarErros(const std::string &Resposta) const;
    std::string LerCampo(std::string_view Rotulo);
    void LerCNAE2();
    std::string Referer() const;

    std::string FServiceUrl = "https://solucoes.receita.fazenda.gov.br";
    std::string FCaptchaField = "txtTexto_captcha_serpro_gov_br";
    std::unique_ptr<TDfxIBGE> FDfxIBGE;
    // The answer page's lines while Consulta reads them.
    class PageLines;
    std::unique_ptr<PageLines> FLinhas;

    std::string FCNPJ;
    std::string FEmpresaTipo;
    rtl::TDateTime FAbertura = 0;
    std::string FRazaoSocial;
    std::string FFantasia;
    std::string FPorte;
    std::string FCNAE1;
    rtl::TStringList FCNAE2;
    std::string FEndereco;
    std::string FNumero;
    std::string FComplemento;
    std::string FCEP;
    std::string FBairro;
    std::string FCidade;
    std::string FUF;
    std::string FSituacao;
    rtl::TDateTime FDataSituacao = 0;
    std::string FNaturezaJuridica;
    std::string FEndEletronico;
    std::string FTelefone;
    std::string FEFR;
    std::string FMotivoSituacaoCad;
    std::string FCodigoIBGE;
    bool FPesquisarIBGE = false;
};

} // namespace lookups
