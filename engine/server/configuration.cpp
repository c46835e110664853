/*
 * Holds the server's configuration in memory: settings, client limits, users, databases,
 * procedures and events. Public methods take FSection and work on the shared maps, many of them
 * through small templates that look an entry up by name and report a missing one. Most changes end
 * in Saved or Changed, which marks the configuration dirty and writes the file before the lock is
 * released. Access checks call one another while the lock is held, so FSection must allow the same
 * thread to enter it again. Lookups hand results out as copies, since pointers into the maps hold
 * only while the lock does.
 */
#include "engine/server/configuration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/storage/md5.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/like_pattern.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

using Guard = rtl::TCriticalSectionGuard;

// The built-in user of a configuration without a file.
constexpr std::string_view AdminFullName = "Server Administrator";
constexpr std::string_view AdminDescription =
    "Default Administrator - For security reasons please remove after establishing existing users and administrators";

// The one place that fixes the matching options, so address patterns and user name patterns follow
// the same rules. The text comes first and the pattern second; swapping them still compiles.
bool Matches(std::string_view Text, std::string_view Pattern) {
    return WildcardMatch(Text, Pattern, false, false, '\0');
}

// A folder that exists or could be made with its parents.
bool MakeFolder(const std::string &Path) {
    // The error_code overloads report failure through the variable instead of throwing, so a bad
    // path ends as false.
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(Path, error);
    if (error)
        return false;
    if (std::filesystem::is_directory(full, error))
        return true;
    // The directory test above may have left "not found" in error; this call clears it on success.
    // Its return value is not used, because it is false when nothing new had to be made. The test
    // that follows decides instead.
    std::filesystem::create_directories(full, error);
    return !error && std::filesystem::is_directory(full, error);
}

std::string SystemTempDirectory() {
    return OsGetTempDir();
}

// The settings of a configuration before its file is read.
TServerConfig DefaultSettings() {
    // No addresses are listed here: the "*" entry comes only from SetDefault, and a configuration
    // read from a file brings its own.
    TServerConfig settings;
    settings.MaxConnections = 65535;
    settings.ConnectTimeout = 300;
    settings.DeadSessionInterval = 30;
    settings.DeadSessionExpires = 43200;
    settings.MaxDeadSessions = 64;
    settings.TempDirectory = SystemTempDirectory();
    return settings;
}

} // namespace

// Orders two names without regard to ASCII case and returns -1, 0 or 1. When one name is the start
// of the other, the shorter sorts first: "abc" against "ABCD" finds no difference in three
// characters, then gives -1 by length.
int CompareNamesNoCase(std::string_view A, std::string_view B) {
    size_t common = std::min(A.size(), B.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so a byte such as 0xE9 counts as 233 and sorts after the ASCII
        // letters on platforms where char is signed too.
        auto a = static_cast<unsigned char>(rtl::LowerAscii(A[i]));
        auto b = static_cast<unsigned char>(rtl::LowerAscii(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Strictly "less", as ordered containers and sorting need: names that differ only in case are
// neither less nor greater, and so count as the same key.
bool TNameLess::operator()(std::string_view A, std::string_view B) const {
    return CompareNamesNoCase(A, B) < 0;
}

// Sorts the list and drops names that differ only in case. Sorting must come first, since unique
// removes only neighbours, and it is stable so that the spelling listed first survives: {"B", "a",
// "b"} becomes {"a", "B"}.
void NormalizeNameList(std::vector<std::string> &Names) {
    std::stable_sort(Names.begin(), Names.end(), TNameLess{});
    Names.erase(std::unique(Names.begin(), Names.end(),
                            [](const std::string &A, const std::string &B) { return CompareNamesNoCase(A, B) == 0; }),
                Names.end());
}

// FSettings is filled before the body runs, so PublishTimeout already finds the default
// ConnectTimeout. SetPassword uses FEngine to build the first key. The engine is held by reference
// and must outlive the configuration's use of it.
TConfiguration::TConfiguration(TDataEngine &Engine) : FEngine(Engine), FSettings(DefaultSettings()) {
    PublishTimeout();
    SetPassword(DefaultConfigPassword);
}

TConfiguration::~TConfiguration() {
    TDataEngine::CryptoFree(FCryptoData);
}

// Without a log callback the message is dropped, so callers need not test for one.
void TConfiguration::Log(TLogCategory Category, TLogEventType EventType, const std::string &Text) {
    if (FLog)
        FLog(Category, EventType, Text);
}

// Derives the name from FFileName: "server.scf" or "server.SCF" gives "server.scb", while
// "server.cfg" keeps its extension and gives "server.cfg.scb". The length test comes first because
// size() - 4 would wrap around on a shorter name.
std::string TConfiguration::BackupFileName() const {
    std::string name = FFileName;
    if (name.size() >= 4 && CompareNamesNoCase(std::string_view(name).substr(name.size() - 4), ".scf") == 0)
        name.resize(name.size() - 4);
    return name + ".scb";
}

// Turns the password into a 16-byte key, its MD5 digest, and has the engine prepare the cipher
// data from it.
void TConfiguration::SetPassword(std::string_view Value) {
    Guard guard(FSection);
    // The null test lets the constructor's first call through, when no key has been prepared yet,
    // whatever FPassword holds.
    if (FCryptoData != nullptr && CompareNamesNoCase(Value, FPassword) == 0)
        return;
    FPassword = Value;
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(FPassword), key);
    // The old cipher data is released before CryptoInit stores the new one in the same pointer;
    // otherwise the old block would be lost.
    TDataEngine::CryptoFree(FCryptoData);
    uint32_t size = 0;
    FEngine.CryptoInit(key, sizeof key, FCryptoData, size);
}

// Takes no lock itself, so the caller has to hold FSection if other threads can reach the object.
// Afterwards there is no user at all, not even the built-in administrator, until SetDefault or a
// file supplies one.
void TConfiguration::Clear() {
    FSettings = DefaultSettings();
    FClientLimits = {};
    FUsers.clear();
    FDatabases.clear();
    FProcedures.clear();
    FEvents.clear();
}

// Sets up a configuration that can be used without a file: every address admitted by "*", logins
// open and the built-in administrator present. It resets named settings one by one and does not
// empty the lists, so entries already there stay. Nothing is written to the file here.
void TConfiguration::SetDefault() {
    Guard guard(FSection);
    FSettings.AuthorizedAddresses.push_back("*");
    // Removes the second "*" if the list already held one, so calling this repeatedly does not
    // make it grow.
    NormalizeNameList(FSettings.AuthorizedAddresses);
    FSettings.DenyLogins = false;
    FSettings.MaxConnections = 65535;
    FSettings.ConnectTimeout = 300;
    PublishTimeout();
    FSettings.DeadSessionInterval = 30;
    FSettings.DeadSessionExpires = 43200;
    FSettings.MaxDeadSessions = 64;
    FSettings.TempDirectory = SystemTempDirectory();
    // The index operator finds the user or creates it, so an existing administrator entry gets its
    // default password, rights and limit back.
    TConfigUser &admin = FUsers[std::string(DefaultAdminUserName)];
    admin.FullName = AdminFullName;
    admin.Password = DefaultAdminPassword;
    admin.Description = AdminDescription;
    admin.Administrator = true;
    admin.MaxConnections = 100;
}

// Replaces a temporary directory that neither exists nor can be made with the system's own. Only
// the setting in memory changes; the file gets the new value with the next change that is written.
void TConfiguration::CheckTemporaryDirectory() {
    Guard guard(FSection);
    if (!MakeFolder(FSettings.TempDirectory))
        FSettings.TempDirectory = SystemTempDirectory();
}

bool TConfiguration::IsDirty() {
    Guard guard(FSection);
    return FIsDirty;
}

// Takes no lock: Saved, ModifyServer and ModifyClientLimits call it with FSection held, so the
// file is written from a state no other thread is changing.
void TConfiguration::Changed() {
    FIsDirty = true;
    WriteToFile();
}

// Access ---------------------------------------------------------------------------------

bool TConfiguration::CheckIPAddress(std::string_view RemoteIPAddress) {
    // An address must match an authorized pattern and no blocked one. An empty authorized list
    // therefore admits nobody, and an address matched by both lists is refused.
    Guard guard(FSection);
    bool authorized = std::any_of(FSettings.AuthorizedAddresses.begin(), FSettings.AuthorizedAddresses.end(),
                                  [&](const std::string &Pattern) { return Matches(RemoteIPAddress, Pattern); });
    if (!authorized)
        return false;
    return std::none_of(FSettings.BlockedAddresses.begin(), FSettings.BlockedAddresses.end(),
                        [&](const std::string &Pattern) { return Matches(RemoteIPAddress, Pattern); });
}

// Compares the password exactly, including case. It neither looks at DenyLogins nor counts the
// connection; callers use DenyLogins and CheckUserMaxConnections for that. An unknown user and a
// wrong password give the same answer.
bool TConfiguration::LoginUser(std::string_view UserToLogin, std::string_view PasswordToUse) {
    Guard guard(FSection);
    auto user = FUsers.find(UserToLogin);
    return user != FUsers.end() && user->second.Password == PasswordToUse;
}

bool TConfiguration::CheckForAdministrator(std::string_view UserName) {
    Guard guard(FSection);
    auto user = FUsers.find(UserName);
    return user != FUsers.end() && user->second.Administrator;
}

// Despite its name this also claims a connection: on true the user's count has gone up, and the
// caller must give it back through DisconnectUser. Test and increment share one lock, so two
// logins cannot both take the last place.
bool TConfiguration::CheckUserMaxConnections(std::string_view UserName) {
    Guard guard(FSection);
    auto user = FUsers.find(UserName);
    // With a limit of 100 and 99 in use, 99 + 1 is not above 100 and the login passes; the next
    // one, 100 + 1, is refused. A limit of 0 refuses everyone.
    if (user == FUsers.end() || user->second.CurConnections + 1 > user->second.MaxConnections)
        return false;
    ++user->second.CurConnections;
    return true;
}

void TConfiguration::DisconnectUser(std::string_view UserName) {
    Guard guard(FSection);
    auto user = FUsers.find(UserName);
    // Stops at zero. A user deleted and added again starts a new count while older connections may
    // still be released, and the unsigned count would otherwise wrap to a huge value and lock the
    // user out.
    if (user != FUsers.end() && user->second.CurConnections > 0)
        --user->second.CurConnections;
}

uint16_t TConfiguration::CurConnections(std::string_view UserName) {
    Guard guard(FSection);
    auto user = FUsers.find(UserName);
    return user == FUsers.end() ? 0 : user->second.CurConnections;
}

namespace {

// The rights of the first entry (in list order) whose pattern matches.
template <typename List> const uint32_t *FirstMatch(const List &Users, std::string_view UserName) {
    // The first match decides alone; rights of later matching entries are not added to it. If the
    // first matching pattern lacks a right that a later one grants, the user does not have it. The
    // returned pointer leads into the list, so it must be used before the lock is released.
    for (const auto &[pattern, rights] : Users)
        if (Matches(UserName, pattern))
            return &rights;
    return nullptr;
}

} // namespace

// Tells whether the user may open the database and, if so, where it lies. Directory is set only on
// true. An unknown database is refused for administrators as well, since there is no path to give.
bool TConfiguration::CheckForDatabase(std::string_view UserName, std::string_view DatabaseName,
                                      std::string &Directory) {
    Guard guard(FSection);
    auto database = FDatabases.find(DatabaseName);
    if (database == FDatabases.end())
        return false;
    // Enters FSection a second time on this thread. Administrators need no entry in the database's
    // user list.
    if (!CheckForAdministrator(UserName)) {
        const uint32_t *rights = FirstMatch(database->second.AuthorizedUsers, UserName);
        // drRead is a bit position, not a mask, hence the shift. Other rights without the read bit
        // do not open the database.
        if (rights == nullptr || (*rights & (1u << drRead)) == 0)
            return false;
    }
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(database->second.Path, error);
    // The stored path may be relative; callers get it resolved against the current directory, or
    // as stored if that fails.
    Directory = error ? database->second.Path : full.string();
    return true;
}

uint32_t TConfiguration::GetDatabaseRights(std::string_view UserName, std::string_view DatabaseName) {
    Guard guard(FSection);
    // Asked before the database is looked up, so an administrator gets the full rights even for a
    // name that does not exist. For others, 0 stands both for an unknown database and for no
    // matching entry.
    if (CheckForAdministrator(UserName))
        return GetAdminRights();
    auto database = FDatabases.find(DatabaseName);
    if (database == FDatabases.end())
        return 0;
    const uint32_t *rights = FirstMatch(database->second.AuthorizedUsers, UserName);
    return rights == nullptr ? 0 : *rights;
}

bool TConfiguration::CheckForProcedure(std::string_view UserName, std::string_view ProcedureName) {
    Guard guard(FSection);
    auto procedure = FProcedures.find(ProcedureName);
    if (procedure == FProcedures.end())
        return false;
    // Comes after the lookup, so that an administrator too gets false for a procedure that does
    // not exist.
    if (CheckForAdministrator(UserName))
        return true;
    const uint32_t *rights = FirstMatch(procedure->second.AuthorizedUsers, UserName);
    return rights != nullptr && (*rights & (1u << prExecute)) != 0;
}

std::vector<std::string> TConfiguration::GetDatabaseList(std::string_view UserName) {
    Guard guard(FSection);
    std::vector<std::string> names;
    // Only there because CheckForDatabase wants it; the paths are not used. Going through that
    // check keeps the list equal to what the user can really open.
    std::string directory;
    for (const auto &entry : FDatabases)
        if (CheckForDatabase(UserName, entry.first, directory))
            names.push_back(entry.first);
    return names;
}

std::vector<std::string> TConfiguration::GetProcedureList(std::string_view UserName) {
    Guard guard(FSection);
    std::vector<std::string> names;
    for (const auto &[name, procedure] : FProcedures)
        if (CheckForProcedure(UserName, name))
            names.push_back(name);
    return names;
}

// Users ------------------------------------------------------------------------------------

namespace {

// Returns a pointer into the map, or null for an unknown name. It serves both the maps of entries
// and the AuthorizedUsers lists inside them, and writing through the pointer changes the
// configuration itself.
template <typename List> auto *Find(List &Entries, std::string_view Name) {
    auto found = Entries.find(Name);
    return found == Entries.end() ? nullptr : &found->second;
}

template <typename List> bool Erase(List &Entries, std::string_view Name) {
    auto found = Entries.find(Name);
    if (found == Entries.end())
        return false;
    Entries.erase(found);
    return true;
}

// Copies the whole entry out, so the caller can keep it after the lock is released. Out stays as
// it was when the name is unknown.
template <typename List, typename Value> bool Copy(List &Entries, std::string_view Name, Value &Out) {
    auto *entry = Find(Entries, Name);
    if (entry != nullptr)
        Out = *entry;
    return entry != nullptr;
}

// The rights of the entry User of a database or procedure.
template <typename List> uint32_t *FindRights(List &Entries, std::string_view Name, std::string_view User) {
    // Looks User up as a key, not as a pattern: administration edits the entry "*" by that very
    // name, whereas the access checks go through FirstMatch.
    auto *entry = Find(Entries, Name);
    return entry == nullptr ? nullptr : Find(entry->AuthorizedUsers, User);
}

// False if the database or procedure is unknown or the user is already listed; emplace then leaves
// the existing rights alone. Changing them is left to SetRights.
template <typename List> bool AddRights(List &Entries, std::string_view Name, std::string_view User, uint32_t Rights) {
    auto *entry = Find(Entries, Name);
    return entry != nullptr && entry->AuthorizedUsers.emplace(std::string(User), Rights).second;
}

template <typename List> std::vector<std::string> NamesOf(const List &Entries) {
    std::vector<std::string> names;
    for (const auto &entry : Entries)
        names.push_back(entry.first);
    return names;
}

template <typename List> bool SetRights(List &Entries, std::string_view Name, std::string_view User, uint32_t Rights) {
    uint32_t *rights = FindRights(Entries, Name, User);
    if (rights != nullptr)
        *rights = Rights;
    return rights != nullptr;
}

template <typename List> bool EraseRights(List &Entries, std::string_view Name, std::string_view User) {
    auto *entry = Find(Entries, Name);
    return entry != nullptr && Erase(entry->AuthorizedUsers, User);
}

// Replaces the contents of Users. An entry without authorized users gives true and an empty list,
// an unknown entry gives false and leaves Users alone.
template <typename List> bool RightsHolders(List &Entries, std::string_view Name, std::vector<std::string> &Users) {
    auto *entry = Find(Entries, Name);
    if (entry != nullptr)
        Users = NamesOf(entry->AuthorizedUsers);
    return entry != nullptr;
}

// Leaves FullName and CurConnections alone, so modifying a user who is logged in keeps the count
// right. Lowering the limit closes nothing: with 60 in use and a new limit of 50, logins are
// refused until the count has dropped to 49.
void SetUser(TConfigUser &User, std::string_view Password, std::string_view Description, bool IsAdministrator,
             uint16_t MaxConnect) {
    User.Password = Password;
    User.Description = Description;
    User.Administrator = IsAdministrator;
    User.MaxConnections = MaxConnect;
}

} // namespace

// The common end of the changing methods: writes the file only if something was changed and passes
// Done on. The result tells whether the change was made in memory, not how the write went.
// FSection must be held.
bool TConfiguration::Saved(bool Done) {
    if (Done)
        Changed();
    return Done;
}

bool TConfiguration::AddUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                             bool IsAdministrator, uint16_t MaxConnect) {
    Guard guard(FSection);
    // Inserted empty and filled only if new, so adding an existing name changes nothing and
    // returns false.
    auto [user, added] = FUsers.emplace(std::string(UserName), TConfigUser{});
    if (added)
        SetUser(user->second, UserPassword, UserDescription, IsAdministrator, MaxConnect);
    return Saved(added);
}

bool TConfiguration::ModifyUser(std::string_view UserName, std::string_view UserPassword,
                                std::string_view UserDescription, bool IsAdministrator, uint16_t MaxConnect) {
    Guard guard(FSection);
    TConfigUser *user = Find(FUsers, UserName);
    if (user != nullptr)
        SetUser(*user, UserPassword, UserDescription, IsAdministrator, MaxConnect);
    return Saved(user != nullptr);
}

bool TConfiguration::ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) {
    Guard guard(FSection);
    TConfigUser *user = Find(FUsers, UserName);
    if (user != nullptr)
        user->Password = UserPassword;
    return Saved(user != nullptr);
}

bool TConfiguration::DeleteUser(std::string_view UserName) {
    Guard guard(FSection);
    return Saved(Erase(FUsers, UserName));
}

// The copy is the complete record, password and current connection count included.
bool TConfiguration::GetUser(std::string_view UserName, TConfigUser &User) {
    Guard guard(FSection);
    return Copy(FUsers, UserName, User);
}

std::vector<std::string> TConfiguration::GetUserList() {
    Guard guard(FSection);
    return NamesOf(FUsers);
}

// Databases --------------------------------------------------------------------------------

namespace {

// Makes the folder before touching the entry, so a failure leaves Database unchanged.
// DirectoryError is only ever raised here; callers clear it first. An empty path is accepted
// without making a folder.
bool SetDatabase(TConfigDatabase &Database, std::string_view Description, std::string_view DataPath,
                 bool &DirectoryError) {
    std::string path(DataPath);
    // Brings both separator styles to one form: "data\sales" is stored as "data/sales".
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && !MakeFolder(path)) {
        DirectoryError = true;
        return false;
    }
    Database.Description = Description;
    Database.Path = path;
    return true;
}

} // namespace

bool TConfiguration::AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                 std::string_view DataPath, bool &DirectoryError) {
    Guard guard(FSection);
    DirectoryError = false;
    // Checked before SetDatabase, so that a duplicate name does not leave a new folder on disk. On
    // false, DirectoryError tells the two causes apart: true for the folder, false for the
    // duplicate.
    if (FDatabases.contains(DatabaseName))
        return false;
    // Built outside the map and inserted only when its folder is there, so a failed call leaves no
    // half-filled database behind.
    TConfigDatabase database;
    if (!SetDatabase(database, DatabaseDescription, DataPath, DirectoryError))
        return false;
    FDatabases.emplace(std::string(DatabaseName), std::move(database));
    return Saved(true);
}

bool TConfiguration::ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                    std::string_view DataPath, bool &DirectoryError) {
    Guard guard(FSection);
    DirectoryError = false;
    TConfigDatabase *database = Find(FDatabases, DatabaseName);
    // An unknown name stops the expression before any folder is made. The authorized users stay,
    // as SetDatabase sets only the description and the path. Moving the path does not move files
    // already in the old folder.
    return Saved(database != nullptr && SetDatabase(*database, DatabaseDescription, DataPath, DirectoryError));
}

bool TConfiguration::DeleteDatabase(std::string_view DatabaseName) {
    Guard guard(FSection);
    return Saved(Erase(FDatabases, DatabaseName));
}

bool TConfiguration::GetDatabase(std::string_view DatabaseName, std::string &Description, std::string &Path) {
    Guard guard(FSection);
    TConfigDatabase *database = Find(FDatabases, DatabaseName);
    if (database == nullptr)
        return false;
    Description = database->Description;
    // The path as stored, possibly relative, unlike the resolved one from CheckForDatabase.
    Path = database->Path;
    return true;
}

std::vector<std::string> TConfiguration::GetAllDatabaseList() {
    Guard guard(FSection);
    return NamesOf(FDatabases);
}

bool TConfiguration::AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                     uint32_t RightsToAssign) {
    Guard guard(FSection);
    return Saved(AddRights(FDatabases, DatabaseName, AuthorizedUser, RightsToAssign));
}

// Changes only an entry that exists: an unknown database or user gives false, adds nothing and
// writes no file. The new rights replace the old mask as a whole, so bits to be kept must be
// passed again.
bool TConfiguration::ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                        uint32_t RightsToAssign) {
    Guard guard(FSection);
    return Saved(SetRights(FDatabases, DatabaseName, AuthorizedUser, RightsToAssign));
}

bool TConfiguration::DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
    Guard guard(FSection);
    return Saved(EraseRights(FDatabases, DatabaseName, AuthorizedUser));
}

bool TConfiguration::GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t &Rights) {
    Guard guard(FSection);
    uint32_t *rights = FindRights(FDatabases, DatabaseName, AuthorizedUser);
    if (rights != nullptr)
        Rights = *rights;
    return rights != nullptr;
}

bool TConfiguration::GetDatabaseUserList(std::string_view DatabaseName, std::vector<std::string> &Users) {
    Guard guard(FSection);
    return RightsHolders(FDatabases, DatabaseName, Users);
}

// Procedures and events ----------------------------------------------------------------------

bool TConfiguration::AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    Guard guard(FSection);
    auto [procedure, added] = FProcedures.emplace(std::string(ProcedureName), TConfigProcedure{});
    if (added)
        procedure->second.Description = ProcedureDescription;
    return Saved(added);
}

bool TConfiguration::ModifyProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    Guard guard(FSection);
    TConfigProcedure *procedure = Find(FProcedures, ProcedureName);
    if (procedure != nullptr)
        procedure->Description = ProcedureDescription;
    return Saved(procedure != nullptr);
}

bool TConfiguration::DeleteProcedure(std::string_view ProcedureName) {
    // The procedure's list of authorized users lives inside the entry and goes with it; adding the
    // same name later starts with an empty one.
    Guard guard(FSection);
    return Saved(Erase(FProcedures, ProcedureName));
}

bool TConfiguration::GetProcedure(std::string_view ProcedureName, std::string &Description) {
    Guard guard(FSection);
    TConfigProcedure *procedure = Find(FProcedures, ProcedureName);
    if (procedure != nullptr)
        Description = procedure->Description;
    return procedure != nullptr;
}

std::vector<std::string> TConfiguration::GetAllProcedureList() {
    Guard guard(FSection);
    return NamesOf(FProcedures);
}

bool TConfiguration::AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                      uint32_t RightsToAssign) {
    Guard guard(FSection);
    return Saved(AddRights(FProcedures, ProcedureName, AuthorizedUser, RightsToAssign));
}

bool TConfiguration::ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                         uint32_t RightsToAssign) {
    Guard guard(FSection);
    return Saved(SetRights(FProcedures, ProcedureName, AuthorizedUser, RightsToAssign));
}

bool TConfiguration::DeleteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
    Guard guard(FSection);
    return Saved(EraseRights(FProcedures, ProcedureName, AuthorizedUser));
}

bool TConfiguration::GetProcedureUserList(std::string_view ProcedureName, std::vector<std::string> &Users) {
    Guard guard(FSection);
    return RightsHolders(FProcedures, ProcedureName, Users);
}

bool TConfiguration::GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                      uint32_t &Rights) {
    Guard guard(FSection);
    uint32_t *rights = FindRights(FProcedures, ProcedureName, AuthorizedUser);
    if (rights != nullptr)
        Rights = *rights;
    return rights != nullptr;
}

bool TConfiguration::AddEvent(std::string_view EventName, const TConfigEvent &Event) {
    Guard guard(FSection);
    auto [event, added] = FEvents.emplace(std::string(EventName), Event);
    if (added) {
        // The run state belongs to the server: whatever the caller filled in, a new event has
        // never run and is not running.
        event->second.LastRun = 0;
        event->second.InProgress = false;
        event->second.StartRun = 0;
    }
    return Saved(added);
}

bool TConfiguration::ModifyEvent(std::string_view EventName, const TConfigEvent &Event) {
    Guard guard(FSection);
    TConfigEvent *event = Find(FEvents, EventName);
    if (event != nullptr) {
        // Works on a copy so that the run state can be taken over from the stored event before it
        // is overwritten. An edit made during a run thus neither ends the run nor forgets the last
        // one.
        TConfigEvent changed = Event;
        changed.LastRun = event->LastRun;
        changed.InProgress = event->InProgress;
        *event = changed;
    }
    return Saved(event != nullptr);
}

bool TConfiguration::DeleteEvent(std::string_view EventName) {
    Guard guard(FSection);
    return Saved(Erase(FEvents, EventName));
}

bool TConfiguration::GetEvent(std::string_view EventName, TConfigEvent &Event) {
    Guard guard(FSection);
    return Copy(FEvents, EventName, Event);
}

std::vector<std::string> TConfiguration::GetEventList() {
    Guard guard(FSection);
    return NamesOf(FEvents);
}

// Marks the start or end of a run in memory only; unlike the other changes to events it does not
// write the file.
bool TConfiguration::ModifyEventInProgress(std::string_view EventName, bool EventInProgress, rtl::TDateTime StartRun) {
    Guard guard(FSection);
    TConfigEvent *event = Find(FEvents, EventName);
    if (event == nullptr)
        return false;
    event->InProgress = EventInProgress;
    // StartRun is set only at the start and kept at the end, because ModifyEventLastRun still
    // needs it then.
    if (EventInProgress)
        event->StartRun = StartRun;
    return true;
}

bool TConfiguration::ModifyEventLastRun(std::string_view EventName) {
    Guard guard(FSection);
    TConfigEvent *event = Find(FEvents, EventName);
    // The last run is dated by its start, not its end: a run from 02:00 to 02:20 is recorded as
    // 02:00. The start must have been noted by ModifyEventInProgress before this call.
    if (event != nullptr)
        event->LastRun = event->StartRun;
    return Saved(event != nullptr);
}

// Server settings ------------------------------------------------------------------------------

TServerConfig TConfiguration::GetServer() {
    Guard guard(FSection);
    return FSettings;
}

void TConfiguration::ModifyServer(const TServerConfig &Settings) {
    Guard guard(FSection);
    FSettings = Settings;
    // Takes no argument and so must follow the assignment, or it would publish the previous
    // timeout.
    PublishTimeout();
    // Both lists are put in order before Changed, so the file receives them sorted and without
    // duplicates.
    NormalizeNameList(FSettings.AuthorizedAddresses);
    NormalizeNameList(FSettings.BlockedAddresses);
    Changed();
}

TClientLimits TConfiguration::GetClientLimits() {
    Guard guard(FSection);
    return FClientLimits;
}

void TConfiguration::ModifyClientLimits(const TClientLimits &Limits) {
    Guard guard(FSection);
    FClientLimits = Limits;
    Changed();
}

// Read from the current settings on each call, so a caller that asks again sees what ModifyServer
// has set in the meantime. The same goes for the getters below.
uint16_t TConfiguration::DeadSessionInterval() {
    Guard guard(FSection);
    return FSettings.DeadSessionInterval;
}

uint16_t TConfiguration::DeadSessionExpires() {
    Guard guard(FSection);
    return FSettings.DeadSessionExpires;
}

uint16_t TConfiguration::MaxDeadSessions() {
    Guard guard(FSection);
    return FSettings.MaxDeadSessions;
}

// Only reports the setting; neither LoginUser nor CheckUserMaxConnections enforces it, so the code
// handling a login has to ask.
bool TConfiguration::DenyLogins() {
    Guard guard(FSection);
    return FSettings.DenyLogins;
}

std::string TConfiguration::TemporaryDirectory() {
    Guard guard(FSection);
    return FSettings.TempDirectory;
}

} // namespace engine
