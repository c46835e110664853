// A company with one pending purchase for the posting and reversal tests,
// on a fixed clock (2026-12-14 10:20:30.250, local time as UTC):
// purchase 1 (issued 2026-12-01, dated 2026-12-02) from supplier 7, named
// "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIOS LTDA", with three items and two
// installments. Products: 1 rice (stock 10, cost 20, price 28, no NCM, no
// CEST), 2 beans (stock null, cost 6, price 8,5, its own NCM and CEST), 3 a
// basket of two of 4 and half a 5 (stock 1), 4 (stock 4), 5 (stock null).
// Items: 5 rice at a real cost of 22,504 and price 31,50, both to be taken;
// 2,5 beans, nothing taken, with ST values; 3 baskets at 31 and 45, taken.
// `sistema`: movement 10, payables 20, cost centre 5, branch 1.
#pragma once

#include <string>
#include <vector>

#include "app/purchasing/purchase_commands.h"
#include "data_module_fixture.h"
#include "platform/rtl/clock.h"
#include "scripted_ui.h"

namespace app::testing {

class PostingDesk : public Workstation {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    static constexpr int Manager = 1; // holds 1310 and 1320
    static constexpr int Trainee = 3; // holds nothing

    // Reopens the purchase list afresh on purchase Numero.
    void OnPurchase(int Numero);
    // The select of a product's row.
    static std::string Product(int Codigo);

    // The first row's value of a select ("" when there is none or it is null).
    std::string Value(const std::string &Sql, const char *Column);
    double Float(const std::string &Sql, const char *Column);
    std::string Date(const std::string &Sql, const char *Column);
    // The rows of "select count(*) from " + From.
    int Count(const std::string &From);
    // Every row of the tables a posting or a reversal changes, as text.
    std::string Snapshot();

    // A script's statements, and a script written back from them.
    static std::vector<std::string> ScriptLines(const std::string &Path);
    static void WriteScript(const std::string &Path, const std::vector<std::string> &Lines);

    // In a forked child: leaves the inherited engine to the parent and
    // opens the company anew.
    void BecomeOtherProcess();

protected:
    rtl::FixedClock FClock;
    ScriptedUi FScripted;
};

} // namespace app::testing
