/*
 * Opens the tables behind three pickers and narrows two of them as the user types. Each search
 * first tries to move to a description that begins with the text, and sets a full-text filter only
 * when that fails. The text typed is quoted by filterString before it enters a filter expression.
 */
#include "app/purchasing/register_pickers.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/product_picker.h"
#include "app/purchasing/sql_literals.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

// Text and switch change together: an empty filter also turns filtering off.
void SetFilter(TModuleTable &Table, const std::string &Filter) {
    Table.SetFilter(Filter);
    Table.SetFilteredValue(!Filter.empty());
}

// Closes Table, drops its filter and gives it an index before it opens.
void Reopen(TModuleTable &Table, const std::string &IndexName) {
    Table.Close();
    SetFilter(Table, "");
    Table.SetIndexName(IndexName);
    Table.Open();
}

bool JumpToDescription(TModuleTable &Table, const std::string &typed) {
    return Table.Locate("descricao", db::Variant(typed), {db::loPartialKey});
}

} // namespace

void OpenTaxClassSearch(Tdm &dm) {
    // The index is left alone here, unlike in Reopen, so the list keeps its order.
    dm.tblcf.SetFilteredValue(false);
    dm.tblcf.Open();
}

void OrderTaxClasses(Tdm &dm, const std::string &IndexName) {
    dm.tblcf.SetIndexName(IndexName);
}

std::string TaxClassSearchFilter(std::string_view typed) {
    // The trailing asterisk asks for words that begin with the text: " par " searches for par*.
    const std::string word = filterString(std::string(rtl::TrimControls(typed)) + "*");
    return "textsearch(" + word + " in descricao) or textsearch(" + word + " in cf)";
}

void SearchTaxClasses(Tdm &dm, const std::string &typed) {
    if (typed.empty()) {
        SetFilter(dm.tblcf, "");
        return;
    }
    // A successful jump leaves any filter from earlier typing in place.
    if (!JumpToDescription(dm.tblcf, typed))
        SetFilter(dm.tblcf, TaxClassSearchFilter(typed));
}

void OpenAnpPicker(Tdm &dm) {
    Reopen(dm.tblanp, "descricao");
    dm.tblanp.First();
}

std::string AnpSearchFilter(const std::string &pattern) {
    const std::string words = filterString(pattern);
    return "(TEXTSEARCH (" + words + " in descricao)) or (TEXTSEARCH (" + words + " in codigo))";
}

void SearchAnp(Tdm &dm, const std::string &typed) {
    const std::string pattern = SearchPattern(typed);
    if (pattern.empty()) {
        SetFilter(dm.tblanp, "");
        return;
    }
    // The jump uses the text as typed, the filter the pattern made from it.
    if (!JumpToDescription(dm.tblanp, typed))
        SetFilter(dm.tblanp, AnpSearchFilter(pattern));
}

void OpenGroupPicker(Tdm &dm) {
    Reopen(dm.tblgrupos, "");
}

} // namespace app
