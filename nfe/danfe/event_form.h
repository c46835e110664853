// The report of an NF-e event (correction letter, cancellation, the
// recipient's manifestations, EPEC, cancellation by substitution): the base
// form TfrlDANFeEventoRL and its portrait layout, which fills its labels in
// the report's before-print handler.
#pragma once

#include <string>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/report_form.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/messages/event_model.h"
#include "platform/report/report.h"

namespace nfe {

// Fixed texts of the event report.
inline constexpr const char *EventoCabecalhoLinha1 =
    "Não possui valor fiscal. Simples representação do evento indicado abaixo.";
inline constexpr const char *EventoCabecalhoLinha2 = "CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA.";
inline constexpr const char *EventoNomePadrao = "NOME DO EVENTO";
inline constexpr const char *EventoImpressaoPrefixo = "DATA / HORA DA IMPRESSÃO: ";

class TfrlDANFeEventoRL : public TDFeReportForm {
public:
    TfrlDANFeEventoRL();

    report::TReport &Report() override { return RLEvento; }

    report::TReport RLEvento{"RLEvento"};
    const TNFe *fpNFe = nullptr;
    TDfxNFeDANFeRL *fpDANFe = nullptr;
    const TInfEventoCollectionItem *fpEventoNFe = nullptr;

    // One event as a job of its own, with its invoice when given.
    static void Imprimir(const TEventoFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                         const TInfEventoCollectionItem &FEventoNFe, const TNFe *ANFe);
    static void SalvarPDF(const TEventoFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                          const TInfEventoCollectionItem &FEventoNFe, const std::string &AFile, const TNFe *ANFe);
};

class TfrlDANFeEventoRLRetrato : public TfrlDANFeEventoRL {
public:
    TfrlDANFeEventoRLRetrato();
    bool PreviewOnTop() const override { return true; }

private:
    void RLEventoBeforePrint();
    void Ajustar();
    void Preencher();
    // Centres the watermark on the band the event type names, at the place
    // that band took on the page.
    void PosicionarMarca(const report::TReportBand &Referencia);

    const report::TReportBand *FReferenciaMarca = nullptr;
};

} // namespace nfe
