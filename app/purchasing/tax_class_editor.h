// The NCM tax class editor's work without its window: the 27 states' four
// ICMS settings each, loading a class's texts and saving them into cf.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

class Tdm;
class UserInterface;

// The states in the table's order ("AC" ... "TO").
const std::vector<std::string> &TaxClassStates();
// A state's four columns: the added-value margin (the state's code), the
// internal rate ("I"), the rate on sale ("IV") and the base reduction ("R").
inline constexpr const char *TaxClassPrefixes[] = {"", "I", "IV", "R"};
// The 108 state columns, state by state, each state's four in that order.
const std::vector<std::string> &TaxClassColumns();

// The editor's texts: the hidden code, the class and its description, and
// the 108 state fields in TaxClassColumns' order.
struct TaxClassEdits {
    std::string codigo, cf, descricao;
    std::vector<std::string> estados = std::vector<std::string>(TaxClassColumns().size());
};

// A new class's texts (all empty), or those of tblcf's current row as the
// data module shows them.
TaxClassEdits LoadTaxClass(Tdm &dm, bool novo);

inline constexpr std::string_view MissingTaxClassData = "Est\xe1 faltando dados para salvar o registro !";

// Saves the texts into cf in one transaction: the row of the code (found
// whatever order and search tblcf was left in) or, without a code or its
// row, a new row. Without a class or a description the user is told
// MissingTaxClassData and nothing is written: false. A write that fails is
// rolled back, its row's edit cancelled, and its error goes on.
bool SaveTaxClass(Tdm &dm, UserInterface &ui, const TaxClassEdits &edits);

} // namespace app
