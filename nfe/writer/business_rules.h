// The tax authority's business rules, checked offline before an invoice is
// sent: a fixed sequence of rules over one document model, each failure one
// rejection line. The check never raises and never stops at the first
// failure; it reads the model and three settings of the NF-e component, and
// compares the document's dates with one instant of receipt taken up front.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_model.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// The component settings the rules read.
struct BusinessRuleSettings {
    TnfxTipoEmissao FormaEmissao = teNormal; // Geral.FormaEmissao: the mode the sender works in
    int UFCodigo = 0;                        // WebServices.UFCodigo: the state whose authority receives
    TnfxTipoAmbiente Ambiente = taProducao;  // WebServices.Ambiente
};

// The instant the rules take as the time of receipt: now, in the issuer
// state's local time, plus five minutes. The document's dates carry the
// issuer's local time without an offset, so the clock's UTC instant is moved
// by that state's offset under the process-wide time-zone mode; in the
// system mode that is the machine's own offset, as the clock reports it.
rtl::TDateTime BusinessRulesReceiptTime(std::string_view IssuerUF, const rtl::Clock &Clock = rtl::CurrentClock());

// The whole check against the instant of receipt `R`. Empty when every rule
// passes; otherwise "Erro(s) nas Regras de negócios da nota: " and nNF, then
// one line per failure in the order the rules run, every line ending in
// CR LF.
std::string CheckBusinessRules(const TNFe &NFe, const BusinessRuleSettings &Settings, rtl::TDateTime R);

// What a document of the set does for ValidarRegrasdeNegocios: the check on
// the process clock, its text stored in `ErroRegrasdeNegocios` (replacing
// what an earlier run left), true when no rule failed.
bool RunBusinessRules(const TNFe &NFe, const BusinessRuleSettings &Settings, std::string &ErroRegrasdeNegocios);

// What the set does for ValidarRegrasdeNegocios(Erros): `Erros` is cleared,
// every document of `Notas` runs its own check in order, and each one that
// fails adds its text and CR LF. True when none failed, also for no
// documents. A document is anything with `bool ValidarRegrasdeNegocios()`
// and `ErroRegrasdeNegocios()`, or a unique_ptr to one (the set's own items).
template <class Document> Document &DocumentOfSet(Document &Item) {
    return Item;
}
template <class Document> Document &DocumentOfSet(std::unique_ptr<Document> &Item) {
    return *Item;
}

template <class Documents> bool RunBusinessRulesOverSet(Documents &Notas, std::string &Erros) {
    Erros.clear();
    bool ok = true;
    for (auto &Item : Notas) {
        auto &Nota = DocumentOfSet(Item);
        if (Nota.ValidarRegrasdeNegocios())
            continue;
        ok = false;
        Erros += Nota.ErroRegrasdeNegocios();
        Erros += "\r\n";
    }
    return ok;
}

} // namespace nfe
