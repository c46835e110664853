#include "app/purchasing/nfe_data_module.h"

#include <vector>

#include "app/purchasing/data_module.h"

namespace app {

namespace {

struct TMemoryField {
    const char *Name;
    db::TFieldType Type;
    int Size = 0;
};

struct TMemoryTable {
    TModuleTable Tdmdfx::*Table;
    const char *Name;
    std::vector<TMemoryField> Fields;
};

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

} // namespace

TFileDialog::TFileDialog(Dialogs &Windows, TEntry Entry, std::string Filter) : FWindows(Windows), FEntry(Entry) {
    Settings.Filter = std::move(Filter);
}

bool TFileDialog::Execute() {
    Choice<std::string> chosen = (FWindows.*FEntry)(Settings);
    if (!chosen)
        return false;
    Settings.FileName = std::move(*chosen);
    return true;
}

Tdmdfx::Tdmdfx(Tdm &Dm, Dialogs &Windows)
    : Selecionar_arquivo_abrir(Windows, &Dialogs::Selecionar_arquivo_abrir),
      Selecionar_arquivo_salvar(Windows, &Dialogs::Selecionar_arquivo_salvar, "Arquivos XML|*.XML"),
      selecionar_imagem(Windows, &Dialogs::selecionar_imagem, "Bitmaps (*.bmp)|*.bmp"),
      Selecionar_pasta(Windows, &Dialogs::Selecionar_pasta), FDm(Dm), FWindows(Windows) {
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

    dtsparcelas.SetDataSet(&tblparcelas);
    dtscontas.SetDataSet(&tblcontas);
    dtscli.SetDataSet(&tblcli);
    dtscidades.SetDataSet(&tblcidades);
    dtsdup.SetDataSet(&tbldup);
    dtsenderecos.SetDataSet(&tblendereco);
}

Tdmdfx::~Tdmdfx() {
    for (db::TDataSource *source : {&dtsparcelas, &dtscontas, &dtscli, &dtscidades, &dtsdup, &dtsenderecos})
        source->SetDataSet(nullptr);
    for (TModuleTable *table :
         {&tblconf_nf, &tbldup, &tblparcelas, &tblendereco, &tblcidades, &tblcontas, &tblcli, &tblconfigetq})
        table->Close();
}

void Tdmdfx::DataModuleCreate() {
    for (TModuleTable *table : {&tbldup, &tblendereco, &tblconf_nf})
        CreateDataSet(*table);
}

void Tdmdfx::CreateDataSet(TModuleTable &Table) {
    for (const TMemoryTable &memory : MemoryTables()) {
        if (&(this->*memory.Table) != &Table)
            continue;
        Table.Close();
        Table.SetSessionName("local");
        Table.SetDatabaseName("Memory");
        Table.SetTableName(memory.Name);
        if (Table.Exists())
            Table.DeleteTable();
        Table.FieldDefs().Clear();
        Table.IndexDefs().Clear();
        for (const TMemoryField &field : memory.Fields)
            Table.FieldDefs().Add(field.Name, field.Type, field.Size);
        Table.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, "", nullptr, "", "");
        Table.Open();
        return;
    }
}

} // namespace app
