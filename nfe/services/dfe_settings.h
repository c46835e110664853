// The settings of a DF-e component: general options, web services,
// certificate, files and folders, and the technical responsible. Setters of
// certificate, proxy, time-out and provider choices hand the new value to the
// owning component's security facade at once, so that the facade always works
// with the current settings. The settings are written to and read from the
// settings INI (sections "DFe", "Proxy" and the document type's own).
//
// In the INI, text settings lose their surrounding spaces and tabs (the INI
// file's own rule: a value " ; " reads back as ";"), and a text setting that
// holds a line break cannot be written at all: GravarIni refuses it with
// EDfxDFeException and leaves the INI as it was. The certificate's bytes and
// password are kept as Base64, scrambled only when ChaveCryptINI is set;
// without it they are plainly readable by anyone who can read the file, which
// the INI therefore writes for its owner alone (TMemIniFile::UpdateFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/dfe_security.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/string_list.h"

namespace nfe {

class TDfxDFe;
class TConfiguracoes;

// What every part of the settings shares: the settings object it belongs to
// and, through its owner, the facade. Parts are copied with Assign only.
class SettingsPart {
public:
    explicit SettingsPart(TConfiguracoes &AConfiguracoes) : FPConfiguracoes(AConfiguracoes) {}
    virtual ~SettingsPart() = default;
    SettingsPart(const SettingsPart &) = delete;
    SettingsPart &operator=(const SettingsPart &) = delete;

protected:
    // The owning component's facade, or null for settings without an owner.
    DFeSecurity *SSL() const;

    TConfiguracoes &FPConfiguracoes;
};

class TGeralConf : public SettingsPart {
public:
    using SettingsPart::SettingsPart;

    virtual void Assign(const TGeralConf &De);
    virtual void GravarIni(rtl::TMemIniFile &AIni) const;
    virtual void LerIni(const rtl::TMemIniFile &AIni);

    // Setting a preset sets the three choices; setting a choice turns the
    // preset into the one that matches all three, else libCustom.
    TSSLLib SSLLib() const { return FSSLLib; }
    void SetSSLLib(TSSLLib Value);
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib Value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib Value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib Value);

    TnfxTipoEmissao FormaEmissao = teNormal;
    // The tpEmis code of FormaEmissao as a number.
    int FormaEmissaoCodigo() const;
    bool Salvar = true;
    bool ExibirErroSchema = true;
    // The stored format when it names at least one placeholder, else the
    // writer's default format.
    std::string FormatoAlerta() const;
    void SetFormatoAlerta(const std::string &Value) { FFormatoAlerta = Value; }
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool ValidarDigest = true;

private:
    void RecalcularSSLLib();

    TSSLLib FSSLLib = libNone;
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    std::string FFormatoAlerta;
    bool FCalcSSLLib = true;
};

class TWebServicesConf : public SettingsPart {
public:
    using SettingsPart::SettingsPart;

    // Fill Params from the file IniServicos when it exists, else from the
    // built-in table named ResourceName.
    virtual void LerParams();
    virtual void LerParamsDoArquivo(const std::string &NomeArquivo);
    virtual void LerParamsDoRecurso();
    virtual void Assign(const TWebServicesConf &De);
    virtual void GravarIni(rtl::TMemIniFile &AIni) const;
    virtual void LerIni(const rtl::TMemIniFile &AIni);

    // One of the 27 state abbreviations, exactly as written; anything else
    // is ignored and the previous state stays.
    const std::string &UF() const { return FUF; }
    void SetUF(const std::string &Value);
    int UFCodigo() const { return FUFCodigo; }
    TnfxTipoAmbiente Ambiente = taHomologacao;
    // 1 for production, 2 for homologation.
    int AmbienteCodigo() const;
    bool Visualizar = false;

    const std::string &ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const std::string &Value);
    const std::string &ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const std::string &Value);
    const std::string &ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const std::string &Value);
    const std::string &ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const std::string &Value);

    std::uint32_t AguardarConsultaRet = 0; // ms
    // Below 1 counts as 5.
    int Tentativas() const { return FTentativas; }
    void SetTentativas(int Value);
    // In ms; up to 1000 counts as 1000, the least pause.
    std::uint32_t IntervaloTentativas() const { return FIntervaloTentativas; }
    void SetIntervaloTentativas(std::uint32_t Value);
    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    // The host that marks an address of the shared virtual authorisation
    // service, whose clock the status query corrects (INI key
    // "VirtualServiceHost").
    std::string VirtualServiceHost = "www.sefazvirtual.fazenda.gov.br";

    // The services table's lines; set them to replace the table file and the
    // built-in table.
    const rtl::TStringList &Params() const { return FParams; }
    void SetParams(const rtl::TStringList &Value) { FParams = Value; }

    // In ms; a negative value (from a hand-edited INI, say) counts as the
    // default, 5000.
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value);
    static constexpr int DefaultTimeOut = 5000;
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool Value);
    std::string QuebradeLinha = "|";
    TTimeZoneConf &TimeZoneConf() { return FTimeZoneConf; }
    const TTimeZoneConf &TimeZoneConf() const { return FTimeZoneConf; }
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType Value);
    // Name of the built-in services table and of its default file.
    std::string ResourceName = "DfxServicos";

private:
    std::string ProxyPasswordKey() const;

    std::string FUF = "SP";
    int FUFCodigo = 35;
    std::string FProxyHost, FProxyPort, FProxyUser, FProxyPass;
    int FTentativas = 5;
    std::uint32_t FIntervaloTentativas = 1000;
    rtl::TStringList FParams;
    int FTimeOut = DefaultTimeOut;
    bool FTimeOutPorThread = false;
    TTimeZoneConf FTimeZoneConf;
    TSSLType FSSLType = LT_all;
};

class TCertificadosConf : public SettingsPart {
public:
    using SettingsPart::SettingsPart;

    virtual void Assign(const TCertificadosConf &De);
    virtual void GravarIni(rtl::TMemIniFile &AIni) const;
    virtual void LerIni(const rtl::TMemIniFile &AIni);

    const std::string &URLPFX() const { return FURLPFX; }
    void SetURLPFX(const std::string &Value);
    const std::string &ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const std::string &Value);
    // The PFX file's bytes.
    const std::string &DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const std::string &Value);
    // Kept without blanks and in upper case.
    const std::string &NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const std::string &Value);
    // Kept scrambled with a key taken from the clock at each change.
    std::string Senha() const;
    void SetSenha(const std::string &Value);
    bool VerificarValidade = true;

private:
    std::string FDadosPFX;
    std::string FSenha;
    std::string FK;
    std::string FNumeroSerie;
    std::string FArquivoPFX;
    std::string FURLPFX;
};

// The folder segments that GetPath appends, in the order of the list.
enum TTagOrdenacaoPath : std::uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

struct TOrdenacaoPathItem {
    TTagOrdenacaoPath Item = opNenhum;
    // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; empty for opIE.
    std::string GetDisplayName() const;
};
using TOrdenacaoPath = std::vector<TOrdenacaoPathItem>;

struct TDownloadConf {
    std::string PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConf : public SettingsPart {
public:
    using SettingsPart::SettingsPart;

    virtual void Assign(const TArquivosConf &De);
    virtual void GravarIni(rtl::TMemIniFile &AIni) const;
    virtual void LerIni(const rtl::TMemIniFile &AIni);

    // Folders end in "/". Read empty, PathSalvar and PathSchemas become the
    // program folder + "Docs" or "Schemas" (for settings with an owner), and
    // IniServicos the program folder + ResourceName + ".ini"; the default is
    // kept from then on.
    std::string PathSalvar() const;
    void SetPathSalvar(const std::string &Value) { FPathSalvar = Value; }
    std::string PathSchemas() const;
    void SetPathSchemas(const std::string &Value) { FPathSchemas = Value; }
    std::string IniServicos() const;
    void SetIniServicos(const std::string &Value) { FIniServicos = Value; }

    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    // Turning the month off turns the day off; turning the day on turns the
    // month on.
    bool SepararPorAno() const { return FSepararPorAno; }
    void SetSepararPorAno(bool Value) { FSepararPorAno = Value; }
    bool SepararPorMes() const { return FSepararPorMes; }
    void SetSepararPorMes(bool Value);
    bool SepararPorDia() const { return FSepararPorDia; }
    void SetSepararPorDia(bool Value);
    // Filled from the switches by the first GetPath that finds it empty.
    TOrdenacaoPath OrdenacaoPath;
    TDownloadConf DownloadDFe;

    // The storage folder: APath (PathSalvar when empty) with the segments of
    // OrdenacaoPath appended; created when missing.
    std::string GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                        const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr = "");
    std::string GetPathDownload(const std::string &xNome, const std::string &CNPJ, const std::string &IE,
                                rtl::TDateTime Data);
    std::string GetPathDownloadEvento(TnfxTpEvento tipoEvento, const std::string &xNome, const std::string &CNPJ,
                                      const std::string &IE, rtl::TDateTime Data);

protected:
    // The folder with the event's folder name appended when AdicionarLiteral,
    // created when missing.
    std::string WithEventFolder(const std::string &Pasta, TnfxTpEvento tipoEvento) const;

private:
    std::string DownloadBase(const std::string &xNome);

    // The folder readers store their defaults.
    mutable std::string FPathSalvar;
    mutable std::string FPathSchemas;
    mutable std::string FIniServicos;
    bool FSepararPorAno = false;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
};

class TRespTecConf : public SettingsPart {
public:
    using SettingsPart::SettingsPart;

    virtual void Assign(const TRespTecConf &De);
    virtual void GravarIni(rtl::TMemIniFile &AIni) const;
    virtual void LerIni(const rtl::TMemIniFile &AIni);

    int IdCSRT = 0;
    std::string CSRT;
};

class TConfiguracoes {
public:
    // Settings without an owner forward nothing and keep empty folders.
    explicit TConfiguracoes(TDfxDFe *AOwner = nullptr);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes &) = delete;
    TConfiguracoes &operator=(const TConfiguracoes &) = delete;

    TDfxDFe *Owner() const { return FOwner; }

    TGeralConf &Geral() { return *FPGeral; }
    const TGeralConf &Geral() const { return *FPGeral; }
    TWebServicesConf &WebServices() { return *FPWebServices; }
    const TWebServicesConf &WebServices() const { return *FPWebServices; }
    TCertificadosConf &Certificados() { return *FPCertificados; }
    const TCertificadosConf &Certificados() const { return *FPCertificados; }
    TArquivosConf &Arquivos() { return *FPArquivos; }
    const TArquivosConf &Arquivos() const { return *FPArquivos; }
    TRespTecConf &RespTec() { return *FPRespTec; }
    const TRespTecConf &RespTec() const { return *FPRespTec; }

    // The document type's INI section; empty for the generic settings.
    const std::string &SessaoIni() const { return FPSessaoIni; }
    // Key that scrambles the certificate and proxy secrets in the settings INI.
    const std::string &ChaveCryptINI() const { return FChaveCryptINI; }
    void SetChaveCryptINI(const std::string &Value) { FChaveCryptINI = Value; }

    virtual void Assign(const TConfiguracoes &De);
    void GravarIni(rtl::TMemIniFile &AIni) const;
    void LerIni(const rtl::TMemIniFile &AIni);
    // The file's lines become the services table (WebServices.Params).
    void LerParams(const std::string &NomeArqParams);

protected:
    std::unique_ptr<TGeralConf> FPGeral;
    std::unique_ptr<TWebServicesConf> FPWebServices;
    std::unique_ptr<TCertificadosConf> FPCertificados;
    std::unique_ptr<TArquivosConf> FPArquivos;
    std::string FPSessaoIni;
    std::unique_ptr<TRespTecConf> FPRespTec;

private:
    TDfxDFe *FOwner;
    std::string FChaveCryptINI;
};

} // namespace nfe
