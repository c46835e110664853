#include "printer_fixtures.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "report_fixtures.h"

namespace nfe::testing {

std::string KeyFor(int nNF) {
    std::string numero = std::to_string(nNF);
    numero = std::string(9 - numero.size(), '0') + numero;
    return "351906"
           "12345678000190"
           "55"
           "001" +
           numero +
           "1"
           "00001234"
           "5";
}

TNFe MakeDocument(int nNF) {
    TNFe nfe;
    nfe.infNFe.ID = "NFe" + KeyFor(nNF);
    nfe.Ide.nNF = nNF;
    nfe.Ide.dEmi = rtl::EncodeDate(2019, 6, 14);
    nfe.Emit.xNome = "Distribuidora Ipê Ltda";
    nfe.Emit.CNPJCPF = "12345678000190";
    nfe.Emit.IE = "110042490114";
    nfe.Emit.EnderEmit.xLgr = "Rua das Acácias";
    nfe.Emit.EnderEmit.nro = "120";
    nfe.Emit.EnderEmit.xCpl = "Galpão 3";
    nfe.Emit.EnderEmit.xBairro = "Centro";
    nfe.Emit.EnderEmit.xMun = "São Paulo";
    nfe.Emit.EnderEmit.UF = "SP";
    nfe.Emit.EnderEmit.CEP = 1310100;
    nfe.Emit.EnderEmit.fone = "1133224455";
    nfe.Dest.xNome = "Mercado São João";
    nfe.Dest.CNPJCPF = "98765432000198";
    nfe.Dest.IE = "ISENTO";
    nfe.Dest.EnderDest.xLgr = "Avenida Brasil";
    nfe.Dest.EnderDest.nro = "45";
    nfe.Dest.EnderDest.xBairro = "Jardim";
    nfe.Dest.EnderDest.xMun = "Campinas";
    nfe.Dest.EnderDest.UF = "SP";
    nfe.Dest.EnderDest.CEP = 13010000;
    nfe.Dest.EnderDest.fone = "19987654321";
    nfe.Total.ICMSTot.vNF = rtl::Currency::FromRaw(12345000);
    return nfe;
}

TInfEventoCollectionItem MakeEvent(TnfxTpEvento tipo, const std::string &chave, const std::string &id) {
    TInfEventoCollectionItem e;
    e.InfEvento.id = id;
    e.InfEvento.chNFe = chave;
    e.InfEvento.tpEvento = tipo;
    e.InfEvento.tpAmb = taHomologacao;
    e.InfEvento.dhEvento = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 20), rtl::EncodeTime(10, 30, 15, 0));
    e.InfEvento.nSeqEvento = 1;
    e.InfEvento.versaoEvento = "1.00";
    e.RetInfEvento.cStat = 135;
    e.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
    e.RetInfEvento.nProt = "135190000012345";
    e.RetInfEvento.dhRegEvento = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 20), rtl::EncodeTime(10, 31, 0, 0));
    return e;
}

int TestForm::Live = 0;

TestForm::TestForm(int Pages, bool Raise) {
    ++Live;
    RLNFe.Title = "Teste";
    auto &header = RLNFe.AddBand("rlbCabecalho", report::TBandType::btHeader);
    header.Height = 40;
    auto &page = header.Add<report::TSystemField>("rllPagina");
    page.Caption = "fl. ";
    page.Info = report::TSystemInfo::PageNumberOfLast;
    page.SetBounds(0, 0, 200, 16);
    auto &numero = header.Add<report::TLabel>("rllNumero");
    numero.SetBounds(200, 0, 300, 16);
    auto &rows = RLNFe.AddSubDetail("rlsItens");
    auto &row = rows.AddBand("rlbItem");
    row.Height = 900;
    rows.OnDataRecord = [this, Pages](int RecNo, bool &Eof) { Eof = RecNo > Pages; };
    RLNFe.BeforePrint = [this, Raise] {
        if (Raise)
            throw std::runtime_error("falha no formulário");
        static_cast<report::TLabel &>(*RLNFe.FindElement("rllNumero")).Caption = "Nota " + NumeroNotaPDF(*fpNFe);
    };
}

TestForm::~TestForm() {
    --Live;
}

TDANFeFormClass TestFormClass(int Pages, bool Raise) {
    return [Pages, Raise] { return std::make_unique<TestForm>(Pages, Raise); };
}

std::string PdfText(const std::string &pdf) {
    return report::testing::RunCommand("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

std::string PdfInfo(const std::string &pdf, const std::string &flags) {
    return report::testing::RunCommand("pdfinfo " + flags + " '" + pdf + "' 2>/dev/null");
}

} // namespace nfe::testing
