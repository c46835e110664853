// Pieces the event and voided-range layouts share: labels with their tags,
// boxes, the font rule of `Fonte.Nome` and the party labels of a document.
#pragma once

#include <string>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/document/nfe_model.h"
#include "platform/report/elements.h"
#include "platform/report/report.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// Small captions, section titles and filled values.
inline constexpr int TagLegenda = 10;
inline constexpr int TagTitulo = 30;
inline constexpr int TagValor = 70;

report::TLabel &Rotulo(report::TElementContainer &Band, const std::string &Id, const std::string &Caption, double Left,
                       double Top, double Width, int Tag);
// The width the event and voided-range layouts fill.
inline constexpr double LarguraFormulario = 738;

report::TFrame &Caixa(report::TElementContainer &Band, const std::string &Id, double Left, double Top, double Width,
                      double Height);

// A boxed caption (32 px high) with its value label `Id` below it.
void Par(report::TElementContainer &Band, const std::string &Legenda, const std::string &Id, double Left, double Top,
         double Width);

// Every element of every band takes the family of `Nome`; Courier New is one
// point smaller.
void AplicarFonte(report::TReport &Report, TNomeFonte Nome);

// "PRODUÇÃO" or "HOMOLOGAÇÃO - SEM VALOR FISCAL".
std::string TextoAmbiente(TnfxTipoAmbiente Ambiente);

// The nine labels of a party (name, CNPJ/CPF, address, district, postal
// code, town, phone, state, registration) under the ids `Prefixo` + suffix.
struct TRotulosParte {
    std::string Nome, CNPJ, Endereco, Bairro, CEP, Cidade, Fone, UF, IE;
};
// The nine boxed fields of a party, in three rows from `Top`.
void CaixasParte(report::TElementContainer &Band, const TRotulosParte &Ids, double Top);
void PreencherParte(report::TReport &Report, const TRotulosParte &Ids, const std::string &xNome,
                    const std::string &CNPJCPF, const TEndereco &Endereco, const std::string &IE);

// A date and time as "DD/MM/YYYY hh:nn:ss"; empty for a date not set (0),
// which would otherwise print as 30/12/1899.
std::string DataHoraOuVazio(rtl::TDateTime Valor);

// The invoice block's first value and whether the block shows, by layout
// version and payment indicator: from 4.00 `TextoVersao4`, shown only with
// an invoice number; before it the indicator's text ("OUTROS" also needs
// the number). Never shown when `Exibe` (ExibeCampoFatura) is off.
struct TCabecalhoFatura {
    std::string Primeiro;
    bool Visivel = false;
};
TCabecalhoFatura CabecalhoFatura(const TNFe &ANFe, bool Exibe, const std::string &TextoVersao4);

// The caption of a label, when the report holds it.
void DefinirTexto(report::TReport &Report, const std::string &Id, const std::string &Texto);

} // namespace nfe
