// Passing documents for the business-rule tests, built in code, and the
// fixed clock and time-zone mode they run on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/document/nfe_model.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/business_rules.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "process_time_zone.h"

namespace nfe::testing {

// 2024-03-01 15:00:00 UTC: noon in São Paulo, where the issuer is.
std::int64_t ClockUnixMs();
rtl::TDateTime At(int y, int m, int d, int h = 0, int mi = 0);
// The issuer's noon on the clock's day, and one minute before it, when the
// passing documents were issued.
rtl::TDateTime Noon();
rtl::TDateTime Emission();
inline rtl::TDateTime Minutes(int n) {
    return n / rtl::MinsPerDay;
}

rtl::Currency Money(std::string_view text);

// An NF-e and an NFC-e of layout 4.00, number 1234, issued in São Paulo one
// minute before the clock, with one item of 100.00 at 18 % ICMS paid in cash.
// Both pass every rule under PassingSettings().
TNFe PassingNFe();
TNFe PassingNFCe();
BusinessRuleSettings PassingSettings();

// Writes infNFe.ID anew from the identification fields.
void Rekey(TNFe &NFe);
// Moves the issuer to Curitiba (PR), with the settings to match.
void MoveIssuerToParana(TNFe &NFe, BusinessRuleSettings &Settings);

// The text the check stores: the header with `nNF`, then each line and CR LF.
std::string Expected(const std::vector<std::string_view> &Lines, int nNF = 1234);

using Doc = TNFe;
using Cfg = BusinessRuleSettings;

// A case of the check: it starts from the passing document of `modelo`
// (55 or 65) and its settings, makes its change and expects the stored text
// to hold exactly `lines`; no lines means the document passes.
struct Row {
    const char *Name;
    int Modelo;
    std::function<void(Doc &, Cfg &)> Change;
    std::vector<std::string_view> Lines;
};
void ExpectRows(const std::vector<Row> &Rows);

// Installs the fixed clock and the table time-zone mode, and restores both
// (and the TZ variable, which some tests change) afterwards.
class BusinessRulesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void SetZone(const char *posix) { FZone.Set(posix); }

    rtl::FixedClock FClock{ClockUnixMs(), 0};

private:
    TTimeZoneConf FSaved;
    testsupport::TimeZoneVariable FZone;
};

} // namespace nfe::testing
