#include "app/purchasing/dialogs.h"

#include "app/purchasing/data_module.h"

namespace app {

namespace {

// What the back button of a picker does: a filter no row passes.
void LeaveNoRow(TModuleTable &Table, const std::string &Filter) {
    Table.SetFilter(Filter);
    Table.SetFilteredValue(true);
}

} // namespace

void NoFormaChosen(Tdm &dm) {
    LeaveNoRow(dm.tblforma, "codigo=-999");
}

void NoCestChosen(Tdm &dm) {
    // The stars are compared as they are: a filter's trailing stars would
    // otherwise ask for every text beginning with what precedes them, and
    // stars alone for every row.
    dm.tblcest.SetFilterOptionsValue(dm.tblcest.FilterOptions() + db::TFilterOptions{db::foNoPartialCompare});
    LeaveNoRow(dm.tblcest, "cest='*******'");
}

void NoSimilarChosen(Tdm &dm) {
    LeaveNoRow(dm.tblsimilar, "codigo=-999");
}

void Dialogs::buscaforma(Tdm &dm) {
    NoFormaChosen(dm);
}

void Dialogs::buscacest(Tdm &dm) {
    NoCestChosen(dm);
}

void Dialogs::buscasimilar(Tdm &dm) {
    NoSimilarChosen(dm);
}

} // namespace app
