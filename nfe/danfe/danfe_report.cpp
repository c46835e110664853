/*
 * Builds the texts a DANFE layout puts into its item cells and additional-information block, and
 * supplies the failing defaults of the print operations. The cell builders are const: they take
 * raw document values, apply the option fields of the component and return finished text, so
 * options must be set before a layout asks for its cells. The linked component is consulted only
 * when the PDF sub-folder is worked out.
 */
#include "nfe/danfe/danfe_report.h"

#include "lookups/masks.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/dfe_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/scope_exit.h"

namespace nfe {

namespace {

// The entries' texts joined by ";", the whole followed by "; "; empty
// without entries.
template <class List, class Entry> std::string Entries(const List &Items, Entry TextOf) {
    // The tail "; " lets callers append the next piece directly: entries A and B give "A;B; ", and
    // an empty list adds no stray separator.
    return Items.Empty() ? std::string() : Join(Items, ";", TextOf) + "; ";
}

// Observations as "xCampo: xTexto".
std::string ObservationText(const TObservacao &Item) {
    return Item.xCampo + ": " + Item.xTexto;
}

} // namespace

TDfxDFeDANFeReport::~TDfxDFeDANFeReport() {
    SetDfxNFe(nullptr);
}

void TDfxDFeDANFeReport::SetDfxNFe(DFeComponentView *Value) {
    LinkDanfeToComponent(*this, FDfxNFe, Value);
}

void TDfxDFeDANFeReport::RaiseNotImplemented(const std::string &Operacao) const {
    // ClassName is virtual, so the message names the concrete printer, not this base.
    throw EDfxNFeException(Operacao + " não implementado em: " + ClassName());
}

void TDfxDFeDANFeReport::ImprimirDANFE(TNFe *) {
    RaiseNotImplemented("ImprimirDANFE");
}

void TDfxDFeDANFeReport::ImprimirDANFECancelado(TNFe *NFE) {
    // Cancelada is false again however the print ends.
    Cancelada = true;
    rtl::TAtExit cancelada([this] { Cancelada = false; });
    // Virtual call: a printer that overrides only ImprimirDANFE gets the cancelled print too, and
    // in this base it raises the not-implemented error.
    ImprimirDANFE(NFE);
}

void TDfxDFeDANFeReport::ImprimirDANFEResumido(TNFe *) {
    RaiseNotImplemented("ImprimirDANFEResumido");
}

void TDfxDFeDANFeReport::ImprimirDANFEPDF(TNFe *) {
    RaiseNotImplemented("ImprimirDANFEPDF");
}

void TDfxDFeDANFeReport::ImprimirDANFEResumidoPDF(TNFe *) {
    RaiseNotImplemented("ImprimirDANFEResumidoPDF");
}

void TDfxDFeDANFeReport::ImprimirEVENTO(TNFe *) {
    RaiseNotImplemented("ImprimirEVENTO");
}

void TDfxDFeDANFeReport::ImprimirEVENTOPDF(TNFe *) {
    RaiseNotImplemented("ImprimirEVENTOPDF");
}

void TDfxDFeDANFeReport::ImprimirINUTILIZACAO(TNFe *) {
    RaiseNotImplemented("ImprimirINUTILIZACAO");
}

void TDfxDFeDANFeReport::ImprimirINUTILIZACAOPDF(TNFe *) {
    RaiseNotImplemented("ImprimirINUTILIZACAOPDF");
}

std::string TDfxDFeDANFeReport::GetSeparadorPathPDF(const std::string &aInitialPath) const {
    if (!FDfxNFe || FDfxNFe->DocumentCount() < 1)
        return aInitialPath;
    // Document(0) is reached only after the count test above, so an empty component never gets
    // here.
    const TNFe &nfe = FDfxNFe->Document(0);
    const rtl::TDateTime data = FDfxNFe->EmissaoPathNFe() ? nfe.Ide.dEmi : rtl::Now();
    std::string literal;
    if (FDfxNFe->AdicionarLiteral()) {
        switch (nfe.Ide.modelo) {
        // Model 0 takes its name from the component; a model other than 0, 55 or 65 leaves the
        // literal empty.
        case 0:
            literal = FDfxNFe->GetNomeModeloDFe();
            break;
        case 55:
            literal = "NFe";
            break;
        case 65:
            literal = "NFCe";
            break;
        default:
            break;
        }
    }
    return FDfxNFe->GetPath(aInitialPath, literal, nfe.Emit.CNPJCPF, nfe.Emit.IE, data, literal);
}

std::string TDfxDFeDANFeReport::SeparadorDetalhamentos() const {
    return QuebraLinhaEmDetalhamentos ? LineBreak : " - ";
}

std::string TDfxDFeDANFeReport::ManterCodigo(const std::string &scEAN, const std::string &scProd) const {
    const std::string ean = Trimmed(scEAN);
    // "SEM GTIN" is the text an NF-e carries for a product without a barcode, so it falls back to
    // the product code just as a blank EAN does. The comparison is exact, after trimming.
    if (ImprimeCodigoEan && !ean.empty() && ean != "SEM GTIN")
        return ean;
    return Trimmed(scProd);
}

std::string TDfxDFeDANFeReport::ManterNomeImpresso(const std::string &sXNome, const std::string &sXFant) const {
    return ImprimeNomeFantasia && !sXFant.empty() ? sXFant : sXNome;
}

std::string TDfxDFeDANFeReport::ManterXProd(const TNFe &aNFE, int inItem) const {
    // The index is tested before Det is read. ManterinfAdProd repeats the test because layouts may
    // call it on its own.
    if (!ValidItem(aNFE, inItem))
        return "";
    return aNFE.Det[inItem].Prod.xProd + ManterinfAdProd(aNFE, inItem);
}

std::string TDfxDFeDANFeReport::ManterinfAdProd(const TNFe &aNFE, int inItem) const {
    // Only infDescricao adds the text to the description; with infSeparadamente the result is
    // empty here.
    if (ExibeInforAdicProduto != infDescricao || !ValidItem(aNFE, inItem))
        return "";
    const std::string separador = SeparadorDetalhamentos();
    // Each ";" in the note becomes the same separator that sets the note off from the description.
    // With " - ", the note "lote 1;val 2" comes back as " - lote 1 - val 2"; a blank note gives no
    // leading separator.
    std::string texto = ReplaceChar(Trimmed(aNFE.Det[inItem].infAdProd), ';', separador);
    return texto.empty() ? texto : separador + texto;
}

std::string TDfxDFeDANFeReport::ManterUnidades(const std::string &sUCom, const std::string &sUTrib) const {
    std::string texto = Trimmed(sUCom);
    const std::string tributavel = Trimmed(sUTrib);
    // The commercial unit stays on the first line and the tax unit goes below it, the same order
    // ManterQuantidades and ManterValoresUnitarios use for their pairs.
    if (!tributavel.empty())
        texto += LineBreak + tributavel;
    return texto;
}

std::string TDfxDFeDANFeReport::ManterQuantidades(rtl::Currency dQCom, rtl::Currency dQTrib) const {
    std::string texto = FormatarQuantidade(dQCom, true);
    // A tax quantity of zero or less adds no second line.
    if (dQTrib > rtl::Currency())
        texto += LineBreak + FormatarQuantidade(dQTrib, true);
    return texto;
}

std::string TDfxDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib) const {
    std::string texto = FormatarValorUnitario(dVCom);
    if (dVTrib > 0)
        texto += LineBreak + FormatarValorUnitario(dVTrib);
    return texto;
}

std::string TDfxDFeDANFeReport::ManterVprod(rtl::Currency dVProd, rtl::Currency dvDesc) const {
    // With the net total on, a product of 100.00 with a discount of 10.00 prints 90.00; otherwise
    // it prints 100.00.
    return Money(ImprimeTotalLiquido ? dVProd - dvDesc : dVProd);
}

std::string TDfxDFeDANFeReport::ManterdvTotTrib(rtl::Currency dvTotTrib) const {
    // With the option off the cell still goes through Money, as a zero amount.
    return Money(ExibeTotalTributosItem ? dvTotTrib : rtl::Currency());
}

std::string TDfxDFeDANFeReport::ManterCst(TnfxCRT dCRT, TnfxCSOSNIcms dCSOSN, TnfxCSTIcms dCST) const {
    // Simples Nacional issuers classify ICMS by CSOSN, the other regimes by CST, so only one of
    // the two arguments is used.
    return dCRT == crtSimplesNacional ? CSOSNIcmsToStr(dCSOSN) : CSTIcmsToStr(dCST);
}

std::string TDfxDFeDANFeReport::TrataDocumento(const std::string &sCNPJCPF) const {
    if (sCNPJCPF.empty())
        return "";
    // The kind is told by length alone, so the number is expected without punctuation: 14
    // characters make a CNPJ, other lengths are labelled CPF.
    return (sCNPJCPF.size() == 14 ? " CNPJ: " : " CPF: ") + lookups::MascararCNPJouCPF(sCNPJCPF);
}

std::string TDfxDFeDANFeReport::ManterInfAdFisco(const TNFe &aNFE) const {
    const TInfAdic &adic = aNFE.InfAdic;
    std::string texto = adic.infAdFisco;
    // The separator prepares for infCpl, which ManterInfCompl returns separately. "A" becomes "A;
    // " when infCpl has text, while "A;" is left as it is.
    if (!adic.infCpl.empty() && (texto.empty() || texto.back() != ';'))
        texto += "; ";
    return texto;
}

std::string TDfxDFeDANFeReport::ManterObsFisco(const TNFe &aNFE) const {
    return Entries(aNFE.InfAdic.obsFisco, ObservationText);
}

std::string TDfxDFeDANFeReport::ManterProcreferenciado(const TNFe &aNFE) const {
    return Entries(aNFE.InfAdic.procRef, [](const TprocRefCollectionItem &proc) {
        return "PROCESSO OU ATO CONCESSÓRIO Nº: " + proc.nProc +
               " - ORIGEM: " + IndicadorProcessoToDescricao(proc.indProc);
    });
}

std::string TDfxDFeDANFeReport::ManterInfContr(const TNFe &aNFE) const {
    return ImprimeInfContr ? Entries(aNFE.InfAdic.obsCont, ObservationText) : std::string();
}

std::string TDfxDFeDANFeReport::ManterInfCompl(const TNFe &aNFE) const {
    return aNFE.InfAdic.infCpl;
}

} // namespace nfe
