// The additional-information block of the DANFE: protocol, SUFRAMA,
// payments, referenced documents, the authority's and the taxpayer's
// observations, processes, the free complement and the contingency notice.
#include <string_view>

#include "lookups/masks.h"
#include "nfe/danfe/nfe_danfe.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/access_key.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/state_codes.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"

namespace nfe {

namespace {

// Referenced documents grouped by label: a label is written once, and every
// value under it follows in parentheses, joined by ", ".
class ReferenceList {
public:
    // Adding A and B under "NFe Ref.:" and then C under "CTe Ref.:" gives "NFe Ref.:(A), (B), CTe
    // Ref.:(C)".
    void Add(std::string_view Label, const std::string &Value) {
        if (FText.empty())
            FText = Label;
        else if (FText.find(Label) != std::string::npos)
            FText += ", ";
        else
            (FText += ", ") += Label;
        FText += "(" + Value + ")";
    }
    const std::string &Text() const { return FText; }

private:
    std::string FText;
};

// The model digits of an access key (its 21st and 22nd characters); a key
// cut short gives what there is, possibly nothing.
std::string KeyModel(const std::string &Key) {
    // The length test keeps substr from throwing on a start beyond the end. A key of 21 characters
    // gives one digit, a shorter one the empty text.
    return Key.size() > 20 ? Key.substr(20, 2) : std::string();
}

std::string KeyLabel(const std::string &Key) {
    const std::string modelo = KeyModel(Key);
    if (modelo == "59")
        return "CFe-SAT Ref.:";
    if (modelo == "65")
        return "NFCe Ref.:";
    // Also the label for a key too short to hold its model digits.
    return "NFe Ref.:";
}

} // namespace

std::string TDfxNFeDANFEClass::ManterInformacoesDadosAdicionais(const TNFe &aNFE) const {
    // The order here is the printed order. The parts are joined with nothing between them, so each
    // has to bring its own closing separator, as ManterProtocolo and ManterSuframa do with ";"; a
    // part with nothing to say returns the empty text.
    const std::string texto = ManterProtocolo(aNFE) + ManterSuframa(aNFE) + ManterPagamentos(aNFE) +
                              ManterDocreferenciados(aNFE) + ManterInfAdFisco(aNFE) + ManterObsFisco(aNFE) +
                              ManterProcreferenciado(aNFE) + ManterInfContr(aNFE) + ManterInfCompl(aNFE) +
                              ManterContingencia(aNFE);
    // Each ";" ends a line. The blanks after it would indent the next line,
    // and a text that opens with ";" (no authority text before the
    // complement) would open with an empty line: both are dropped.
    std::string linhas;
    // Starts true so that blanks opening the whole text go too. ";A;  B C" becomes "A", a line
    // break and "B C": the blank inside a line stays.
    bool inicioDeLinha = true;
    for (char c : texto) {
        if (c == ';') {
            // Only separators before the first written character are dropped; a later ";;" still
            // gives two breaks and so an empty line.
            if (!linhas.empty())
                linhas += LineBreak;
            inicioDeLinha = true;
        } else if (!(inicioDeLinha && c == ' ')) {
            linhas += c;
            inicioDeLinha = false;
        }
    }
    return linhas;
}

std::string TDfxNFeDANFEClass::ManterProtocolo(const TNFe &aNFE) const {
    const TnfxTipoEmissao tpEmis = aNFE.Ide.tpEmis;
    // The protocol line needs both one of these two emission types and status 100; in any other
    // case the block starts with the next part.
    if ((tpEmis != teContingencia && tpEmis != teFSDA) || aNFE.procNFe.cStat != 100)
        return "";
    return "PROTOCOLO DE AUTORIZAÇÃO DE USO: " + aNFE.procNFe.nProt + " " +
           rtl::DataHoraParaTexto(aNFE.procNFe.dhRecbto, "DD/MM/YYYY hh:nn:ss") + ";";
}

std::string TDfxNFeDANFEClass::ManterSuframa(const TNFe &aNFE) const {
    if (aNFE.Dest.ISUF.empty())
        return "";
    return "INSCRIÇÃO SUFRAMA: " + aNFE.Dest.ISUF + ";";
}

std::string TDfxNFeDANFEClass::ManterPagamentos(const TNFe &aNFE) const {
    // Payments appear here only when the setting places them in the additional information.
    if (ExibeCampoDePagamento != eipAdicionais || aNFE.pag.Empty())
        return "";
    const std::string pagamentos = Join(aNFE.pag, ", ", [](const TpagCollectionItem &pag) {
        return FormaPagamentoToDescricao(pag.tPag, pag.xPag) + " R$" + Money(pag.vPag);
    });
    return "Pagamento(s): (" + pagamentos + ")" + SeparadorDetalhamentos();
}

std::string TDfxNFeDANFEClass::ManterDocreferenciados(const TNFe &aNFE) const {
    if (!ExibeDadosDocReferenciados || aNFE.Ide.NFref.Empty())
        return "";
    ReferenceList refs;
    // The tests are independent, not alternatives: an item with several kinds of reference filled
    // in adds one entry for each. Every kind has its own sign of presence, such as a non-empty key
    // or a number above 0.
    for (const TNFrefCollectionItem &ref : aNFE.Ide.NFref) {
        // The label comes from the key itself, so this one field can yield NFe, NFCe or CFe-SAT
        // entries.
        if (!ref.refNFe.empty())
            refs.Add(KeyLabel(ref.refNFe), ChaveAcessoEmGrupos(ref.refNFe));
        if (!ref.refCTe.empty())
            refs.Add("CTe Ref.:", ChaveAcessoEmGrupos(ref.refCTe));
        if (ref.RefECF.modelo != ECFModRefVazio)
            refs.Add("ECF Ref.:", "modelo: " + ECFModRefToStr(ref.RefECF.modelo) + " ECF: " + ref.RefECF.nECF +
                                      " COO: " + ref.RefECF.nCOO);
        if (!ref.RefNF.CNPJ.empty()) {
            const TRefNF &nf = ref.RefNF;
            refs.Add("NF Ref.:", "série: " + rtl::IntToStr(nf.serie) + " número: " + rtl::IntToStr(nf.nNF) + " emit: " +
                                     lookups::MascararCNPJouCPF(nf.CNPJ) + " modelo: " + rtl::IntToStr(nf.modelo));
        }
        // Presence is judged by the number alone; with nNF at 0 the entry is left out even if
        // other fields are filled.
        if (ref.RefNFP.nNF > 0) {
            const TRefNFP &nfp = ref.RefNFP;
            refs.Add("NFP Ref.:", "série: " + rtl::IntToStr(nfp.serie) + " número: " + rtl::IntToStr(nfp.nNF) +
                                      " modelo: " + nfp.modelo + " emit: " + lookups::MascararCNPJouCPF(nfp.CNPJCPF) +
                                      " IE: " + nfp.IE + " UF: " + CodigoUFParaSigla(nfp.cUF));
        }
    }
    const std::string &texto = refs.Text();
    // Items may exist and still match none of the tests; the separator is then left out too, so no
    // stray one enters the block.
    return texto.empty() ? texto : texto + SeparadorDetalhamentos();
}

// The closing ";" of each notice, and those inside the DPEC one, become line breaks in
// ManterInformacoesDadosAdicionais, so the DPEC notice takes three lines: the notice, the start
// time and the reason.
std::string TDfxNFeDANFEClass::ManterContingencia(const TNFe &aNFE) const {
    switch (aNFE.Ide.tpEmis) {
    case teContingencia:
    case teSCAN:
    case teFSDA:
    case teSVCAN:
    case teSVCRS:
    case teSVCSP:
    case teOffLine:
        return "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;";
    case teDPEC: {
        const TIde &ide = aNFE.Ide;
        // A zero dhCont counts as not given and prints a blank after the label instead of a
        // formatted zero date; an empty reason is treated the same way below.
        const std::string inicio =
            ide.dhCont == 0 ? std::string(" ") : rtl::DateTimeToStr(ide.dhCont, rtl::TFormatSettings::Brazilian());
        const std::string motivo = ide.xJust.empty() ? std::string(" ") : ide.xJust;
        return "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL;"
               "DATA/HORA INÍCIO: " +
               inicio + ";MOTIVO CONTINGÊNCIA: " + motivo + ";";
    }
    case teNormal:
    // An emission type not listed above prints no notice, so a new contingency type needs its own
    // case.
    default:
        return "";
    }
}

} // namespace nfe
