// The three layouts of the invoice whose texts are as long as the schema lets
// them be, laid out with Qt's fonts as on screen and as for a PDF file (whose
// value fields are narrower): every text shows whole in its box or ends
// visibly with an ellipsis, and the data a DANFE must carry (the parties'
// names, CNPJ, IE, street with number, the key) always shows whole.
#include <gtest/gtest.h>

#include <memory>

#include "laid_out_pages.h"
#include "lookups/masks.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/document/access_key.h"
#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "text_fit_check.h"

namespace nfe {
namespace {

using namespace nfe::testing;
using report::testing::PrintedWithoutBlanks;
using report::testing::WithoutBlanks;

struct Layout {
    TnfxTipoImpressao Tipo;
    int AuxDiferencaPDF; // 10 when the form writes a PDF file
};

std::string Name(const ::testing::TestParamInfo<Layout> &info) {
    const char *tipo = info.param.Tipo == tiPaisagem       ? "Landscape"
                       : info.param.Tipo == tiSimplificado ? "Simplified"
                                                           : "Portrait";
    return std::string(tipo) + (info.param.AuxDiferencaPDF > 0 ? "Pdf" : "Screen");
}

class MaximumLengths : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        report::testing::EnsureQtApplication();
        FQt = std::make_unique<report::QtTextMeasurer>();
    }

    Laid LayOut(TDfxNFeDANFeRL &danfe, const TNFe &nfe) const {
        danfe.SetTipoDANFE(GetParam().Tipo);
        const std::unique_ptr<TfrlDANFeRL> form = danfe.ClasseDoFormulario()();
        form->fpDANFe = &danfe;
        form->fpNFe = &nfe;
        form->fpAuxDiferencaPDF = GetParam().AuxDiferencaPDF;
        form->Medidor = FQt.get();
        return Laid{report::Paginate({&form->RLNFe}, *FQt)};
    }

    std::unique_ptr<report::QtTextMeasurer> FQt;
};

TEST_P(MaximumLengths, EveryTextShowsWholeOrVisiblyShortened) {
    const TNFe nfe = MaximumLengthInvoice();
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    const Laid l = LayOut(danfe, nfe);
    EXPECT_TRUE(l.Doc.Warnings.empty()) << l.Doc.Warnings.front();
    const auto misfits = report::testing::TextsOutsideTheirBoxes(l.Doc, *FQt);
    EXPECT_TRUE(misfits.empty()) << report::testing::Describe(misfits);
    // The layout's own captions may shrink but never lose a letter.
    for (const report::TPage &page : l.Doc.Pages)
        for (const report::TPlacedBand &band : page.Bands)
            for (const report::TPlacedElement &e : band.Elements) {
                const bool legenda = e.Id.rfind("lblCab", 0) == 0 || e.Id.find("Legenda") != std::string::npos;
                EXPECT_FALSE(e.Visible && legenda && e.Shortened) << e.Id << ": " << e.Text;
            }
}

TEST_P(MaximumLengths, RequiredDataShowsWhole) {
    const TNFe nfe = MaximumLengthInvoice();
    TDfxNFeDANFeRL danfe;
    const Laid l = LayOut(danfe, nfe);
    const TEndereco &emitente = nfe.Emit.EnderEmit, &dest = nfe.Dest.EnderDest;
    const std::string rua = emitente.xLgr + ", " + emitente.nro, ruaDest = dest.xLgr + ", " + dest.nro;
    const std::string cnpj = lookups::MascararCNPJouCPF(nfe.Emit.CNPJCPF),
                      cnpjDest = lookups::MascararCNPJouCPF(nfe.Dest.CNPJCPF);
    const std::string chave = ChaveAcessoEmGrupos(nfe.infNFe.ID);
    // Element ids and what each must print whole.
    std::vector<std::pair<std::string, std::string>> exigidos;
    if (GetParam().Tipo == tiSimplificado) {
        exigidos = {{"rlmEmitente", nfe.Emit.xNome},
                    {"rlmEmitente", rua},
                    {"rlmEmitente", "CNPJ: " + cnpj + " IE: " + nfe.Emit.IE},
                    {"rlmDestinatario", nfe.Dest.xNome},
                    {"rlmDestinatario", ruaDest},
                    {"rlmDestinatario", "CPF/CNPJ: " + cnpjDest + " IE: " + nfe.Dest.IE},
                    {"rllChave", chave}};
    } else {
        exigidos = {{"rlmEmitente", nfe.Emit.xNome},
                    {"rlmEndereco", rua},
                    {"rllCNPJ", cnpj},
                    {"rllInscricaoEstadual", nfe.Emit.IE},
                    {"rllDestNome", nfe.Dest.xNome},
                    {"rllDestCNPJ", cnpjDest},
                    {"rllDestIE", nfe.Dest.IE},
                    {"rllDestEndereco", ruaDest},
                    {"rllChave", chave}};
        for (const char *local : {"Retirada", "Entrega"}) {
            const TLocal &lugar = std::string(local) == "Retirada" ? static_cast<const TLocal &>(nfe.Retirada)
                                                                   : static_cast<const TLocal &>(nfe.Entrega);
            const std::string p = std::string("rll") + local;
            exigidos.insert(exigidos.end(), {{p + "Nome", lugar.xNome},
                                             {p + "CNPJ", lookups::MascararCNPJouCPF(lugar.CNPJCPF)},
                                             {p + "IE", lugar.IE},
                                             {p + "Endereco", lugar.xLgr + ", " + lugar.nro}});
        }
    }
    const auto misfits = report::testing::TextsOutsideTheirBoxes(l.Doc, *FQt);
    for (const auto &[id, valor] : exigidos) {
        SCOPED_TRACE(id);
        for (const auto &m : misfits)
            EXPECT_FALSE(m.Page == 0 && m.Id == id) << m.Why;
        const report::TPlacedElement *e = l.On(0, id);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->Visible);
        // In its box, and whole in what prints however it wraps (an
        // ellipsis only ends a text).
        EXPECT_NE(PrintedWithoutBlanks(*e).find(WithoutBlanks(valor)), std::string::npos) << valor << " in " << e->Text;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MaximumLengths,
                         ::testing::Values(Layout{tiRetrato, 0}, Layout{tiRetrato, 10}, Layout{tiPaisagem, 0},
                                           Layout{tiPaisagem, 10}, Layout{tiSimplificado, 0},
                                           Layout{tiSimplificado, 10}),
                         Name);

} // namespace
} // namespace nfe
