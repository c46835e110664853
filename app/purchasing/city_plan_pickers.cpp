/*
 * Prepares the city and payment-plan tables of the shared data module for picking and narrows the
 * cities as text is typed. SetCityFilter changes the filter text and its on/off flag together, so
 * that neither is left over from an earlier picker.
 */
#include "app/purchasing/city_plan_pickers.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/sql_literals.h"

namespace app {

namespace {

void SetCityFilter(Tdm &dm, const std::string &Filter) {
    dm.tblcidades.SetFilter(Filter);
    dm.tblcidades.SetFilteredValue(!Filter.empty());
}

} // namespace

void OpenCityPicker(Tdm &dm, const std::string &filtro) {
    dm.tblcidades.Close();
    SetCityFilter(dm, filtro);
    dm.tblcidades.SetIndexName("cidade");
    dm.tblcidades.Open();
    dm.tblcidades.First();
}

void SearchCities(Tdm &dm, const std::string &typed) {
    if (typed.empty()) {
        SetCityFilter(dm, "");
        return;
    }
    if (dm.tblcidades.Locate("cidade", db::Variant(typed), {db::loPartialKey}))
        return;
    // Reached only when no city name begins with the typed text.
    SetCityFilter(dm, "textsearch(" + filterString(typed) + " in cidade)");
}

void OpenPlanPicker(Tdm &dm) {
    dm.tblpgto.Close();
    dm.tblpgto.SetFilter("");
    dm.tblpgto.SetFilteredValue(false);
    dm.tblpgto.Open();
}

} // namespace app
