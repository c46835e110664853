/*
 * Builds the module's in-memory tables from one static description and carries settings from a
 * file, the company's rows and constants into the NF-e component and its printer. The constructor
 * sets starting values and links the data sources. DataModuleCreate must run before configuranfe,
 * because the settings record passes through tblconf_nf, one of the tables it makes.
 * ApplySettingsFile is the first half of configuranfe: it fills that table from the file or from
 * the defaults and copies the values on. What configuranfe sets afterwards replaces starting
 * values such as the document version, ve200 at first and ve400 from then on.
 */
#include "app/purchasing/nfe_data_module.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/purchasing/data_module.h"
#include "app/purchasing/display_rules.h"
#include "app/purchasing/layer_messages.h"
#include "app/purchasing/text_routines.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/streams.h"

namespace app {

namespace {

struct TMemoryField {
    const char *Name;
    db::TFieldType Type;
    int Size = 0;
};

// The member pointer names a table of the class rather than of one object, so a single static list
// can describe the tables of whichever Tdmdfx asks.
struct TMemoryTable {
    TModuleTable Tdmdfx::*Table;
    const char *Name;
    std::vector<TMemoryField> Fields;
};

// The list is built on the first call and kept. The tblconf_nf entry must keep step with
// DefaultSettings, which is read by position: a field added, removed or moved here needs the same
// change there.
const std::vector<TMemoryTable> &MemoryTables() {
    using db::ftBoolean, db::ftDate, db::ftFixedChar, db::ftFloat, db::ftInteger, db::ftString;
    static const std::vector<TMemoryTable> tables = {
        {&Tdmdfx::tblconf_nf,
         "tblconf_nf",
         {{"AguardarConsultaRet", ftInteger},
          {"AjustaAguardaConsultaRet", ftBoolean},
          {"IntervaloTentativas", ftInteger},
          {"Tentativas", ftInteger},
          {"TimeOut", ftInteger},
          {"SSLCryptLib", ftInteger},
          {"SSLHttpLib", ftInteger},
          {"SSLLib", ftInteger},
          {"SSLXmlSignLib", ftInteger},
          {"retentativas", ftInteger},
          {"NFCE_NFE_TLS_Protocolo", ftInteger}}},
        {&Tdmdfx::tbldup,
         "tbldup",
         {{"dup", ftString, 20}, {"venc", ftDate}, {"valor", ftFloat}, {"conta", ftInteger}, {"cc", ftInteger}}},
        {&Tdmdfx::tblparcelas,
         "tblparcelas",
         {{"dup", ftString, 20},
          {"dup_banco", ftString, 20},
          {"venc", ftDate},
          {"valor", ftFloat},
          {"forma", ftString, 20},
          {"vlnominal", ftFloat}}},
        {&Tdmdfx::tblendereco,
         "tblendereco",
         {{"cep", ftString, 10},
          {"tipo_logradouro", ftString, 30},
          {"endereco", ftString, 100},
          {"nro", ftString, 10},
          {"complemento", ftString, 15},
          {"bairro", ftString, 40},
          {"id_cidade", ftString, 12},
          {"cidade", ftString, 40},
          {"uf", ftString, 2},
          {"latitude", ftString, 15},
          {"longitude", ftString, 15}}},
        {&Tdmdfx::tblcidades, "tblcidades", {{"codigo", ftInteger}, {"cidade", ftString, 30}, {"uf", ftString, 2}}},
        {&Tdmdfx::tblcontas,
         "tblcontas",
         {{"codigo", ftInteger},
          {"descricao", ftString, 40},
          {"codigo_banco", ftInteger},
          {"descricao_banco", ftString, 30}}},
        {&Tdmdfx::tblcli,
         "tblcli",
         {{"codigo", ftInteger},
          {"filial", ftInteger},
          {"fantasia", ftString, 60},
          {"razao", ftString, 100},
          {"cnpj", ftString, 20},
          {"ie", ftString, 20},
          {"im", ftString, 20},
          {"endereco", ftString, 60},
          {"bairro", ftString, 30},
          {"cidade", ftString, 30},
          {"uf", ftString, 2},
          {"cep", ftString, 9},
          {"telefone", ftString, 60},
          {"email", ftString, 60},
          {"data", ftDate},
          {"dti", ftDate},
          {"dtf", ftDate}}},
        {&Tdmdfx::tblconfigetq,
         "tblconfigetq",
         {{"modelo_etiquetadora", ftInteger},
          {"porta_etiquetadora", ftFixedChar, 100},
          {"baud_porta_etiquetadora", ftInteger},
          {"modelo_etiqueta", ftInteger},
          {"titulo", ftString, 20}}},
    };
    return tables;
}

// A relative name, so the file that is found or written depends on the process's current folder at
// the time of the call.
constexpr const char *SettingsFile = "confnf.xml";

// The record "confnf.xml" starts with, in the order of tblconf_nf's fields.
constexpr std::int32_t DefaultSettings[] = {0, 0, 1000, 5, 10000, 2, 4, 3, 3, 3, 0};

// A provider number as the settings read it: "0" before the field's text, so
// that an empty field is 0.
std::int32_t ProviderNumber(const db::TDataSet &Settings, const char *FieldName) {
    return rtl::StrToInt("0" + Settings.FieldByName(FieldName)->AsString());
}

// The enumerator of Number when Count enumerators follow one another from 0.
template <class Enum> std::optional<Enum> Ordinal(std::int32_t Number, int Count) {
    // With a Count of 4 the numbers 0 to 3 pass and 4 gives nothing. The caller then skips the
    // setter, and the component keeps the value it had.
    if (Number < 0 || Number >= Count)
        return std::nullopt;
    return static_cast<Enum>(Number);
}

// The protocol numbers of the settings file; they skip TLS 1.3.
std::optional<nfe::TSSLType> ProtocolOf(std::int32_t Number) {
    // The position in the array is the number in the file: 0 gives LT_all, 5 gives LT_TLSv1_2 and
    // 7 gives nothing. An entry put in the middle would change the meaning of files already
    // written.
    static constexpr nfe::TSSLType protocols[] = {nfe::LT_all,     nfe::LT_SSLv2,   nfe::LT_SSLv3, nfe::LT_TLSv1,
                                                  nfe::LT_TLSv1_1, nfe::LT_TLSv1_2, nfe::LT_SSHv2};
    if (Number < 0 || Number >= static_cast<std::int32_t>(std::size(protocols)))
        return std::nullopt;
    return protocols[Number];
}

// The result is a full path fixed at the moment of the call, so a later change of the current
// folder does not move it.
std::string UnderCurrentFolder(const char *Sub) {
    std::string folder = std::filesystem::current_path().string();
    return folder + "/" + Sub;
}

} // namespace

TFileDialog::TFileDialog(Dialogs &Windows, TEntry Entry, std::string Filter) : FWindows(Windows), FEntry(Entry) {
    Settings.Filter = std::move(Filter);
}

// The stored member pointer picks the entry of Dialogs, which lets one class serve all the
// module's file dialogs. Settings still carries the last FileName when it is passed in.
bool TFileDialog::Execute() {
    Choice<std::string> chosen = (FWindows.*FEntry)(Settings);
    if (!chosen)
        return false;
    Settings.FileName = std::move(*chosen);
    return true;
}

// The dialogs are declared before FWindows and so are built first; they take the Windows parameter
// because the member is not yet bound at that point.
Tdmdfx::Tdmdfx(Tdm &Dm, Dialogs &Windows)
    : Selecionar_arquivo_abrir(Windows, &Dialogs::Selecionar_arquivo_abrir),
      Selecionar_arquivo_salvar(Windows, &Dialogs::Selecionar_arquivo_salvar, "Arquivos XML|*.XML"),
      selecionar_imagem(Windows, &Dialogs::selecionar_imagem, "Bitmaps (*.bmp)|*.bmp"),
      Selecionar_pasta(Windows, &Dialogs::Selecionar_pasta), FDm(Dm), FWindows(Windows) {
    // Starting values. configuranfe later replaces the UF, the waiting time and the document
    // version, and also the providers wherever the settings file holds a number in range.
    nfe::TConfiguracoesNFe &configuracoes = nfe.Configuracoes();
    nfe::TGeralConfNFe &geral = configuracoes.Geral();
    geral.SetSSLLib(nfe::libCapicom);
    geral.SetSSLCryptLib(nfe::cryCapicom);
    geral.SetSSLHttpLib(nfe::httpWinINet);
    geral.SetSSLXmlSignLib(nfe::xsMsXmlCapicom);
    geral.SetFormatoAlerta("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    geral.VersaoDF = nfe::ve200;
    geral.VersaoQRCode = nfe::veqr000;
    nfe::TWebServicesConf &webservices = configuracoes.WebServices();
    webservices.SetUF("SP");
    webservices.AguardarConsultaRet = 0;
    webservices.QuebradeLinha = "|";
    configuracoes.RespTec().IdCSRT = 0;
    // danfe is declared before nfe and so is destroyed after it, which keeps this link valid for
    // as long as nfe lives.
    nfe.SetDANFE(&danfe);

    danfe.MargemSuperior = danfe.MargemInferior = danfe.MargemEsquerda = danfe.MargemDireita = 0.7;
    danfe.PosCanhoto = nfe::prRodape;
    danfe.ExibeCampoFatura = false;
    nfe::TCasasDecimais &casas = danfe.CasasDecimais();
    casas.Formato = nfe::tdetInteger;
    casas.SetqCom(2);
    casas.SetvUnCom(2);
    casas.MaskqCom = ",0.00";
    casas.MaskvUnCom = ",0.00";
    danfe.ExpandeLogoMarcaConfig() = nfe::TExpandeLogoMarcaConfig{0, 0, 0, 0, false, true};

    validador.SetIgnorarChar("./-");

    // Installments show their amounts in two decimals, "0,00" when empty.
    for (TModuleTable *table : {&tbldup, &tblparcelas})
        table->SetTextRule("valor", [](db::TField &Field, std::string &Text, bool) {
            Text = AmountText(Field.IsNull() ? std::nullopt : std::optional<double>(Field.AsFloat()));
        });

    dtsparcelas.SetDataSet(&tblparcelas);
    dtscontas.SetDataSet(&tblcontas);
    dtscli.SetDataSet(&tblcli);
    dtscidades.SetDataSet(&tblcidades);
    dtsdup.SetDataSet(&tbldup);
    dtsenderecos.SetDataSet(&tblendereco);
}

// The sources are detached first, so that closing the tables no longer reaches whatever is linked
// through them.
Tdmdfx::~Tdmdfx() {
    for (db::TDataSource *source : {&dtsparcelas, &dtscontas, &dtscli, &dtscidades, &dtsdup, &dtsenderecos})
        source->SetDataSet(nullptr);
    for (TModuleTable *table :
         {&tblconf_nf, &tbldup, &tblparcelas, &tblendereco, &tblcidades, &tblcontas, &tblcli, &tblconfigetq})
        table->Close();
}

// The other five tables are not created until CreateDataSet is called for them. tblconf_nf has to
// be among these three because ApplySettingsFile opens and empties it.
void Tdmdfx::DataModuleCreate() {
    for (TModuleTable *table : {&tbldup, &tblendereco, &tblconf_nf})
        CreateDataSet(*table);
}

// Finds the description by comparing addresses, drops an earlier table of the same name and
// creates it again from the list. A table that is not one of this object's described members
// matches no entry and is left untouched.
void Tdmdfx::CreateDataSet(TModuleTable &Table) {
    for (const TMemoryTable &memory : MemoryTables()) {
        if (&(this->*memory.Table) != &Table)
            continue;
        // Closed first, because the names are set and the old table is deleted while this
        // component does not hold it open.
        Table.Close();
        Table.SetSessionName("local");
        Table.SetDatabaseName("Memory");
        Table.SetTableName(memory.Name);
        if (Table.Exists())
            Table.DeleteTable();
        // Without the clearing, a second creation would add the same fields to the definitions
        // left by the first.
        Table.FieldDefs().Clear();
        Table.IndexDefs().Clear();
        for (const TMemoryField &field : memory.Fields)
            Table.FieldDefs().Add(field.Name, field.Type, field.Size);
        Table.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, "", nullptr, "", "");
        Table.SetExclusive(true); // the module's alone, emptied at will
        Table.Open();
        return;
    }
}

// The order matters: when ApplySettingsFile raises, nothing from step 8 on is applied. The
// confignf row is read afresh on each call, whereas sistema is opened only when it is closed, so
// an open table is used as it stands. An empty operacao reads as "0" and selects the homologation
// environment; a number other than 0 selects production.
void Tdmdfx::configuranfe() {
    // 1. The company's NF-e row, then the workstation's file (steps 1 to 7).
    FDm.tblconfignf.Close();
    FDm.tblconfignf.Open();
    ApplySettingsFile();
    nfe::TConfiguracoesNFe &configuracoes = nfe.Configuracoes();
    nfe::TWebServicesConf &webservices = configuracoes.WebServices();
    nfe::TGeralConfNFe &geral = configuracoes.Geral();

    // 8.
    if (!FDm.tblsistema.Active())
        FDm.tblsistema.Open();
    webservices.SetUF(FDm.tblsistema.FieldByName("uf")->AsString());
    configuracoes.Certificados().SetNumeroSerie(FDm.tblconfignf.FieldByName("serie")->AsString());

    // 9.
    geral.FormaEmissao = nfe::teNormal;
    geral.Salvar = true;
    geral.VersaoDF = nfe::ve400;
    geral.SetModeloDF(nfe::moNFe);

    // 10.
    const std::string temp = UnderCurrentFolder("temp");
    // The four saving paths share one temp folder. Both it and the schemas folder hang on the
    // current folder at this call, so running from elsewhere moves them together.
    nfe::TArquivosConfNFe &arquivos = configuracoes.Arquivos();
    arquivos.SetPathSalvar(temp);
    arquivos.PathNFe = temp;
    arquivos.PathEvento = temp;
    arquivos.PathInu = temp;
    arquivos.SetPathSchemas(UnderCurrentFolder("Schemas"));
    arquivos.Salvar = true;
    arquivos.EmissaoPathNFe = true;
    arquivos.SepararPorModelo = true;
    arquivos.SetSepararPorMes(true);
    arquivos.SalvarApenasNFeProcessadas = true;

    // 11.
    danfe.SetPathPDF(temp);
    danfe.Sistema.clear();
    danfe.LogoemCima = false;

    // 12.
    webservices.Ambiente = rtl::StrToInt("0" + FDm.tblconfignf.FieldByName("operacao")->AsString()) != 0
                               ? nfe::taProducao
                               : nfe::taHomologacao;

    // 13.
    danfe.SetTipoDANFE(nfe::tiRetrato);
    danfe.Email = FDm.tblsistema.FieldByName("email")->AsString();
    danfe.ExibeEAN = false;
    // The constructor's margin of 0.7 is not 0 and therefore stands; 5 is put in only where a
    // margin is exactly 0.
    if (danfe.MargemEsquerda == 0)
        danfe.MargemEsquerda = 5;
    if (danfe.MargemDireita == 0)
        danfe.MargemDireita = 5;
}

// Leaves tblconf_nf on the record that was applied. The two groups of settings treat bad values
// differently: a provider or protocol number out of range is skipped, while in step 7 a text that
// is no integer raises, after the providers have already been set.
void Tdmdfx::ApplySettingsFile() {
    if (!tblconf_nf.Active())
        tblconf_nf.Open();
    // Without this the defaults would be appended beside the record of an earlier call.
    tblconf_nf.EmptyTable();

    // 2. The settings file, written with the defaults when missing.
    if (std::filesystem::exists(SettingsFile)) {
        // Other processes may still read the file while it is loaded, but not write to it.
        rtl::TFileStream file(SettingsFile, rtl::fmOpenRead | rtl::fmShareDenyWrite);
        tblconf_nf.LoadFromStream(file);
        // The FieldByName calls below read the current record, so the cursor has to stand on it.
        tblconf_nf.First();
    } else {
        tblconf_nf.Append();
        // Field i takes DefaultSettings[i]: the third field, IntervaloTentativas, gets 1000 and
        // the fourth, Tentativas, gets 5. A boolean field takes its number as false for 0 and true
        // otherwise.
        for (int i = 0; i < tblconf_nf.FieldCount(); ++i) {
            db::TField &field = *tblconf_nf.Fields(i);
            if (field.DataType() == db::ftBoolean)
                field.SetAsBoolean(DefaultSettings[i] != 0);
            else
                field.SetAsInteger(DefaultSettings[i]);
        }
        // Posted before saving, since a record still being entered is not yet part of the table.
        tblconf_nf.Post();
        rtl::TFileStream file(SettingsFile, rtl::fmCreate);
        tblconf_nf.SaveToStream(file);
    }

    // 3.
    if (nfe::TNotasFiscais *notas = nfe.NotasFiscais())
        notas->Clear();

    // 4. The providers; a preset of SSLLib replaces the two choices before it.
    const auto cryptLib = Ordinal<nfe::TSSLCryptLib>(ProviderNumber(tblconf_nf, "SSLCryptLib"), 4);
    const auto httpLib = Ordinal<nfe::TSSLHttpLib>(ProviderNumber(tblconf_nf, "SSLHttpLib"), 5);
    const auto sslLib = Ordinal<nfe::TSSLLib>(ProviderNumber(tblconf_nf, "SSLLib"), 6);
    const auto signLib = Ordinal<nfe::TSSLXmlSignLib>(ProviderNumber(tblconf_nf, "SSLXmlSignLib"), 5);
    const auto protocol = ProtocolOf(ProviderNumber(tblconf_nf, "NFCE_NFE_TLS_Protocolo"));
    // All five numbers have been read by now, so a text that is no integer has raised before any
    // provider was changed.
    nfe::TConfiguracoesNFe &configuracoes = nfe.Configuracoes();
    nfe::TGeralConfNFe &geral = configuracoes.Geral();
    nfe::TWebServicesConf &webservices = configuracoes.WebServices();
    FromNfe([&] {
        if (cryptLib)
            geral.SetSSLCryptLib(*cryptLib);
        if (httpLib)
            geral.SetSSLHttpLib(*httpLib);
        if (sslLib)
            geral.SetSSLLib(*sslLib);
        // Set after SSLLib, so that the file's own choice of signing library stands over whatever
        // the preset brings.
        if (signLib)
            geral.SetSSLXmlSignLib(*signLib);

        // 5.
        if (protocol)
            webservices.SetSSLType(*protocol);

        // 6.
        nfe::DFeSecurity &ssl = nfe.SSL();
        // These values are read back from the configuration instead of being taken from the file's
        // numbers. That way the connection also gets what the preset replaced, and the earlier
        // value where a number was out of range.
        ssl.SetSSLType(webservices.SSLType());
        ssl.SetSSLCryptLib(geral.SSLCryptLib());
        ssl.SetSSLHttpLib(geral.SSLHttpLib());
        ssl.SetSSLXmlSignLib(geral.SSLXmlSignLib());
    });

    // 7. Integers of the texts: an empty one raises.
    auto integer = [this](const char *FieldName) {
        return rtl::StrToInt(tblconf_nf.FieldByName(FieldName)->AsString());
    };
    webservices.AguardarConsultaRet = static_cast<std::uint32_t>(integer("AguardarConsultaRet"));
    webservices.AjustaAguardaConsultaRet = textobool(tblconf_nf.FieldByName("AjustaAguardaConsultaRet")->AsString());
    webservices.SetIntervaloTentativas(static_cast<std::uint32_t>(integer("IntervaloTentativas")));
    webservices.SetTentativas(integer("Tentativas"));
    webservices.SetTimeOut(integer("TimeOut"));
    webservices.Visualizar = false;
}

} // namespace app
