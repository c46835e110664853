// What the NCM search, the ANP picker and the group picker do to their
// tables, apart from their windows: opening them, the order of the NCM list
// and the typed searches (a jump to the first description that begins with
// the text, else a full-text filter). Going back is dialogs.h's NoCfChosen,
// NoAnpChosen and NoGrupoChosen.
#pragma once

#include <string>
#include <string_view>

namespace app {

class Tdm;

// tblcf unfiltered and open, in the order it had.
void OpenTaxClassSearch(Tdm &dm);
// The NCM list's orders: "cf" (by code) and "descricao".
void OrderTaxClasses(Tdm &dm, const std::string &IndexName);
// The filter of a typed NCM search: classes whose description or code has a
// word beginning with the trimmed text.
std::string TaxClassSearchFilter(std::string_view typed);
// Follows a change of the typed NCM search: an empty text shows every class.
void SearchTaxClasses(Tdm &dm, const std::string &typed);

// tblanp reopened unfiltered by description, on its first row.
void OpenAnpPicker(Tdm &dm);
// The filter of a typed ANP search: every typed word begins a word of the
// description or of the code.
std::string AnpSearchFilter(const std::string &pattern);
// Follows a change of the typed ANP search: an empty text, or one of
// asterisks only, shows every code.
void SearchAnp(Tdm &dm, const std::string &typed);

// tblgrupos reopened unfiltered in the order of its codes.
void OpenGroupPicker(Tdm &dm);

} // namespace app
