#include "nfe/services/dfe_settings.h"

#include <filesystem>
#include <limits>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/document/state_codes.h"
#include "nfe/document/tag_writer.h"
#include "nfe/services/built_in_resources.h"
#include "nfe/services/certificate_data.h"
#include "nfe/services/dfe_component.h"
#include "nfe/services/settings_ini.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/scope_exit.h"
#include "platform/rtl/scramble.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {
namespace {

constexpr const char *DFe = "DFe";
constexpr const char *Proxy = "Proxy";

int ReadInt(const rtl::TMemIniFile &Ini, const std::string &Secao, const std::string &Chave, int Atual) {
    return static_cast<int>(
        ReadBounded(Ini, Secao, Chave, Atual, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::uint32_t ReadCardinal(const rtl::TMemIniFile &Ini, const std::string &Secao, const std::string &Chave,
                           std::uint32_t Atual) {
    return static_cast<std::uint32_t>(
        ReadBounded(Ini, Secao, Chave, Atual, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Secrets of the settings INI are Base64 text of their (possibly scrambled) bytes.
std::string ReadBase64(const rtl::TMemIniFile &Ini, const std::string &Secao, const std::string &Chave) {
    return rtl::DecodeBase64(Ini.ReadString(Secao, Chave, ""));
}

bool Presets(TSSLLib Lib, TSSLCryptLib &Crypt, TSSLHttpLib &Http, TSSLXmlSignLib &XmlSign) {
    switch (Lib) {
    case libNone:
        Crypt = cryNone, Http = httpNone, XmlSign = xsNone;
        return true;
    case libOpenSSL:
        Crypt = cryOpenSSL, Http = httpOpenSSL, XmlSign = xsLibXml2;
        return true;
    case libCapicom:
        Crypt = cryCapicom, Http = httpWinINet, XmlSign = xsMsXmlCapicom;
        return true;
    case libCapicomVendraSoap:
        Crypt = cryCapicom, Http = httpIndy, XmlSign = xsMsXmlCapicom;
        return true;
    case libWinCrypt:
        Crypt = cryWinCrypt, Http = httpWinHttp, XmlSign = xsLibXml2;
        return true;
    default:
        return false;
    }
}

std::string SomenteLetrasEDigitos(std::string_view s) {
    std::string out;
    for (char c : s) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
    }
    return out;
}

} // namespace

DFeSecurity *SettingsPart::SSL() const {
    return FPConfiguracoes.Owner() ? &FPConfiguracoes.Owner()->SSL() : nullptr;
}

// ---- TGeralConf

void TGeralConf::SetSSLLib(TSSLLib Value) {
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
    {
        // The preset sets the choices one by one; none of them may recompute
        // the preset half-way, even when one of them fails.
        rtl::TAtExit reenable([this] { FCalcSSLLib = true; });
        FCalcSSLLib = false;
        if (Presets(Value, crypt, http, xmlSign)) {
            SetSSLCryptLib(crypt);
            SetSSLHttpLib(http);
            SetSSLXmlSignLib(xmlSign);
        }
    }
    FSSLLib = Value;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib Value) {
    if (auto *ssl = SSL())
        ssl->SetSSLCryptLib(Value);
    FSSLCryptLib = Value;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib Value) {
    if (auto *ssl = SSL())
        ssl->SetSSLHttpLib(Value);
    FSSLHttpLib = Value;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib Value) {
    if (auto *ssl = SSL())
        ssl->SetSSLXmlSignLib(Value);
    FSSLXmlSignLib = Value;
    RecalcularSSLLib();
}

void TGeralConf::RecalcularSSLLib() {
    if (!FCalcSSLLib)
        return;
    for (TSSLLib lib : {libOpenSSL, libNone, libCapicom, libCapicomVendraSoap, libWinCrypt}) {
        TSSLCryptLib crypt;
        TSSLHttpLib http;
        TSSLXmlSignLib xmlSign;
        Presets(lib, crypt, http, xmlSign);
        if (crypt == FSSLCryptLib && http == FSSLHttpLib && xmlSign == FSSLXmlSignLib) {
            FSSLLib = lib;
            return;
        }
    }
    FSSLLib = libCustom;
}

int TGeralConf::FormaEmissaoCodigo() const {
    return std::stoi(TipoEmissaoToStr(FormaEmissao));
}

std::string TGeralConf::FormatoAlerta() const {
    for (const char *marca : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"}) {
        if (FFormatoAlerta.find(marca) != std::string::npos)
            return FFormatoAlerta;
    }
    return TGeradorOpcoes().FormatoAlerta;
}

void TGeralConf::Assign(const TGeralConf &De) {
    SetSSLCryptLib(De.SSLCryptLib());
    SetSSLHttpLib(De.SSLHttpLib());
    SetSSLXmlSignLib(De.SSLXmlSignLib());
    FormaEmissao = De.FormaEmissao;
    Salvar = De.Salvar;
    ExibirErroSchema = De.ExibirErroSchema;
    SetFormatoAlerta(De.FormatoAlerta());
    RetirarAcentos = De.RetirarAcentos;
    RetirarEspacos = De.RetirarEspacos;
    IdentarXML = De.IdentarXML;
    ValidarDigest = De.ValidarDigest;
}

void TGeralConf::GravarIni(rtl::TMemIniFile &AIni) const {
    AIni.WriteInteger(DFe, "SSLCryptLib", FSSLCryptLib);
    AIni.WriteInteger(DFe, "SSLHttpLib", FSSLHttpLib);
    AIni.WriteInteger(DFe, "SSLXmlSignLib", FSSLXmlSignLib);
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    AIni.WriteInteger(sessao, "FormaEmissao", FormaEmissao);
    AIni.WriteBool(sessao, "SalvarGer", Salvar);
    AIni.WriteBool(sessao, "ExibirErroSchema", ExibirErroSchema);
    AIni.WriteString(sessao, "FormatoAlerta", FormatoAlerta());
    AIni.WriteBool(sessao, "RetirarAcentos", RetirarAcentos);
    AIni.WriteBool(sessao, "RetirarEspacos", RetirarEspacos);
    AIni.WriteBool(sessao, "IdentarXML", IdentarXML);
    AIni.WriteBool(sessao, "ValidarDigest", ValidarDigest);
}

void TGeralConf::LerIni(const rtl::TMemIniFile &AIni) {
    SetSSLCryptLib(ReadOrdinal(AIni, DFe, "SSLCryptLib", FSSLCryptLib, cryWinCrypt));
    SetSSLHttpLib(ReadOrdinal(AIni, DFe, "SSLHttpLib", FSSLHttpLib, httpIndy));
    SetSSLXmlSignLib(ReadOrdinal(AIni, DFe, "SSLXmlSignLib", FSSLXmlSignLib, xsLibXml2));
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    FormaEmissao = ReadOrdinal(AIni, sessao, "FormaEmissao", FormaEmissao, teOffLine);
    Salvar = AIni.ReadBool(sessao, "SalvarGer", Salvar);
    ExibirErroSchema = AIni.ReadBool(sessao, "ExibirErroSchema", ExibirErroSchema);
    SetFormatoAlerta(AIni.ReadString(sessao, "FormatoAlerta", FormatoAlerta()));
    RetirarAcentos = AIni.ReadBool(sessao, "RetirarAcentos", RetirarAcentos);
    RetirarEspacos = AIni.ReadBool(sessao, "RetirarEspacos", RetirarEspacos);
    IdentarXML = AIni.ReadBool(sessao, "IdentarXML", IdentarXML);
    ValidarDigest = AIni.ReadBool(sessao, "ValidarDigest", ValidarDigest);
}

// ---- TWebServicesConf

void TWebServicesConf::SetUF(const std::string &Value) {
    int codigo = SiglaParaCodigoUF(Value);
    if (codigo < 0)
        return;
    FUF = Value;
    FUFCodigo = codigo;
}

int TWebServicesConf::AmbienteCodigo() const {
    return std::stoi(TipoAmbienteToStr(Ambiente));
}

void TWebServicesConf::SetProxyHost(const std::string &Value) {
    if (Value == FProxyHost)
        return;
    FProxyHost = Value;
    if (auto *ssl = SSL())
        ssl->SetProxyHost(Value);
}

void TWebServicesConf::SetProxyPort(const std::string &Value) {
    if (Value == FProxyPort)
        return;
    FProxyPort = Value;
    if (auto *ssl = SSL())
        ssl->SetProxyPort(Value);
}

void TWebServicesConf::SetProxyUser(const std::string &Value) {
    if (Value == FProxyUser)
        return;
    FProxyUser = Value;
    if (auto *ssl = SSL())
        ssl->SetProxyUser(Value);
}

void TWebServicesConf::SetProxyPass(const std::string &Value) {
    if (Value == FProxyPass)
        return;
    FProxyPass = Value;
    if (auto *ssl = SSL())
        ssl->SetProxyPass(Value);
}

void TWebServicesConf::SetTentativas(int Value) {
    FTentativas = Value < 1 ? 5 : Value;
}

void TWebServicesConf::SetIntervaloTentativas(std::uint32_t Value) {
    FIntervaloTentativas = Value <= 1000 ? 1000 : Value;
}

void TWebServicesConf::SetTimeOut(int Value) {
    if (Value < 0)
        Value = DefaultTimeOut;
    if (Value == FTimeOut)
        return;
    FTimeOut = Value;
    if (auto *ssl = SSL())
        ssl->SetTimeOut(Value);
}

void TWebServicesConf::SetTimeOutPorThread(bool Value) {
    if (Value == FTimeOutPorThread)
        return;
    FTimeOutPorThread = Value;
    if (auto *ssl = SSL())
        ssl->SetTimeOutPorThread(Value);
}

void TWebServicesConf::SetSSLType(TSSLType Value) {
    if (Value == FSSLType)
        return;
    FSSLType = Value;
    if (auto *ssl = SSL())
        ssl->SetSSLType(Value);
}

void TWebServicesConf::LerParams() {
    std::string arquivo = FPConfiguracoes.Arquivos().IniServicos();
    std::error_code ec;
    if (!arquivo.empty() && std::filesystem::is_regular_file(arquivo, ec))
        LerParamsDoArquivo(arquivo);
    else
        LerParamsDoRecurso();
}

void TWebServicesConf::LerParamsDoArquivo(const std::string &NomeArquivo) {
    FParams.LoadFromFile(NomeArquivo);
}

void TWebServicesConf::LerParamsDoRecurso() {
    FParams.SetText(BuiltInResource(ResourceName));
}

// Without a key of its own the proxy password is scrambled with the host (when
// reading, the host just read).
std::string TWebServicesConf::ProxyPasswordKey() const {
    const std::string &chave = FPConfiguracoes.ChaveCryptINI();
    return rtl::TrimControls(chave).empty() ? FProxyHost : chave;
}

void TWebServicesConf::Assign(const TWebServicesConf &De) {
    SetUF(De.UF());
    FTimeZoneConf.Assign(De.TimeZoneConf());
    SetProxyHost(De.ProxyHost());
    SetProxyPort(De.ProxyPort());
    SetProxyUser(De.ProxyUser());
    SetProxyPass(De.ProxyPass());
    Ambiente = De.Ambiente;
    Salvar = De.Salvar;
    SetTimeOut(De.TimeOut());
    SetTimeOutPorThread(De.TimeOutPorThread());
    Visualizar = De.Visualizar;
    AjustaAguardaConsultaRet = De.AjustaAguardaConsultaRet;
    AguardarConsultaRet = De.AguardarConsultaRet;
    SetIntervaloTentativas(De.IntervaloTentativas());
    SetTentativas(De.Tentativas());
    SetSSLType(De.SSLType());
    QuebradeLinha = De.QuebradeLinha;
    VirtualServiceHost = De.VirtualServiceHost;
    ResourceName = De.ResourceName;
    FParams = De.Params();
}

void TWebServicesConf::GravarIni(rtl::TMemIniFile &AIni) const {
    AIni.WriteString(DFe, "UF", FUF);
    AIni.WriteInteger(DFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao());
    AIni.WriteString(DFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr());
    AIni.WriteString(Proxy, "Servidor", FProxyHost);
    AIni.WriteString(Proxy, "Porta", FProxyPort);
    AIni.WriteString(Proxy, "Usuario", FProxyUser);
    AIni.WriteString(Proxy, "Senha", rtl::EncodeBase64(rtl::CriptografarTexto(FProxyPass, ProxyPasswordKey())));
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    AIni.WriteInteger(sessao, "Ambiente", Ambiente);
    AIni.WriteBool(sessao, "SalvarWS", Salvar);
    AIni.WriteInteger(sessao, "Timeout", FTimeOut);
    AIni.WriteBool(sessao, "TimeoutPorThread", FTimeOutPorThread);
    AIni.WriteBool(sessao, "Visualizar", Visualizar);
    AIni.WriteBool(sessao, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    AIni.WriteInteger(sessao, "AguardarConsultaRet", AguardarConsultaRet);
    AIni.WriteInteger(sessao, "IntervaloTentativas", FIntervaloTentativas);
    AIni.WriteInteger(sessao, "Tentativas", FTentativas);
    AIni.WriteInteger(sessao, "SSLType", FSSLType);
    AIni.WriteString(sessao, "QuebradeLinha", QuebradeLinha);
    AIni.WriteString(sessao, "VirtualServiceHost", VirtualServiceHost);
}

void TWebServicesConf::LerIni(const rtl::TMemIniFile &AIni) {
    SetUF(AIni.ReadString(DFe, "UF", FUF));
    FTimeZoneConf.SetModoDeteccao(ReadOrdinal(AIni, DFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao(), tzManual));
    FTimeZoneConf.SetTimeZoneStr(AIni.ReadString(DFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr()));
    SetProxyHost(AIni.ReadString(Proxy, "Servidor", FProxyHost));
    SetProxyPort(AIni.ReadString(Proxy, "Porta", FProxyPort));
    SetProxyUser(AIni.ReadString(Proxy, "Usuario", FProxyUser));
    SetProxyPass(rtl::CriptografarTexto(ReadBase64(AIni, Proxy, "Senha"), ProxyPasswordKey()));
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    Ambiente = ReadOrdinal(AIni, sessao, "Ambiente", Ambiente, taHomologacao);
    Salvar = AIni.ReadBool(sessao, "SalvarWS", Salvar);
    SetTimeOut(ReadInt(AIni, sessao, "Timeout", FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(sessao, "TimeoutPorThread", FTimeOutPorThread));
    Visualizar = AIni.ReadBool(sessao, "Visualizar", Visualizar);
    AjustaAguardaConsultaRet = AIni.ReadBool(sessao, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    AguardarConsultaRet = ReadCardinal(AIni, sessao, "AguardarConsultaRet", AguardarConsultaRet);
    SetIntervaloTentativas(ReadCardinal(AIni, sessao, "IntervaloTentativas", FIntervaloTentativas));
    SetTentativas(ReadInt(AIni, sessao, "Tentativas", FTentativas));
    SetSSLType(ReadOrdinal(AIni, sessao, "SSLType", FSSLType, LT_SSHv2));
    QuebradeLinha = AIni.ReadString(sessao, "QuebradeLinha", QuebradeLinha);
    VirtualServiceHost = AIni.ReadString(sessao, "VirtualServiceHost", VirtualServiceHost);
}

// ---- TCertificadosConf

void TCertificadosConf::SetURLPFX(const std::string &Value) {
    if (Value == FURLPFX)
        return;
    FURLPFX = Value;
    if (auto *ssl = SSL())
        ssl->SetURLPFX(Value);
}

void TCertificadosConf::SetArquivoPFX(const std::string &Value) {
    if (Value == FArquivoPFX)
        return;
    FArquivoPFX = Value;
    if (auto *ssl = SSL())
        ssl->SetArquivoPFX(Value);
}

void TCertificadosConf::SetDadosPFX(const std::string &Value) {
    if (Value == FDadosPFX)
        return;
    FDadosPFX = Value;
    if (auto *ssl = SSL())
        ssl->SetDadosPFX(Value);
}

void TCertificadosConf::SetNumeroSerie(const std::string &Value) {
    if (Value == FNumeroSerie)
        return;
    FNumeroSerie = LimparNumeroSerie(Value);
    if (auto *ssl = SSL())
        ssl->SetNumeroSerie(FNumeroSerie);
}

std::string TCertificadosConf::Senha() const {
    return rtl::CriptografarTexto(FSenha, FK);
}

void TCertificadosConf::SetSenha(const std::string &Value) {
    if (!FK.empty() && rtl::CriptografarTexto(Value, FK) == FSenha)
        return;
    FK = rtl::DataHoraParaTexto(rtl::Now(), "hhnnsszzz");
    FSenha = rtl::CriptografarTexto(Value, FK);
    if (auto *ssl = SSL())
        ssl->SetSenha(Value);
}

void TCertificadosConf::Assign(const TCertificadosConf &De) {
    SetURLPFX(De.URLPFX());
    SetArquivoPFX(De.ArquivoPFX());
    SetDadosPFX(De.DadosPFX());
    SetSenha(De.Senha());
    SetNumeroSerie(De.NumeroSerie());
    VerificarValidade = De.VerificarValidade;
}

// The PFX bytes are XORed with the key whole: the password's scramble keeps
// a byte equal to its key byte, which would turn every zero byte of the PFX
// into a key byte on the way back.
void TCertificadosConf::GravarIni(rtl::TMemIniFile &AIni) const {
    const std::string &chave = FPConfiguracoes.ChaveCryptINI();
    AIni.WriteString(DFe, "URLPFX", FURLPFX);
    AIni.WriteString(DFe, "ArquivoPFX", FArquivoPFX);
    AIni.WriteString(DFe, "DadosPFX", rtl::EncodeBase64(rtl::XorWithKey(FDadosPFX, chave)));
    AIni.WriteString(DFe, "Senha", rtl::EncodeBase64(rtl::CriptografarTexto(Senha(), chave)));
    AIni.WriteString(DFe, "NumeroSerie", FNumeroSerie);
    AIni.WriteBool(DFe, "VerificarValidade", VerificarValidade);
}

void TCertificadosConf::LerIni(const rtl::TMemIniFile &AIni) {
    const std::string &chave = FPConfiguracoes.ChaveCryptINI();
    SetURLPFX(AIni.ReadString(DFe, "URLPFX", FURLPFX));
    SetArquivoPFX(AIni.ReadString(DFe, "ArquivoPFX", FArquivoPFX));
    SetDadosPFX(rtl::XorWithKey(ReadBase64(AIni, DFe, "DadosPFX"), chave));
    SetSenha(rtl::CriptografarTexto(ReadBase64(AIni, DFe, "Senha"), chave));
    SetNumeroSerie(AIni.ReadString(DFe, "NumeroSerie", FNumeroSerie));
    VerificarValidade = AIni.ReadBool(DFe, "VerificarValidade", VerificarValidade);
}

// ---- TArquivosConf

std::string TOrdenacaoPathItem::GetDisplayName() const {
    switch (Item) {
    case opNenhum:
        return "(nenhum)";
    case opCNPJ:
        return "CNPJ";
    case opModelo:
        return "Modelo";
    case opData:
        return "Data";
    case opLiteral:
        return "Literal";
    default:
        return "";
    }
}

std::string TArquivosConf::PathSalvar() const {
    if (FPathSalvar.empty() && FPConfiguracoes.Owner())
        FPathSalvar = rtl::ProgramFolder() + "Docs";
    FPathSalvar = CaminhoComBarra(rtl::TrimControls(FPathSalvar));
    return FPathSalvar;
}

std::string TArquivosConf::PathSchemas() const {
    if (FPathSchemas.empty() && FPConfiguracoes.Owner())
        FPathSchemas = rtl::ProgramFolder() + "Schemas";
    FPathSchemas = CaminhoComBarra(rtl::TrimControls(FPathSchemas));
    return FPathSchemas;
}

std::string TArquivosConf::IniServicos() const {
    if (FIniServicos.empty())
        FIniServicos = rtl::ProgramFolder() + FPConfiguracoes.WebServices().ResourceName + ".ini";
    return SlashPath(FIniServicos);
}

void TArquivosConf::SetSepararPorMes(bool Value) {
    FSepararPorMes = Value;
    if (!Value)
        FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool Value) {
    FSepararPorDia = Value;
    if (Value)
        FSepararPorMes = true;
}

std::string TArquivosConf::GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                                   const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) {
    std::string pasta = APath.empty() ? PathSalvar() : SlashPath(APath);
    if (OrdenacaoPath.empty()) {
        if (SepararPorCNPJ)
            OrdenacaoPath.push_back({opCNPJ});
        if (SepararPorIE)
            OrdenacaoPath.push_back({opIE});
        if (SepararPorModelo)
            OrdenacaoPath.push_back({opModelo});
        if (FSepararPorAno || FSepararPorMes || FSepararPorDia)
            OrdenacaoPath.push_back({opData});
        if (AdicionarLiteral)
            OrdenacaoPath.push_back({opLiteral});
    }
    auto acrescentar = [&pasta](const std::string &segmento) { pasta = CaminhoComBarra(pasta) + segmento; };
    TDfxDFe *owner = FPConfiguracoes.Owner();
    for (const auto &item : OrdenacaoPath) {
        switch (item.Item) {
        case opCNPJ: {
            std::string digitos = rtl::SomenteDigitos(CNPJ);
            if (digitos.empty() && owner)
                digitos = rtl::SomenteDigitos(owner->SSL().CertCNPJ());
            if (!digitos.empty())
                acrescentar(digitos);
            break;
        }
        case opModelo:
            acrescentar(ModeloDescr.empty() && owner ? owner->GetNomeModeloDFe() : ModeloDescr);
            break;
        case opData: {
            rtl::Word ano, mes, dia;
            rtl::DecodeDate(Data == 0 ? rtl::Now() : Data, ano, mes, dia);
            if (FSepararPorAno)
                acrescentar(rtl::ZerosEsquerda(ano, 4));
            if (FSepararPorMes) {
                acrescentar((FSepararPorAno ? "" : rtl::ZerosEsquerda(ano, 4)) + rtl::ZerosEsquerda(mes, 2));
                if (FSepararPorDia)
                    acrescentar(rtl::ZerosEsquerda(dia, 2));
            }
            break;
        }
        case opLiteral:
            if (!ALiteral.empty() && !std::string_view(pasta).ends_with(ALiteral))
                acrescentar(ALiteral);
            break;
        case opIE: {
            std::string digitos = rtl::SomenteDigitos(IE);
            if (!digitos.empty())
                acrescentar(digitos);
            break;
        }
        case opNenhum:
            break;
        }
    }
    if (!pasta.empty())
        std::filesystem::create_directories(pasta);
    return pasta;
}

std::string TArquivosConf::WithEventFolder(const std::string &Pasta, TnfxTpEvento tipoEvento) const {
    if (!AdicionarLiteral)
        return Pasta;
    std::string pasta = CaminhoComBarra(Pasta) + TpEventoParaNomeEvento(tipoEvento);
    std::filesystem::create_directories(pasta);
    return pasta;
}

std::string TArquivosConf::DownloadBase(const std::string &xNome) {
    if (DownloadDFe.PathDownload.empty())
        DownloadDFe.PathDownload = PathSalvar();
    if (DownloadDFe.SepararPorNome && !xNome.empty())
        return CaminhoComBarra(DownloadDFe.PathDownload) + SomenteLetrasEDigitos(xNome);
    return DownloadDFe.PathDownload;
}

std::string TArquivosConf::GetPathDownload(const std::string &xNome, const std::string &CNPJ, const std::string &IE,
                                           rtl::TDateTime Data) {
    return GetPath(DownloadBase(xNome), "Down", CNPJ, IE, Data);
}

std::string TArquivosConf::GetPathDownloadEvento(TnfxTpEvento tipoEvento, const std::string &xNome,
                                                 const std::string &CNPJ, const std::string &IE, rtl::TDateTime Data) {
    return WithEventFolder(GetPath(DownloadBase(xNome), "Evento", CNPJ, IE, Data), tipoEvento);
}

void TArquivosConf::Assign(const TArquivosConf &De) {
    FPathSalvar = De.PathSalvar();
    FPathSchemas = De.PathSchemas();
    FIniServicos = De.IniServicos();
    Salvar = De.Salvar;
    AdicionarLiteral = De.AdicionarLiteral;
    SepararPorCNPJ = De.SepararPorCNPJ;
    SepararPorIE = De.SepararPorIE;
    SepararPorModelo = De.SepararPorModelo;
    SetSepararPorAno(De.SepararPorAno());
    SetSepararPorMes(De.SepararPorMes());
    SetSepararPorDia(De.SepararPorDia());
    OrdenacaoPath = De.OrdenacaoPath;
    DownloadDFe = De.DownloadDFe;
}

void TArquivosConf::GravarIni(rtl::TMemIniFile &AIni) const {
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    AIni.WriteString(sessao, "PathSalvar", PathSalvar());
    AIni.WriteString(sessao, "PathSchemas", PathSchemas());
    AIni.WriteString(sessao, "IniServicos", IniServicos());
    AIni.WriteBool(sessao, "SalvarArq", Salvar);
    AIni.WriteBool(sessao, "AdicionarLiteral", AdicionarLiteral);
    AIni.WriteBool(sessao, "SepararPorCNPJ", SepararPorCNPJ);
    AIni.WriteBool(sessao, "SepararPorIE", SepararPorIE);
    AIni.WriteBool(sessao, "SepararPorModelo", SepararPorModelo);
    AIni.WriteBool(sessao, "SepararPorAno", FSepararPorAno);
    AIni.WriteBool(sessao, "SepararPorMes", FSepararPorMes);
    AIni.WriteBool(sessao, "SepararPorDia", FSepararPorDia);
    AIni.WriteString(sessao, "Download.PathDownload", DownloadDFe.PathDownload);
    AIni.WriteBool(sessao, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

void TArquivosConf::LerIni(const rtl::TMemIniFile &AIni) {
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    FPathSalvar = AIni.ReadString(sessao, "PathSalvar", PathSalvar());
    FPathSchemas = AIni.ReadString(sessao, "PathSchemas", PathSchemas());
    FIniServicos = AIni.ReadString(sessao, "IniServicos", IniServicos());
    Salvar = AIni.ReadBool(sessao, "SalvarArq", Salvar);
    AdicionarLiteral = AIni.ReadBool(sessao, "AdicionarLiteral", AdicionarLiteral);
    SepararPorCNPJ = AIni.ReadBool(sessao, "SepararPorCNPJ", SepararPorCNPJ);
    SepararPorIE = AIni.ReadBool(sessao, "SepararPorIE", SepararPorIE);
    SepararPorModelo = AIni.ReadBool(sessao, "SepararPorModelo", SepararPorModelo);
    SetSepararPorAno(AIni.ReadBool(sessao, "SepararPorAno", FSepararPorAno));
    SetSepararPorMes(AIni.ReadBool(sessao, "SepararPorMes", FSepararPorMes));
    SetSepararPorDia(AIni.ReadBool(sessao, "SepararPorDia", FSepararPorDia));
    DownloadDFe.PathDownload = AIni.ReadString(sessao, "Download.PathDownload", DownloadDFe.PathDownload);
    DownloadDFe.SepararPorNome = AIni.ReadBool(sessao, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

// ---- TRespTecConf

void TRespTecConf::Assign(const TRespTecConf &De) {
    IdCSRT = De.IdCSRT;
    CSRT = De.CSRT;
}

void TRespTecConf::GravarIni(rtl::TMemIniFile &AIni) const {
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    AIni.WriteInteger(sessao, "IdCSRT", IdCSRT);
    AIni.WriteString(sessao, "CSRT", CSRT);
}

void TRespTecConf::LerIni(const rtl::TMemIniFile &AIni) {
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    IdCSRT = ReadInt(AIni, sessao, "IdCSRT", IdCSRT);
    CSRT = AIni.ReadString(sessao, "CSRT", CSRT);
}

// ---- TConfiguracoes

TConfiguracoes::TConfiguracoes(TDfxDFe *AOwner)
    : FPGeral(std::make_unique<TGeralConf>(*this)), FPWebServices(std::make_unique<TWebServicesConf>(*this)),
      FPCertificados(std::make_unique<TCertificadosConf>(*this)), FPArquivos(std::make_unique<TArquivosConf>(*this)),
      FPRespTec(std::make_unique<TRespTecConf>(*this)), FOwner(AOwner) {}

TConfiguracoes::~TConfiguracoes() = default;

void TConfiguracoes::Assign(const TConfiguracoes &De) {
    FPGeral->Assign(De.Geral());
    FPWebServices->Assign(De.WebServices());
    FPCertificados->Assign(De.Certificados());
    FPArquivos->Assign(De.Arquivos());
    FPRespTec->Assign(De.RespTec());
}

// Written into a copy first: a value the INI cannot hold (a line break)
// leaves AIni as it was.
void TConfiguracoes::GravarIni(rtl::TMemIniFile &AIni) const {
    rtl::TMemIniFile ini = AIni;
    try {
        FPGeral->GravarIni(ini);
        FPWebServices->GravarIni(ini);
        FPCertificados->GravarIni(ini);
        FPArquivos->GravarIni(ini);
        FPRespTec->GravarIni(ini);
    } catch (const rtl::EIniFileError &e) {
        throw EDfxDFeException(e.what());
    }
    AIni = std::move(ini);
}

void TConfiguracoes::LerIni(const rtl::TMemIniFile &AIni) {
    FPGeral->LerIni(AIni);
    FPWebServices->LerIni(AIni);
    FPCertificados->LerIni(AIni);
    FPArquivos->LerIni(AIni);
    FPRespTec->LerIni(AIni);
}

void TConfiguracoes::LerParams(const std::string &NomeArqParams) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(SlashPath(NomeArqParams), ec))
        throw EDfxDFeException("Arquivo de Parâmetro não encontrado: " + NomeArqParams);
    rtl::TStringList linhas;
    linhas.LoadFromFile(SlashPath(NomeArqParams));
    FPWebServices->SetParams(linhas);
}

} // namespace nfe
