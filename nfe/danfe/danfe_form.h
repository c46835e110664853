// TfrlDANFeRL: the base form of every DANFE layout. It holds the report
// `RLNFe` (A4, Arial of 13 px), the PDF filter, the document and the
// component; a layout fills the report for `fpNFe`, usually in its
// handlers. Imprimir and SalvarPDF take the layout's form class.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/report_form.h"
#include "nfe/document/nfe_model.h"
#include "platform/report/report.h"

namespace nfe {

class TfrlDANFeRL : public TDFeReportForm {
public:
    // FormCreate: no automatic scaling, the highlight colour $E5E5E5.
    TfrlDANFeRL();

    report::TReport &Report() override { return RLNFe; }

    report::TReport RLNFe{"RLNFe"};
    const TNFe *fpNFe = nullptr;
    TDfxNFeDANFeRL *fpDANFe = nullptr;
    report::TColor fpCorDestaqueProdutos = 0;
    int fpLinhasUtilizadas = 0;
    int fpAuxDiferencaPDF = 0;
    int fpQuantItens = 0;
    int fpItemAtual = 0;

    // One form per document, chained into one job whose page numbers
    // restart per document; preview or print by the component's settings.
    static void Imprimir(const TDANFeFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                         const std::vector<const TNFe *> &ADocumentos);
    // One document into a PDF file, titled with its number and described by
    // its keywords line.
    static void SalvarPDF(const TDANFeFormClass &Classe, TDfxNFeDANFeRL &ADANFe, const TNFe &ANFe,
                          const std::string &AFile);
};

// "DANFE - Nota fiscal nº 000.001.234" and the keywords line of a document;
// `PadraoData` formats dEmi, and the total is left out when not wanted.
std::string NumeroNotaPDF(const TNFe &ANFe);
std::string PalavrasChavePDF(const TNFe &ANFe, const std::string &PadraoData, bool ComTotal);

} // namespace nfe
