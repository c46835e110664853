// How a purchase item moves stock: a composed product (rows in `prod1`)
// moves its components, each by its quantity per unit times the item's
// quantity, and not itself; any other product moves itself. Posting adds,
// reversals take back; both write the same statements.
#pragma once

#include <string>
#include <vector>

namespace engine {
class TDUVUZOQuery;
} // namespace engine

namespace app {

// One product's share of an item's quantity.
struct StockShare {
    std::string Codigo;
    double Qtde = 0;
};

// The shares of `qtde` units of product `codigo`, looked up at once in
// `prod1` through `lookup`: the components in table order (a row without a
// component is skipped, a null quantity counts as 0), or the product itself
// when it has no composition rows.
std::vector<StockShare> StockShares(engine::TDUVUZOQuery &lookup, const std::string &codigo, double qtde);

// The two statements that move a share: a null stock first becomes 0, then
// the quantity is added (Sign '+') or taken ('-'); `extra` is appended to
// the second statement's SET list (such as ",data_ultima_compra='...'").
std::vector<std::string> StockStatements(const StockShare &share, char sign, const std::string &extra = "");

} // namespace app
