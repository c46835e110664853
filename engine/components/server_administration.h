// What the engine and session components' server administration takes and
// returns besides names and texts: rights as sets, a scheduled event's days
// and months, and their conversions to and from the engine's values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/storage/server_admin.h"
#include "platform/db/field_types.h"

namespace rtl {
class TStringList;
}

namespace engine {

using TDatabaseRights = db::TSmallSet<TDatabaseRight>;
using TProcedureRights = db::TSmallSet<TProcedureRight>;
using TEventDays = std::array<bool, 7>;
using TEventMonths = std::array<bool, 12>;
// One entry of the server's log.
using TLogRecord = TDataLogRecord;

// The engine numbers both from 1; these from 0.
enum TEventDayOfMonth : uint8_t {
    md1st,
    md2nd,
    md3rd,
    md4th,
    md5th,
    md6th,
    md7th,
    md8th,
    md9th,
    md10th,
    md11th,
    md12th,
    md13th,
    md14th,
    md15th,
    md16th,
    md17th,
    md18th,
    md19th,
    md20th,
    md21st,
    md22nd,
    md23rd,
    md24th,
    md25th,
    md26th,
    md27th,
    md28th,
    md29th,
    md30th,
    md31st,
    mdFirstDayOfWeek,
    mdSecondDayOfWeek,
    mdThirdDayOfWeek,
    mdFourthDayOfWeek,
    mdLastDayOfWeek
};
enum TEventDayOfWeek : uint8_t { wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday };

// Right n is bit n; bits past the last right are ignored on the way back.
uint32_t DatabaseRightsToBits(TDatabaseRights Rights);
TDatabaseRights DatabaseRightsFromBits(uint32_t Bits);
uint32_t ProcedureRightsToBits(TProcedureRights Rights);
TProcedureRights ProcedureRightsFromBits(uint32_t Bits);

// A scheduled event as the components hand it over.
struct TServerEvent {
    std::string Description{};
    TEventRunType RunType = rtOnce;
    rtl::TDateTime StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
    uint16_t Interval = 0;
    TEventDays Days{};
    TEventDayOfMonth DayOfMonth = md1st;
    TEventDayOfWeek DayOfWeek = wdSunday;
    TEventMonths Months{};
    // Only returned: when the server last ran it.
    rtl::TDateTime LastRun = 0;
};

// The engine's form of an event (days numbered from 1), and back.
TRemoteEvent EngineEvent(const TServerEvent &Event);
TServerEvent ComponentEvent(const TRemoteEvent &Event);

// Name lists between the engine's vectors and the components' string lists.
void FillStrings(rtl::TStringList &List, const std::vector<std::string> &Names);
std::vector<std::string> StringsOf(const rtl::TStringList &List);

} // namespace engine
