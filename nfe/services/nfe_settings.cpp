/*
 * Holds the NF-e part of the component's settings: general options, file folders and the object
 * that joins them. Each part extends a base part, and its copy, save and load methods run the base
 * version first and then handle the NF-e fields. Saving and loading share the ini section named by
 * the owning settings object, and skip the NF-e fields when that name is empty. The model, the CSC
 * and its id pass through setters even when copied or loaded, so their normal form holds however
 * they arrive. The folder methods build on the base class's GetPath.
 */
#include "nfe/services/nfe_settings.h"

#include <charconv>

#include "nfe/services/dfe_component.h"
#include "nfe/services/settings_ini.h"
#include "platform/rtl/ascii_text.h"

namespace nfe {

// ---- TGeralConfNFe

void TGeralConfNFe::SetModeloDF(TnfxModeloDF Value) {
    // The enumerator and its numeric code must change together; moNFCe, for instance, goes with
    // 65. The code is what Inutilizar sends.
    FModeloDF = Value;
    FModeloDFCodigo = std::stoi(ModeloDFToStr(Value));
}

void TGeralConfNFe::SetIdCSC(const std::string &Value) {
    if (Value == FIdCSC)
        return;
    // The id is stored as a number padded to six digits: "1" becomes "000001", "-5" becomes
    // "-000005", and "1234567" stays as it is. Text that is not wholly a number, such as "12a", or
    // that overflows becomes "000000".
    long long numero = 0;
    auto [fim, erro] = std::from_chars(Value.data(), Value.data() + Value.size(), numero);
    if (erro != std::errc() || fim != Value.data() + Value.size())
        numero = 0;
    std::string digitos = std::to_string(numero < 0 ? -numero : numero);
    if (digitos.size() < 6)
        digitos.insert(0, 6 - digitos.size(), '0');
    FIdCSC = (numero < 0 ? "-" : "") + digitos;
}

void TGeralConfNFe::SetCSC(const std::string &Value) {
    if (Value == FCSC)
        return;
    // The stored code is trimmed, so one pasted with a line break at its end is kept without it.
    FCSC = rtl::TrimControls(Value);
}

void TGeralConfNFe::Assign(const TGeralConf &De) {
    TGeralConf::Assign(De);
    // A source that is not an NF-e settings object gives just its base fields; the NF-e fields
    // here then keep their values.
    if (const auto *nfe = dynamic_cast<const TGeralConfNFe *>(&De)) {
        SetModeloDF(nfe->ModeloDF());
        VersaoDF = nfe->VersaoDF;
        AtualizarXMLCancelado = nfe->AtualizarXMLCancelado;
        SetIdCSC(nfe->IdCSC());
        SetCSC(nfe->CSC());
        VersaoQRCode = nfe->VersaoQRCode;
        CamposFatObrigatorios = nfe->CamposFatObrigatorios;
        ForcarGerarTagRejeicao938 = nfe->ForcarGerarTagRejeicao938;
    }
}

void TGeralConfNFe::GravarIni(rtl::TMemIniFile &AIni) const {
    TGeralConf::GravarIni(AIni);
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    AIni.WriteString(sessao, "IdCSC", FIdCSC);
    AIni.WriteString(sessao, "CSC", FCSC);
    // Enumerations are stored as their ordinals, so reordering the enumerators would change the
    // meaning of files already saved.
    AIni.WriteInteger(sessao, "ModeloDF", FModeloDF);
    AIni.WriteInteger(sessao, "VersaoDF", VersaoDF);
    AIni.WriteBool(sessao, "AtualizarXMLCancelado", AtualizarXMLCancelado);
    AIni.WriteInteger(sessao, "VersaoQRCode", VersaoQRCode);
    AIni.WriteBool(sessao, "CamposFatObrigatorios", CamposFatObrigatorios);
    // The key's name differs from the field's; LerIni must use the same name or the setting is
    // lost on reload.
    AIni.WriteInteger(sessao, "TagNT2018005", ForcarGerarTagRejeicao938);
}

void TGeralConfNFe::LerIni(const rtl::TMemIniFile &AIni) {
    TGeralConf::LerIni(AIni);
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    // The current value is the default, so a key absent from the file leaves the setting alone. An
    // unset id also stays empty, as the setter returns early on an equal value.
    SetIdCSC(AIni.ReadString(sessao, "IdCSC", FIdCSC));
    SetCSC(AIni.ReadString(sessao, "CSC", FCSC));
    // The last argument is the highest enumerator accepted, so a value added after it needs this
    // bound raised here.
    SetModeloDF(ReadOrdinal(AIni, sessao, "ModeloDF", FModeloDF, moNFCe));
    VersaoDF = ReadOrdinal(AIni, sessao, "VersaoDF", VersaoDF, ve400);
    AtualizarXMLCancelado = AIni.ReadBool(sessao, "AtualizarXMLCancelado", AtualizarXMLCancelado);
    VersaoQRCode = ReadOrdinal(AIni, sessao, "VersaoQRCode", VersaoQRCode, veqr200);
    CamposFatObrigatorios = AIni.ReadBool(sessao, "CamposFatObrigatorios", CamposFatObrigatorios);
    ForcarGerarTagRejeicao938 = ReadOrdinal(AIni, sessao, "TagNT2018005", ForcarGerarTagRejeicao938, fgtSempre);
}

// ---- TArquivosConfNFe

void TArquivosConfNFe::Assign(const TArquivosConf &De) {
    TArquivosConf::Assign(De);
    // As with the general options, the NF-e folders and switches are copied only from a source of
    // this same type.
    if (const auto *nfe = dynamic_cast<const TArquivosConfNFe *>(&De)) {
        EmissaoPathNFe = nfe->EmissaoPathNFe;
        SalvarEvento = nfe->SalvarEvento;
        SalvarApenasNFeProcessadas = nfe->SalvarApenasNFeProcessadas;
        NormatizarMunicipios = nfe->NormatizarMunicipios;
        PathNFe = nfe->PathNFe;
        PathInu = nfe->PathInu;
        PathEvento = nfe->PathEvento;
        PathArquivoMunicipios = nfe->PathArquivoMunicipios;
    }
}

void TArquivosConfNFe::GravarIni(rtl::TMemIniFile &AIni) const {
    TArquivosConf::GravarIni(AIni);
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    // Names here must match those in LerIni, which falls back to the current value for a missing
    // key and so would not report a mismatch.
    AIni.WriteBool(sessao, "SalvarEvento", SalvarEvento);
    AIni.WriteBool(sessao, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    AIni.WriteBool(sessao, "EmissaoPathNFe", EmissaoPathNFe);
    AIni.WriteBool(sessao, "NormatizarMunicipios", NormatizarMunicipios);
    AIni.WriteString(sessao, "PathNFe", PathNFe);
    AIni.WriteString(sessao, "PathInu", PathInu);
    AIni.WriteString(sessao, "PathEvento", PathEvento);
    AIni.WriteString(sessao, "PathArquivoMunicipios", PathArquivoMunicipios);
}

void TArquivosConfNFe::LerIni(const rtl::TMemIniFile &AIni) {
    TArquivosConf::LerIni(AIni);
    const std::string &sessao = FPConfiguracoes.SessaoIni();
    if (sessao.empty())
        return;
    SalvarEvento = AIni.ReadBool(sessao, "SalvarEvento", SalvarEvento);
    SalvarApenasNFeProcessadas = AIni.ReadBool(sessao, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    EmissaoPathNFe = AIni.ReadBool(sessao, "EmissaoPathNFe", EmissaoPathNFe);
    NormatizarMunicipios = AIni.ReadBool(sessao, "NormatizarMunicipios", NormatizarMunicipios);
    PathNFe = AIni.ReadString(sessao, "PathNFe", PathNFe);
    PathInu = AIni.ReadString(sessao, "PathInu", PathInu);
    PathEvento = AIni.ReadString(sessao, "PathEvento", PathEvento);
    PathArquivoMunicipios = AIni.ReadString(sessao, "PathArquivoMunicipios", PathArquivoMunicipios);
}

std::string TArquivosConfNFe::GetPathNFe(rtl::TDateTime Data, const std::string &CNPJ, const std::string &IE,
                                         int Modelo) {
    std::string modelo;
    // 0 means the caller names no model, and the owner's model name is used, or "NFe" without an
    // owner. 55 gives "NFe" and 65 "NFCe"; another number leaves the name empty.
    if (Modelo == 0)
        modelo = FPConfiguracoes.Owner() ? FPConfiguracoes.Owner()->GetNomeModeloDFe() : "NFe";
    else if (Modelo == 55)
        modelo = "NFe";
    else if (Modelo == 65)
        modelo = "NFCe";
    return GetPath(PathNFe, modelo, CNPJ, IE, Data, modelo);
}

std::string TArquivosConfNFe::GetPathInu(const std::string &CNPJ, const std::string &IE) {
    return GetPath(PathInu, "Inu", CNPJ, IE, 0);
}

std::string TArquivosConfNFe::GetPathEvento(TnfxTpEvento tipoEvento, const std::string &CNPJ, const std::string &IE,
                                            rtl::TDateTime Data) {
    // The folder for events is built first, then extended by event type.
    return WithEventFolder(GetPath(PathEvento, "Evento", CNPJ, IE, Data), tipoEvento);
}

// ---- TConfiguracoesNFe

TConfiguracoesNFe::TConfiguracoesNFe(TDfxDFe *AOwner) : TConfiguracoes(AOwner) {
    // The NF-e parts are put in place of general ones, because the component casts its settings to
    // this class and reads NF-e fields from them. Each part keeps a reference to this object and
    // asks for the section name only when saving or loading, so the name may be set after they are
    // made.
    FPGeral = std::make_unique<TGeralConfNFe>(*this);
    FPArquivos = std::make_unique<TArquivosConfNFe>(*this);
    FPSessaoIni = "NFe";
    WebServices().ResourceName = "DfxNFeServicos";
}

} // namespace nfe
