// The NF-e component's settings: the generic DF-e settings with the NF-e's
// own general options (model, layout, NFC-e security code, QR code) and
// folders (documents, voidings, events), in the INI section "NFe".
#pragma once

#include <string>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/services/dfe_settings.h"

namespace nfe {

class TGeralConfNFe : public TGeralConf {
public:
    using TGeralConf::TGeralConf;

    void Assign(const TGeralConf &De) override;
    void GravarIni(rtl::TMemIniFile &AIni) const override;
    void LerIni(const rtl::TMemIniFile &AIni) override;

    TnfxModeloDF ModeloDF() const { return FModeloDF; }
    void SetModeloDF(TnfxModeloDF Value);
    // 55 or 65, after ModeloDF.
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TnfxVersaoDF VersaoDF = ve400;
    bool AtualizarXMLCancelado = false;
    // Kept as six digits; a text that is no number counts as 0.
    const std::string &IdCSC() const { return FIdCSC; }
    void SetIdCSC(const std::string &Value);
    // Kept trimmed.
    const std::string &CSC() const { return FCSC; }
    void SetCSC(const std::string &Value);
    TnfxVersaoQrCode VersaoQRCode = veqr200;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;

private:
    TnfxModeloDF FModeloDF = moNFe;
    int FModeloDFCodigo = 55;
    std::string FIdCSC;
    std::string FCSC;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    using TArquivosConf::TArquivosConf;

    void Assign(const TArquivosConf &De) override;
    void GravarIni(rtl::TMemIniFile &AIni) const override;
    void LerIni(const rtl::TMemIniFile &AIni) override;

    bool EmissaoPathNFe = false; // date folders after the issue date, not today
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    bool NormatizarMunicipios = false;
    std::string PathNFe;
    std::string PathInu;
    std::string PathEvento;
    std::string PathArquivoMunicipios;

    // Folders of documents (model 0 means the component's own model), of
    // voidings and of events.
    std::string GetPathNFe(rtl::TDateTime Data = 0, const std::string &CNPJ = "", const std::string &IE = "",
                           int Modelo = 0);
    std::string GetPathInu(const std::string &CNPJ = "", const std::string &IE = "");
    std::string GetPathEvento(TnfxTpEvento tipoEvento, const std::string &CNPJ = "", const std::string &IE = "",
                              rtl::TDateTime Data = 0);
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    explicit TConfiguracoesNFe(TDfxDFe *AOwner = nullptr);

    TGeralConfNFe &Geral() { return static_cast<TGeralConfNFe &>(*FPGeral); }
    const TGeralConfNFe &Geral() const { return static_cast<const TGeralConfNFe &>(*FPGeral); }
    TArquivosConfNFe &Arquivos() { return static_cast<TArquivosConfNFe &>(*FPArquivos); }
    const TArquivosConfNFe &Arquivos() const { return static_cast<const TArquivosConfNFe &>(*FPArquivos); }
};

} // namespace nfe
