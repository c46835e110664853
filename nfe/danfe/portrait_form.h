// TfrlDANFeRLRetrato: the portrait A4 DANFE. The constructor builds every
// band of the form; the report's before-print handler prepares it once for
// the document (PrepararLayout), and band handlers switch the page-1 blocks
// off on later pages and fill one item row per record.
#pragma once

#include <string>
#include <vector>

#include "nfe/danfe/danfe_form.h"
#include "platform/report/text_measurer.h"

namespace nfe {

// The portal lines under the key.
inline constexpr const char *PortalLinha1 = "Consulta de autenticidade no portal nacional da NF-e";
inline constexpr const char *PortalLinha2 = "www.nfe.fazenda.gov.br/portal";
inline constexpr const char *PortalLinha3 = "ou no site da Sefaz Autorizadora";

// The complementary text cut to a box `Altura` px high and `Largura` px
// wide: the box keeps the text before the last blank, CR or LF whose part
// fits, the continuation the text after it (the delimiter dropped). A text
// with no such delimiter leaves the box empty and continues whole. Equals
// cutting at the last delimiter again and again while the part kept is
// taller than the box.
struct TCorteDadosAdicionais {
    bool Continua = false;
    std::string Caixa;
    std::string Continuacao;
};
TCorteDadosAdicionais CorteDadosAdicionais(const std::string &Texto, const report::TFont &Fonte, double Largura,
                                           double Altura, const report::TextMeasurer &Medidor);

// The duplicate and payment grids: how many slots each holds, slots per row,
// the height of a row after the first and what the band adds to the box;
// the payment slots' description ids and the number of the first.
struct TGradesDANFe {
    int Duplicatas = 60;
    int Pagamentos = 16;
    int PorLinha = 4;
    int AlturaLinha = 13;
    int MargemBanda = 17;
    std::string PagamentoDescricao = "rllPagDescr";
    int PrimeiroPagamento = 1;
};

// Item columns every DANFE form built on the portrait knows, by index: the
// index names the caption ("lblCab<i>a", "lblCab<i>b") and the rules left of
// the column ("LinhaItem<i>", "LinhaCab<i>").
enum TColunaItem {
    ciCodigo,
    ciDescricao,
    ciNCM,
    ciCST,
    ciCFOP,
    ciUnidade,
    ciQuantidade,
    ciValorUnitario,
    ciValorTotal,
    ciValorDesconto,
    ciBaseICMS,
    ciValorICMS,
    ciValorIPI,
    ciAliqICMS,
    ciAliqIPI,
    ciEAN,
    ciBaseICMSST,
    ciValorICMSST,
    ciQuantasColunas
};

// What a form built on the portrait gives the shared code: the item columns
// it shows, left to right; the widths of the first row of tax boxes (the 2nd
// to 4th with and without the approximate taxes, the taxes' box and the
// products' box; the first box takes what remains); the names of the
// pick-up, delivery and invoice bands; the type rules that differ (the
// value fields' size over the component's, and how many points Courier
// takes from the header number and from the key); and the expanded logo's
// width.
struct TDesenhoDANFe {
    std::vector<TColunaItem> Colunas = {ciCodigo,   ciDescricao,  ciNCM,           ciCST,        ciCFOP,
                                        ciUnidade,  ciQuantidade, ciValorUnitario, ciValorTotal, ciValorDesconto,
                                        ciBaseICMS, ciValorICMS,  ciValorIPI,      ciAliqICMS,   ciAliqIPI};
    double ImpostoMeio = 116;
    double ImpostoMeioSemTributos = 144;
    double ImpostoTributos = 116;
    double ImpostoProdutos = 144;
    std::string BandaRetirada = "rlbRetirada";
    std::string BandaEntrega = "rlbEntrega";
    std::string BandaFatura = "rlbFaturaReal";
    double CamposAcima = 0;
    double CourierNumeroMenos = 3;
    double CourierChaveMenos = 1;
    // The logo's width under ExpandeLogoMarca.
    double LarguraLogoExpandida = 268;
};

class TfrlDANFeRLRetrato : public TfrlDANFeRL {
public:
    TfrlDANFeRLRetrato() : TfrlDANFeRLRetrato(TGradesDANFe{}, TDesenhoDANFe{}) {}
    bool PreviewOnTop() const override { return true; }

    int FNumItem = 0;
    std::string FRecebemoDe;

    // The one-time preparation and its named steps.
    void PrepararLayout();
    void AplicarFontes();
    void AjustarAlturaLinhas();
    void CarregarDadosAdicionais();
    void PreencherIdentificacao();
    void PreencherEmitente();
    void PreencherDestinatario();
    void PreencherImpostos();
    void PreencherISSQN();
    void PreencherTransporte();
    void PreencherEntrega();
    void PreencherRetirada();
    void PreencherFatura();
    void MontarDuplicatas();
    void MontarPagamentos();
    // Box height of n entries, four per row (or as `Grades` says).
    static int CalcularAlturaQuadro(int n, const TGradesDANFe &Grades = TGradesDANFe{});
    virtual void AjustarColunasValores();
    void AjustarCabecalhoItens();
    void DividirDadosAdicionais();
    void PosicionarCanhoto();
    void MontarCanhotoBarra();
    void AplicarPosicaoCanhoto();

    void RLNFeBeforePrint();
    void rlbEmitenteBeforePrint(bool &PrintIt);
    void rlbItensBeforePrint(bool &PrintIt);
    void TratarInfAdProd(bool &PrintIt);
    void rlbContinuacaoInformacoesComplementaresBeforePrint(bool &PrintIt);

    // Lines added to the additional information for entries the grids
    // cannot hold.
    std::string FExcedentes;

protected:
    TfrlDANFeRLRetrato(const TGradesDANFe &Grades, const TDesenhoDANFe &Medidas);
    const TGradesDANFe FGrades;
    const TDesenhoDANFe FDesenho;
    // Steps a form built on this one changes: the page's shape once the
    // margins are known (before any fill), the item row's least height, and
    // the code and tax situation an item row shows.
    virtual void AdaptarAoPapel() {}
    virtual double AlturaBaseItem() const;
    virtual std::string CodigoDoItem(const TProd &Prod) const;
    virtual bool CstEmServicos() const { return false; }
    // Height page 1's blocks give back after the additional data is split
    // (the growing box may take it).
    virtual double AlturaLiberadaDepois() const { return 0; }
    // Places the shown columns left to right with these widths (by column
    // index) and writes the captions that depend on the widths.
    void PosicionarColunas(const double (&Larguras)[ciQuantasColunas]);
    // Fits the item row's cells, rules and shading to its tallest cell.
    void AjustarAlturaItem();
    double FTopoCelula = 1;
    // Shared with forms built on this one: an element of the report by id
    // (raises when missing), a label's or memo's text, and the status and
    // protocol rules.
    report::TReportElement &E(const std::string &Id) const;
    void Texto(const std::string &Id, const std::string &Valor) const;
    void StatusEProtocolo();
    double FAlturaItem = 12;
    bool FComDesconto = true;
    std::string FDadosAdicionais;
    double FTopoMarcaPagina1 = -1;
};

} // namespace nfe
