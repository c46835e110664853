// The second half of the business-rule check: the rules of each item, the
// declared totals against the sums of the items, and the payments. Also the
// state of one run, which both halves share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "nfe/document/nfe_model.h"
#include "nfe/writer/business_rules.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// One run: what it reads and the lines it has collected so far.
class BusinessRuleRun {
public:
    BusinessRuleRun(const TNFe &NFe, const BusinessRuleSettings &Settings, rtl::TDateTime R);

    const TNFe &NFe;
    const BusinessRuleSettings &Settings;
    const std::int64_t R; // the instant of receipt, as Milliseconds() gives it
    const int Modelo;
    const double Versao;

    void Fail(std::string_view Message);
    // An item line: the message is followed by the item number and "]".
    void FailItem(std::string_view Message, int nItem);
    const std::string &Lines() const { return FLines; }

private:
    std::string FLines;
};

// Milliseconds since 1899-12-30, so that an unset date (0) stays 0. Dates
// are compared as whole milliseconds, so that edges such as "30 days"
// or "5 minutes" do not hang on the rounding of fractions of a day. A value
// that is no date at all (NaN) counts as unset; one beyond the calendar is
// held at its end.
std::int64_t Milliseconds(rtl::TDateTime Value);
constexpr std::int64_t MsPerMinute = 60 * 1000;
constexpr std::int64_t MsPerDay = 24 * 60 * MsPerMinute;

// Amounts are summed in 128 bits: no count of items or instalments can
// overflow a sum, and a declared amount compares with it exactly.
using Sum = __int128;

template <class T> bool OneOf(T Value, std::initializer_list<T> Set) {
    return std::find(Set.begin(), Set.end(), Value) != Set.end();
}

// Empty once control characters and blanks are trimmed from both ends.
bool IsBlank(std::string_view Text);

// The item, total and payment rules, after the document-level ones.
void CheckItemsTotalsAndPayments(BusinessRuleRun &Run);

} // namespace nfe
