// What the administration of a database server exchanges besides names and
// texts: rights, scheduled events, the server's settings and the
// description of one of its sessions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace engine {

// Bit numbers of the 32-bit rights of a user on a server database, and on a
// server procedure.
enum TDatabaseRight : uint8_t {
    drRead = 0,
    drInsert = 1,
    drUpdate = 2,
    drDelete = 3,
    drCreate = 4,
    drAlter = 5,
    drDrop = 6,
    drRename = 7,
    drMaintain = 8,
    drBackup = 9,
    drRestore = 10
};
enum TProcedureRight : uint8_t { prExecute = 0 };

enum TEventRunType : uint8_t { rtOnce = 0, rtHourly = 1, rtDaily = 2, rtWeekly = 3, rtMonthly = 4 };

// A scheduled event. The order of the days and of the months in their sets
// is the server's; they travel as they stand.
struct TRemoteEvent {
    std::string Description{};
    uint8_t RunType = rtOnce;
    rtl::TDateTime StartDate = 0;
    rtl::TDateTime EndDate = 0;
    rtl::TDateTime StartTime = 0;
    rtl::TDateTime EndTime = 0;
    uint16_t Interval = 0;
    std::array<bool, 7> Days{};
    // 1 to 31 a day of the month; 32 to 36 the first, second, third, fourth
    // and last occurrence of DayOfWeek.
    uint8_t DayOfMonth = 0;
    // 1 Sunday to 7 Saturday.
    uint8_t DayOfWeek = 0;
    std::array<bool, 12> Months{};
    // Read only: when the server last ran it.
    rtl::TDateTime LastRun = 0;
};

// The server's settings.
struct TRemoteConfig {
    bool DenyLogins = false;
    uint16_t MaxConnections = 0;
    uint16_t ConnectTimeout = 0;
    uint16_t DeadSessionInterval = 0;
    uint16_t DeadSessionExpires = 0;
    uint16_t MaxDeadSessions = 0;
    std::string TempDirectory{};
    std::vector<std::string> AuthorizedAddresses{};
    std::vector<std::string> BlockedAddresses{};
};

// One session of the server's main listener.
struct TRemoteSessionInfo {
    int32_t SessionID = 0;
    rtl::TDateTime CreatedOn = 0;
    rtl::TDateTime LastConnectedOn = 0;
    std::string UserName{};
    std::string UserAddress{};
    bool Encrypted = false;
    std::string LastUserAddress{};
};

} // namespace engine
