// What the city picker does to tblcidades and the payment-plan picker to
// tblpgto, apart from their windows.
#pragma once

#include <string>

namespace app {

class Tdm;

// Closes tblcidades, gives it `filtro` as its filter (none when empty),
// opens it by city name and goes to its first row.
void OpenCityPicker(Tdm &dm, const std::string &filtro);

// Follows a change of the typed text: an empty text takes the filter off;
// otherwise tblcidades jumps to the first city that begins with the text or,
// when none does, is filtered by a full-text search of the text.
void SearchCities(Tdm &dm, const std::string &typed);

// Reopens tblpgto with every plan.
void OpenPlanPicker(Tdm &dm);

} // namespace app
