// The administration of a database server as the engine object offers it:
// what it exchanges besides names and texts (rights, scheduled events, the
// server's settings, one of its sessions), and the interface through which
// the engine object reaches the server object of a server process. The
// remote protocol carries the same values to a remote administrator.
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

// What the server object of a server process offers its administrators;
// the server layer implements it. Errors are EDUVUZOEngineError (an empty
// user name 11290, a duplicate user 11292, and the like). Name lists come
// back filled; a log record is its 416-byte stored image.
class TServerAdministration {
public:
    virtual ~TServerAdministration() = default;

    virtual void StopMainServer() = 0;
    virtual void StopAdminServer() = 0;

    virtual void GetServerUserNames(std::vector<std::string> &List) = 0;
    virtual void GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                               bool &IsAdministrator, uint16_t &MaxConnections) = 0;
    virtual void AddServerUser(const std::string &UserName, const std::string &UserPassword,
                               const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) = 0;
    virtual void ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                                  const std::string &UserDescription, bool IsAdministrator,
                                  uint16_t MaxConnections) = 0;
    virtual void ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword) = 0;
    virtual void DeleteServerUser(const std::string &UserName) = 0;

    virtual void GetServerDatabaseNames(std::vector<std::string> &List) = 0;
    virtual void GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                                   std::string &ServerPath) = 0;
    virtual void AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                   const std::string &ServerPath) = 0;
    virtual void ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                      const std::string &ServerPath) = 0;
    virtual void DeleteServerDatabase(const std::string &DatabaseName) = 0;
    virtual void GetServerDatabaseUserNames(const std::string &DatabaseName, std::vector<std::string> &List) = 0;
    virtual void GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                       uint32_t &UserRights) = 0;
    virtual void AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                       uint32_t RightsToAssign) = 0;
    virtual void ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                          uint32_t RightsToAssign) = 0;
    virtual void DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) = 0;

    virtual void GetServerProcedureNames(std::vector<std::string> &List) = 0;
    virtual void GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) = 0;
    virtual void AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) = 0;
    virtual void ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) = 0;
    virtual void DeleteServerProcedure(const std::string &ProcedureName) = 0;
    virtual void GetServerProcedureUserNames(const std::string &ProcedureName, std::vector<std::string> &List) = 0;
    virtual void GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                        uint32_t &UserRights) = 0;
    virtual void AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                        uint32_t RightsToAssign) = 0;
    virtual void ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                           uint32_t RightsToAssign) = 0;
    virtual void DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) = 0;

    virtual void GetServerEventNames(std::vector<std::string> &List) = 0;
    virtual void GetServerEvent(const std::string &EventName, TRemoteEvent &Event) = 0;
    virtual void AddServerEvent(const std::string &EventName, const TRemoteEvent &Event) = 0;
    virtual void ModifyServerEvent(const std::string &EventName, const TRemoteEvent &Event) = 0;
    virtual void DeleteServerEvent(const std::string &EventName) = 0;

    virtual void GetServerConfig(TRemoteConfig &Config) = 0;
    virtual void ModifyServerConfig(const TRemoteConfig &Config) = 0;
    virtual int32_t GetServerLogCount() = 0;
    virtual void GetServerLogRecord(int32_t Number, uint8_t *LogRecord) = 0;

    virtual rtl::TDateTime GetServerUTCDateTime() = 0;
    virtual int64_t GetServerUpTime() = 0;
    virtual double GetServerMemoryUsage() = 0;
    virtual int32_t GetServerSessionCount() = 0;
    virtual int32_t GetServerConnectedSessionCount() = 0;
    virtual bool GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) = 0;
    virtual bool DisconnectServerSession(int32_t SessionID) = 0;
    virtual bool RemoveServerSession(int32_t SessionID) = 0;
};

} // namespace engine
