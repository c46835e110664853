/*
 * Keeps tblprod inside the caller's restriction while the picker moves through it.
 * OpenProductPicker sets restriction and index, then a change of the typed text goes through
 * SearchProducts, which moves the cursor or writes a new filter. The current row of tblsimilar can
 * choose the product instead.
 */
#include "app/purchasing/product_picker.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/sql_literals.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

void SetProductFilter(Tdm &dm, const std::string &Filter) {
    dm.tblprod.SetFilter(Filter);
    dm.tblprod.SetFilteredValue(!Filter.empty());
}

} // namespace

void OpenProductPicker(Tdm &dm, const TProductPickerRequest &Request) {
    dm.tblprod.Close();
    // An empty restriction clears the filter even when `filtrado` is set, so nothing of an earlier
    // filter stays.
    if (Request.filtroprod.empty())
        SetProductFilter(dm, "");
    else if (!Request.filtrado)
        SetProductFilter(dm, Request.filtroprod);
    dm.tblprod.SetIndexName("descricao");
    dm.tblprod.Open();
    dm.tblsimilar.SetFilteredValue(false);
    dm.tblsimilar.Open();
}

std::string SearchFilter(const std::string &filtroprod, const std::string &pattern) {
    const std::string search = "TEXTSEARCH (" + filterString(pattern) + " in produto)";
    return filtroprod.empty() ? "(" + search + ")" : filtroprod + " and (" + search + ")";
}

void SearchProducts(Tdm &dm, const std::string &filtroprod, const std::string &typed) {
    const std::string pattern = SearchPattern(typed);
    if (pattern.empty() || rtl::TrimControls(pattern) == "*") {
        SetProductFilter(dm, filtroprod);
        return;
    }
    if (dm.tblprod.Locate("descricao", db::Variant(typed), {db::loPartialKey}))
        return;
    // The filter is built from the restriction and not from the filter in force, so successive
    // searches do not pile up.
    SetProductFilter(dm, SearchFilter(filtroprod, pattern));
}

bool TakeSimilarProduct(Tdm &dm) {
    if (!dm.tblsimilar.Active() || dm.tblsimilar.IsEmpty())
        return false;
    return dm.tblprod.Locate("codigo", dm.tblsimilar.FieldByName("codigo")->Value());
}

} // namespace app
