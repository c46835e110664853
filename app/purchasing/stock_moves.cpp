/*
 * Works out which products an item moves and writes the updates for them. StockShares reads the
 * composition, and StockStatements turns one share into text without running it.
 */
#include "app/purchasing/stock_moves.h"

#include "app/purchasing/sql_literals.h"
#include "engine/components/query_component.h"
#include "platform/rtl/scope_exit.h"

namespace app {

std::vector<StockShare> StockShares(engine::TDUVUZOQuery &lookup, const std::string &codigo, double qtde) {
    lookup.Close();
    // codigo enters the statement unquoted, so it must already be a plain number.
    lookup.SetSQL("select produto,codigo,qtde from prod1 where produto=" + codigo + ";");
    lookup.Open();
    rtl::TAtExit close([&] { lookup.Close(); });
    if (lookup.IsEmpty())
        return {{codigo, qtde}};
    std::vector<StockShare> shares;
    for (lookup.First(); !lookup.Eof(); lookup.Next()) {
        const db::TField *component = lookup.FieldByName("codigo");
        if (component->IsNull())
            continue;
        const db::TField *perUnit = lookup.FieldByName("qtde");
        // A component with 2.5 per unit and an item of 4 units gives a share of 10.
        shares.push_back({component->AsString(), (perUnit->IsNull() ? 0.0 : perUnit->AsFloat()) * qtde});
    }
    return shares;
}

std::vector<std::string> StockStatements(const StockShare &share, char sign, const std::string &extra) {
    // The order matters: in SQL, null plus a number stays null, so the quantity would be lost
    // without the first update.
    return {"update produtos set qtde=0 where codigo=" + share.Codigo + " and qtde is null;",
            "update produtos set qtde=qtde" + std::string(1, sign) + numerosql(share.Qtde) + extra +
                " where codigo=" + share.Codigo + ";"};
}

} // namespace app
