// What a database server is configured with: the address lists that decide
// who may connect, the connection and dead-session limits, the temporary
// folder, the server users, the databases and procedures it offers with the
// rights of users on them, and the scheduled events. It is read from its
// file when the server starts and every change is written back at once.
//
// The file: the engine version as a 64-bit count of ten-thousandths (42900),
// then the payload compressed with zlib at level 9 and enciphered with the
// configuration password's key. Files of older engines are read too: 4.04
// (no procedures), 4.09 (users' connection limits), 4.22 (database
// descriptions), 4.23 (procedure descriptions) and the plain files of
// engines below 4.00 with their scrambled strings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/remote/remote_admin.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/threads.h"

namespace engine {

// Every database right (drRead to drRestore).
inline constexpr uint32_t AllDatabaseRights = (1u << 11) - 1;

// -1, 0 or 1: names compared without regard to ASCII case.
int CompareNamesNoCase(std::string_view A, std::string_view B);
// Sorted without regard to case, without duplicates.
void NormalizeNameList(std::vector<std::string> &Names);

// Orders names without regard to ASCII case.
struct TNameLess {
    bool operator()(std::string_view A, std::string_view B) const;
    using is_transparent = void;
};
template <typename T> using TNameList = std::map<std::string, T, TNameLess>;

struct TConfigUser {
    std::string FullName;
    std::string Password;
    std::string Description;
    bool Administrator = false;
    uint16_t MaxConnections = 100;
    // Connections the user holds now; never written.
    uint16_t CurConnections = 0;
};

struct TConfigDatabase {
    std::string Description;
    // As entered, with "/" between folders.
    std::string Path;
    // User-name patterns and their rights.
    TNameList<uint32_t> AuthorizedUsers;
};

struct TConfigProcedure {
    std::string Description;
    TNameList<uint32_t> AuthorizedUsers;
};

// A scheduled event, with the flag of a run under way and that run's
// nominal start (neither written).
struct TConfigEvent : TRemoteEvent {
    bool InProgress = false;
    rtl::TDateTime StartRun = 0;
};

// The server-wide settings, as GetServer and ModifyServer pass them.
using TServerConfig = TRemoteConfig;

// How much one client may keep of the server: settings that the
// administration requests do not carry. The file keeps them after the
// events as named values, and only those that differ from their defaults,
// so that a file that uses none has the layout every engine reads.
struct TClientLimits {
    // Seconds a dead session may keep a transaction or locks that another
    // session waits for, counted from the loss of its connection; it is
    // then rolled back and removed. 0: as long as the dead session lasts.
    uint16_t DeadHolderExpires = 60;
    // Connections one client address may hold at once on both listeners;
    // 0 for no limit.
    uint16_t MaxAddressConnections = 256;
    bool operator==(const TClientLimits &) const = default;
};

// The built-in administrator of a configuration without a file.
inline constexpr std::string_view DefaultAdminUserName = "Admin";
inline constexpr std::string_view DefaultAdminPassword = "KZWorby";

// The engine version a file is written with, and the default password of
// its key.
inline constexpr int64_t ConfigFileVersion = 42900;
inline constexpr std::string_view DefaultConfigPassword = "quirkmonday";

class TConfiguration {
public:
    using TLogHandler = std::function<void(TLogCategory Category, TLogEventType EventType, const std::string &Text)>;

    // Settings of the defaults without the built-in user, the "*" pattern
    // or a file; the default password.
    explicit TConfiguration(TDataEngine &Engine);
    ~TConfiguration();
    TConfiguration(const TConfiguration &) = delete;
    TConfiguration &operator=(const TConfiguration &) = delete;

    // Where failures to read or write the file are reported.
    void SetLogHandler(TLogHandler Handler) { FLog = std::move(Handler); }
    void SetFileName(std::string_view Value) { FFileName = Value; }
    const std::string &FileName() const { return FFileName; }
    // The copy of the previous contents: ".scb" in place of ".scf".
    std::string BackupFileName() const;
    // A password that differs other than in letter case re-keys the file.
    void SetPassword(std::string_view Value);

    // A missing file gives the defaults; an unreadable one gives them too,
    // is logged and is set aside before the first write replaces it. The
    // configuration ends clean either way.
    void ReadFromFile();
    // When there are unsaved changes: the old file becomes the ".scb" copy
    // and the new contents replace the file whole (a temporary file, synced
    // and renamed), so a crash leaves the old file or the new one. A failure
    // is logged and the changes stay unsaved.
    void WriteToFile();
    void SetDefault();
    // Makes the temporary folder with its parents, else falls back to the
    // system's.
    void CheckTemporaryDirectory();
    bool IsDirty();

    // Access -------------------------------------------------------------------------
    bool CheckIPAddress(std::string_view RemoteIPAddress);
    bool LoginUser(std::string_view UserToLogin, std::string_view PasswordToUse);
    bool CheckForAdministrator(std::string_view UserName);
    // Whether the built-in administrator still has its default password.
    bool AdminKeepsDefaultPassword() { return LoginUser(DefaultAdminUserName, DefaultAdminPassword); }
    // Raises the user's connection count when it stays within the user's
    // maximum; false (nothing changed) for an unknown user or a full count.
    bool CheckUserMaxConnections(std::string_view UserName);
    // Lowers the count of a known user above 0.
    void DisconnectUser(std::string_view UserName);
    uint16_t CurConnections(std::string_view UserName);
    static uint32_t GetAdminRights() { return AllDatabaseRights; }
    // The database exists and the user may read it; Directory is its full path.
    bool CheckForDatabase(std::string_view UserName, std::string_view DatabaseName, std::string &Directory);
    uint32_t GetDatabaseRights(std::string_view UserName, std::string_view DatabaseName);
    bool CheckForProcedure(std::string_view UserName, std::string_view ProcedureName);
    // What a user may see: the databases on which the user holds drRead, the
    // procedures the user may run (every one for an administrator).
    std::vector<std::string> GetDatabaseList(std::string_view UserName);
    std::vector<std::string> GetProcedureList(std::string_view UserName);

    // Users ------------------------------------------------------------------------------
    bool AddUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                 bool IsAdministrator, uint16_t MaxConnect);
    bool ModifyUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                    bool IsAdministrator, uint16_t MaxConnect);
    bool ModifyUserPassword(std::string_view UserName, std::string_view UserPassword);
    bool DeleteUser(std::string_view UserName);
    bool GetUser(std::string_view UserName, TConfigUser &User);
    std::vector<std::string> GetUserList();

    // Databases --------------------------------------------------------------------------
    // A path that is not empty must exist or be made with its parents;
    // DirectoryError tells that failure from an existing (or missing) name.
    bool AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription, std::string_view DataPath,
                     bool &DirectoryError);
    bool ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription, std::string_view DataPath,
                        bool &DirectoryError);
    bool DeleteDatabase(std::string_view DatabaseName);
    bool GetDatabase(std::string_view DatabaseName, std::string &Description, std::string &Path);
    std::vector<std::string> GetAllDatabaseList();
    bool AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t RightsToAssign);
    bool ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t RightsToAssign);
    bool DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);
    bool GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t &Rights);
    // The user patterns with rights on the database; false when it is missing.
    bool GetDatabaseUserList(std::string_view DatabaseName, std::vector<std::string> &Users);

    // Procedures and events --------------------------------------------------------------
    bool AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
    bool ModifyProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
    bool DeleteProcedure(std::string_view ProcedureName);
    bool GetProcedure(std::string_view ProcedureName, std::string &Description);
    std::vector<std::string> GetAllProcedureList();
    bool AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, uint32_t RightsToAssign);
    bool ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, uint32_t RightsToAssign);
    bool DeleteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);
    bool GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, uint32_t &Rights);
    bool GetProcedureUserList(std::string_view ProcedureName, std::vector<std::string> &Users);
    // The last run of a new event is 0.
    bool AddEvent(std::string_view EventName, const TConfigEvent &Event);
    // The stored last run and the run under way stay as they are.
    bool ModifyEvent(std::string_view EventName, const TConfigEvent &Event);
    bool DeleteEvent(std::string_view EventName);
    bool GetEvent(std::string_view EventName, TConfigEvent &Event);
    std::vector<std::string> GetEventList();
    // Sets the flag of a run under way with the run's nominal start, or
    // clears it; never written. False for an unknown event.
    bool ModifyEventInProgress(std::string_view EventName, bool EventInProgress, rtl::TDateTime StartRun = 0);
    // The current run completed: its nominal start becomes the last run,
    // written at once. False for an unknown event.
    bool ModifyEventLastRun(std::string_view EventName);

    // Server settings (under the lock) ----------------------------------------------------
    TServerConfig GetServer();
    void ModifyServer(const TServerConfig &Settings);
    TClientLimits GetClientLimits();
    void ModifyClientLimits(const TClientLimits &Limits);
    // Read at every request: without the lock.
    uint16_t Timeout() const { return FTimeout.load(std::memory_order_relaxed); }
    uint16_t DeadSessionInterval();
    uint16_t DeadSessionExpires();
    uint16_t MaxDeadSessions();
    bool DenyLogins();
    std::string TemporaryDirectory();

    rtl::TCriticalSection &Section() { return FSection; }

private:
    friend class TConfigFileCodec;
    void Clear();
    void Changed();
    // Copies the settings' time-out where Timeout reads it; under the lock,
    // after every change of the settings.
    void PublishTimeout() { FTimeout.store(FSettings.ConnectTimeout, std::memory_order_relaxed); }
    // Writes the change when Done; returns Done.
    bool Saved(bool Done);
    void Log(TLogCategory Category, TLogEventType EventType, const std::string &Text);
    // The contents as the file holds them, and back; Decode raises on a
    // damaged file.
    std::string Encode();
    void Decode(const std::string &File);
    void SetAside();

    TDataEngine &FEngine;
    rtl::TCriticalSection FSection;
    TLogHandler FLog;
    std::string FFileName;
    std::string FPassword;
    void *FCryptoData = nullptr;
    // The file could not be read: it is moved away before it is replaced.
    bool FSetAside = false;

    TServerConfig FSettings;
    TClientLimits FClientLimits;
    std::atomic<uint16_t> FTimeout{0};
    TNameList<TConfigUser> FUsers;
    TNameList<TConfigDatabase> FDatabases;
    TNameList<TConfigProcedure> FProcedures;
    TNameList<TConfigEvent> FEvents;
    bool FIsDirty = false;
};

} // namespace engine
