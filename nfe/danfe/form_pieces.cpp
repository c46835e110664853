/*
 * Builds the captioned boxes the report layouts are made of and later writes values into them by
 * id. Single labels and frames are combined into boxes, and nine boxes into a party block, which
 * is filled through the same set of ids that created it. The tag given at creation decides size
 * and weight here and lets a form pick out the value labels afterwards. The remaining functions
 * turn document values into display text.
 */
#include "nfe/danfe/form_pieces.h"

#include "lookups/masks.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

// The height is taken from the font size the tag gives, so a caller that changes the size
// afterwards keeps the old height.
report::TLabel &Rotulo(report::TElementContainer &Band, const std::string &Id, const std::string &Caption, double Left,
                       double Top, double Width, int Tag) {
    auto &label = Band.Add<report::TLabel>(Id);
    label.Caption = Caption;
    label.Tag = Tag;
    label.Font.SetSize(Tag == TagTitulo ? 10 : Tag == TagLegenda ? 6 : 8);
    label.Font.Bold = Tag == TagTitulo;
    label.SetBounds(Left, Top, Width, label.Font.Height + 3);
    return label;
}

report::TFrame &Caixa(report::TElementContainer &Band, const std::string &Id, double Left, double Top, double Width,
                      double Height) {
    auto &frame = Band.Add<report::TFrame>(Id);
    frame.SetBounds(Left, Top, Width, Height);
    return frame;
}

// Frame and caption get ids derived from Id, while the value label takes Id itself and stays empty
// until DefinirTexto fills it.
void Par(report::TElementContainer &Band, const std::string &Legenda, const std::string &Id, double Left, double Top,
         double Width) {
    Caixa(Band, Id + "Caixa", Left, Top, Width, 32);
    Rotulo(Band, Id + "Legenda", Legenda, Left + 3, Top + 2, Width - 6, TagLegenda);
    Rotulo(Band, Id, "", Left + 3, Top + 14, Width - 6, TagValor);
}

// Each row adds up to 738: 500 + 238, then 400 + 218 + 120, then 340 + 160 + 60 + 178.
void CaixasParte(report::TElementContainer &Band, const TRotulosParte &Ids, double Top) {
    constexpr double W = LarguraFormulario;
    Par(Band, "NOME / RAZÃO SOCIAL", Ids.Nome, 0, Top, 500);
    Par(Band, "CNPJ / CPF", Ids.CNPJ, 500, Top, W - 500);
    Par(Band, "ENDEREÇO", Ids.Endereco, 0, Top + 32, 400);
    Par(Band, "BAIRRO / DISTRITO", Ids.Bairro, 400, Top + 32, 218);
    Par(Band, "CEP", Ids.CEP, 618, Top + 32, W - 618);
    Par(Band, "MUNICÍPIO", Ids.Cidade, 0, Top + 64, 340);
    Par(Band, "FONE / FAX", Ids.Fone, 340, Top + 64, 160);
    Par(Band, "UF", Ids.UF, 500, Top + 64, 60);
    Par(Band, "INSCRIÇÃO ESTADUAL", Ids.IE, 560, Top + 64, W - 560);
}

void AplicarFonte(report::TReport &Report, TNomeFonte Nome) {
    const std::string familia = NomeDaFonte(Nome);
    Report.ForEachBand([&](report::TReportBand &band) {
        for (const auto &element : band.Elements()) {
            element->Font.Name = familia;
            // The reduction is relative to the current size, so a second call on the same report
            // would take off another point. The test keeps the size above zero.
            if (Nome == nfCourierNew && element->Font.Size() > 1)
                element->Font.SetSize(element->Font.Size() - 1);
        }
    });
}

// Whatever is not taProducao prints as having no fiscal value.
std::string TextoAmbiente(TnfxTipoAmbiente Ambiente) {
    return Ambiente == taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL";
}

std::string DataHoraOuVazio(rtl::TDateTime Valor) {
    return Valor == 0 ? std::string() : rtl::DataHoraParaTexto(Valor);
}

void DefinirTexto(report::TReport &Report, const std::string &Id, const std::string &Texto) {
    // An id the report does not hold is passed over silently, so a misspelt one shows up just as
    // an empty field.
    if (auto *label = dynamic_cast<report::TLabel *>(Report.FindElement(Id)))
        label->Caption = Texto;
    else if (auto *memo = dynamic_cast<report::TMemo *>(Report.FindElement(Id)))
        memo->Lines = Texto;
}

void PreencherParte(report::TReport &Report, const TRotulosParte &Ids, const std::string &xNome,
                    const std::string &CNPJCPF, const TEndereco &Endereco, const std::string &IE) {
    DefinirTexto(Report, Ids.Nome, xNome);
    DefinirTexto(Report, Ids.CNPJ, lookups::MascararCNPJouCPF(CNPJCPF));
    std::string endereco = Endereco.xLgr + ", " + Endereco.nro;
    if (!Endereco.xCpl.empty())
        endereco += " " + Endereco.xCpl;
    DefinirTexto(Report, Ids.Endereco, endereco);
    DefinirTexto(Report, Ids.Bairro, Endereco.xBairro);
    DefinirTexto(Report, Ids.CEP, lookups::MascararCEP(static_cast<std::int64_t>(Endereco.CEP)));
    DefinirTexto(Report, Ids.Cidade, Endereco.xMun);
    DefinirTexto(Report, Ids.Fone, lookups::MascararFone(Endereco.fone));
    DefinirTexto(Report, Ids.UF, Endereco.UF);
    DefinirTexto(Report, Ids.IE, IE);
}

TCabecalhoFatura CabecalhoFatura(const TNFe &ANFe, bool Exibe, const std::string &TextoVersao4) {
    const bool comNumero = !ANFe.Cobr.Fat.nFat.empty();
    if (ANFe.infNFe.Versao() >= 4.0)
        return {TextoVersao4, comNumero && Exibe};
    // Reached below 4.00 only. Without an invoice number ipVista still shows its block, while
    // ipOutras hides it.
    switch (ANFe.Ide.indPag) {
    case ipVista:
        return {"PAGAMENTO A VISTA", Exibe};
    case ipPrazo:
        return {"PAGAMENTO A PRAZO", Exibe};
    case ipOutras:
        return {"OUTROS", comNumero && Exibe};
    default:
        return {"", Exibe};
    }
}

} // namespace nfe
