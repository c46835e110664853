/*
 * Turns the filter window's boxes into one filter expression and sets it on tblcli. A table pairs
 * each box with the column or expression it tests and with the place where the text may match; the
 * builder walks that table, skips empty boxes and then adds the two flags.
 */
#include "app/purchasing/partner_filter.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/sql_literals.h"

namespace app {

namespace {

// Where a typed text stands in its LIKE pattern.
enum class Match { Start, Anywhere };

struct BoxCondition {
    std::string PartnerFilterForm::*Box;
    const char *Operand;
    Match Where;
};

// The boxes' conditions, in the order the filter lists them.
constexpr BoxCondition Conditions[] = {
    {&PartnerFilterForm::edtfantasia, "fantasia", Match::Start},
    {&PartnerFilterForm::edtnome, "nome", Match::Start},
    {&PartnerFilterForm::edtcontato, "contato", Match::Anywhere},
    {&PartnerFilterForm::edtbairro, "bairro", Match::Start},
    {&PartnerFilterForm::edtcidade, "cidade", Match::Start},
    {&PartnerFilterForm::edtuf, "uf", Match::Start},
    {&PartnerFilterForm::edtemail, "email", Match::Anywhere},
    {&PartnerFilterForm::edtprofissao, "profissao", Match::Start},
    {&PartnerFilterForm::edtfone, "fone", Match::Anywhere},
    {&PartnerFilterForm::edtobs, "upper(obs)", Match::Anywhere},
    {&PartnerFilterForm::edtbusca,
     "upper(nome+fantasia+contato+pagina+profissao+endereco+bairro+cidade+fone+email+cnpj+ie+im+obs+referencia+pai+"
     "mae+conjuge+naturalidade)",
     Match::Anywhere},
};

// Either gives an empty text, so the column is not tested at all; True for cliente gives " and
// cliente=true".
std::string FlagCondition(const char *Column, FlagChoice Choice) {
    switch (Choice) {
    case FlagChoice::True:
        return std::string(" and ") + Column + "=true";
    case FlagChoice::False:
        return std::string(" and ") + Column + "=false";
    case FlagChoice::Either:
        break;
    }
    return "";
}

} // namespace

// The opening condition is there even when no box is filled, which is why each later one can
// simply begin with " and ".
std::string BuildPartnerFilter(const PartnerFilterForm &form) {
    std::string filter = "codigo>0 ";
    for (const BoxCondition &condition : Conditions) {
        const std::string &text = form.*condition.Box;
        if (text.empty())
            continue;
        // "ANA" typed for nome becomes "ANA%", and for contato it becomes "%ANA%".
        const std::string pattern = condition.Where == Match::Start ? text + "%" : "%" + text + "%";
        filter += std::string(" and ") + condition.Operand + " like " + filterString(pattern);
    }
    filter += FlagCondition("cliente", form.rgcli);
    filter += FlagCondition("fornecedor", form.rgforn);
    return filter;
}

void ApplyPartnerFilter(Tdm &dm, const PartnerFilterForm &form) {
    dm.tblcli.SetFilter(BuildPartnerFilter(form));
    // Switched on after the text is set, so no earlier filter is applied in between.
    dm.tblcli.SetFilteredValue(true);
}

} // namespace app
