// The database server under load, beside PostgreSQL. The program starts
// quorvel-server on loopback with a database it seeds, and a private
// PostgreSQL cluster in a temporary folder seeded with the same fixed-seed
// rows, then drives each workload from 1, 4, 16 and 50 client threads
// through three sides: the remote session (through the server), a local
// session over a copy of the database folder, and libpq. Each side first
// shows it did the work (its result equals the one the rows give) before its
// time counts. It prints requests per second and the p50/p95/p99 latency per
// side, the ratios to PostgreSQL, and the server's memory and threads with
// 100 idle connections. When the cluster cannot run, it says why and goes on
// with our sides alone.
//
// Knobs: BENCH_SECONDS (timed seconds per cell, 0.3), BENCH_CLIENTS (the
// thread counts, "1,4,16,50"), BENCH_SERVER (another quorvel-server program,
// such as a ThreadSanitizer build, to put under the same load). Google
// Benchmark's flags that `make bench` passes are accepted;
// --benchmark_filter chooses workloads by name.
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/remote_session.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine_setup.h"

namespace {

using namespace engine;
using bench::Field;
using Clock = std::chrono::steady_clock;

// The data every side holds: TableRows items keyed 1..TableRows.
constexpr int32_t TableRows = 20000;
// Half the table, so a scan ends at its row limit and not at the last row. The label in Works
// states this number and the block size in words, and has to be changed along with them.
constexpr int32_t ScanRows = 10000;
// The PostgreSQL client spells the same 100 inside its FETCH text, so both have to change together
// for the sides to read equal blocks.
constexpr int32_t ScanBlock = 100;
// Also the stride of NextJournalKey: a client reserves this many keys at once. StepAppends and the
// label in Works repeat the 10 as text.
constexpr int32_t AppendsPerCommit = 10;
// The steps of an append-and-commit, as its profile names them.
constexpr const char *StepStart = "start transaction";
constexpr const char *StepAppends = "10 appends";
constexpr const char *StepCommit = "commit";
constexpr int32_t IdleConnections = 100;
// SeedPostgres writes this name literally in its CREATE DATABASE statement and then connects with
// the constant, so the two must stay equal.
constexpr const char *DatabaseName = "bench";
constexpr const char *UserName = "Admin";
constexpr const char *UserPassword = "KZWorby";
// Item fields, by number.
constexpr int32_t FId = 1, FName = 2, FQty = 3;

// One row of the item table. A row's place in Items() is its Id less one, which Expected relies on
// to find a quantity without searching.
struct Item {
    int32_t Id;
    std::string Name;
    int32_t Qty;
};

// The standard fixes the output of mt19937 for a given seed, and the remainders are taken directly
// rather than through a distribution, so each platform gets the same rows. Braced values are
// evaluated left to right: the name's draw comes before the quantity's, and swapping them would
// change the data.
std::vector<Item> MakeItems() {
    std::mt19937 random(86);
    std::vector<Item> items;
    for (int32_t id = 1; id <= TableRows; ++id)
        items.push_back({id, "item " + std::to_string(random() % 1000000), static_cast<int32_t>(random() % 1000)});
    return items;
}

// Built on the first call and kept until the program ends. Initialising a function's static is
// thread-safe, and afterwards the rows are only read, so the timed threads share them without a
// lock.
const std::vector<Item> &Items() {
    static const std::vector<Item> items = MakeItems();
    return items;
}

// Sums the quantities of Ids 1 to 10000, the first rows in key order, which is the order both
// sides must scan in. Measure compares against it after an operation's latency has been taken.
int64_t ExpectedScan() {
    int64_t sum = 0;
    for (int32_t i = 0; i < ScanRows; ++i)
        sum += Items()[static_cast<size_t>(i)].Qty;
    return sum;
}

// Every journal key is taken once, whichever side or thread takes it.
std::atomic<int32_t> NextJournalKey{1};

// Where an operation's time goes, for the profile of a missed target: a
// client marks the end of each step, and the timed thread that runs it sums
// the steps. Outside a timed thread (the proof, the set-up) nothing is kept.
class TStepLog {
public:
    // Must come before an operation's first Mark, which would otherwise charge it the time since
    // the previous operation ended.
    void Begin() { FLast = Clock::now(); }
    // Charges Name with the time since the last Begin or Mark. With Begin at 0 and marks at 20,
    // 320 and 1320 microseconds, the three steps get 20, 300 and 1000. A name seen before adds to
    // its sum, so the log holds totals over the operations of one thread.
    void Mark(const char *Name) {
        const Clock::time_point now = Clock::now();
        const double micros = std::chrono::duration<double, std::micro>(now - FLast).count();
        FLast = now;
        auto found = std::find_if(FSums.begin(), FSums.end(), [&](const auto &Step) { return Step.first == Name; });
        if (found == FSums.end())
            FSums.emplace_back(Name, micros);
        else
            found->second += micros;
    }
    // Adds Other's sums, step by step, in the order they were first marked.
    void Add(const TStepLog &Other) {
        // Used after the threads are joined, to fold their logs into one total; it takes no lock
        // itself.
        for (const auto &[name, micros] : Other.FSums) {
            auto found = std::find_if(FSums.begin(), FSums.end(), [&](const auto &Step) { return Step.first == name; });
            if (found == FSums.end())
                FSums.emplace_back(name, micros);
            else
                found->second += micros;
        }
    }
    const std::vector<std::pair<std::string, double>> &Sums() const { return FSums; }

private:
    Clock::time_point FLast;
    // A vector and not a map, so that the steps print in the order they happen. There are few of
    // them, so a linear search is enough.
    std::vector<std::pair<std::string, double>> FSums;
};

// Points at the running thread's own slot in Measure, so marking needs no lock. It is null in
// every thread until a worker sets it, which is why the proof run in the main thread leaves no
// trace.
thread_local TStepLog *Steps = nullptr;

void BeginSteps() {
    if (Steps != nullptr)
        Steps->Begin();
}

void MarkStep(const char *Name) {
    if (Steps != nullptr)
        Steps->Mark(Name);
}

// ---------------------------------------------------------------------------
// Workloads and the sides' clients.

enum class TWork { Floor, LookUp, Scan, AppendCommit, Prepared, ConnectCycle };
struct TWorkInfo {
    TWork Work;
    const char *Name;
    // The largest p50 ratio to PostgreSQL that counts as met at 1 and 16
    // clients; 0 for none.
    double Target;
};
// The order here is the order of the rows in the report. The names, with "server/" before them,
// are what the filter is matched against and what the listing prints.
constexpr TWorkInfo Works[] = {
    {TWork::Floor, "floor (1240 / SELECT 1)", 0},
    {TWork::LookUp, "look-up by key", 1.5},
    {TWork::Scan, "scan 10,000 in blocks of 100", 0},
    {TWork::AppendCommit, "10 appends + flushed commit", 2.0},
    {TWork::Prepared, "prepared SELECT with a parameter", 1.5},
    {TWork::ConnectCycle, "connect, login, open, logout", 0},
};

// One thread's connection. Each operation returns what the rows say it
// must (a quantity, a sum, a count), so that a side proves its work.
class TClient {
public:
    // Clients are destroyed through pointers to this base, so the destructor has to be virtual for
    // their sessions and connections to be closed.
    virtual ~TClient() = default;
    virtual int64_t Floor() = 0;
    virtual int64_t LookUp(int32_t Key) = 0;
    virtual int64_t Scan() = 0;
    virtual int64_t AppendCommit() = 0;
    virtual int64_t Prepared(int32_t Key) = 0;
    virtual int64_t ConnectCycle() = 0;
};

// One system under test. Measure calls Connect from its own thread, once per client and before any
// worker starts, so an implementation needs no locking there.
class TSide {
public:
    virtual ~TSide() = default;
    virtual std::string Name() const = 0;
    // A client for Work (connect-cycle clients keep no session of their own
    // between cycles, as the user's connections are counted).
    virtual std::unique_ptr<TClient> Connect(TWork Work) = 0;
    // Empty when the side serves Work, else why not.
    virtual std::string NotServed(TWork) const { return {}; }
};

// Key matters to the look-up and the prepared query only; the other operations ignore it. The
// switch has no default, which lets a compiler warn when a new workload is left out.
int64_t RunWork(TClient &Client, TWork Work, int32_t Key) {
    switch (Work) {
    case TWork::Floor:
        return Client.Floor();
    case TWork::LookUp:
        return Client.LookUp(Key);
    case TWork::Scan:
        return Client.Scan();
    case TWork::AppendCommit:
        return Client.AppendCommit();
    case TWork::Prepared:
        return Client.Prepared(Key);
    case TWork::ConnectCycle:
        return Client.ConnectCycle();
    }
    return 0;
}

// Key must lie in 1..TableRows: key 4242 reads element 4241. Quantities run from 0 to 999, so the
// -1 that clients return for a missing row can never pass as a right answer.
int64_t Expected(TWork Work, int32_t Key) {
    switch (Work) {
    case TWork::LookUp:
    case TWork::Prepared:
        return Items()[static_cast<size_t>(Key - 1)].Qty;
    case TWork::Scan:
        return ExpectedScan();
    case TWork::AppendCommit:
        return AppendsPerCommit;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------
// The engine's sides: one client over a database, local or remote.

void CreateTable(TDataDirectory &Database, const char *Name, std::vector<TFieldDefinition> Fields) {
    // Numbers follow the position in the list, so the first field becomes 1. FId, FName and FQty
    // depend on the order in which SeedFolder lists the fields.
    for (size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    // The other index slots stay value-initialised; only the first is given a key, the Id field.
    // It is the counterpart of the primary key on the PostgreSQL tables.
    TIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = FId;
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, Fields, 0, indexes, false);
}

// The items and an empty journal in Folder, through a local session of
// Engine.
void SeedFolder(TDataEngine &Engine, const std::string &Folder) {
    // Called once for the served folder and once for the local one, so that both engine sides
    // start with equal rows. The session is closed at the end, before the server is started on its
    // folder.
    TDataSession &session = *StartDataSession(Engine);
    TDataDirectory &database = *session.OpenDataDirectory(DatabaseName, Folder, false);
    CreateTable(database, "item", {Field("Id", dtInteger), Field("Name", dtString, 40), Field("Qty", dtInteger)});
    CreateTable(database, "journal", {Field("Id", dtInteger), Field("Worker", dtInteger), Field("Qty", dtInteger)});
    {
        // The inner block destroys the cursor before the session that its database came from is
        // closed.
        TDataCursor cursor(database);
        cursor.SetTableName("item");
        cursor.OpenCursor();
        // The record size is asked for after the cursor is open, and one buffer then serves all
        // the rows.
        std::vector<uint8_t> row(static_cast<size_t>(cursor.RecordSize()));
        // One transaction covers all 20000 rows, as in the PostgreSQL seeding, rather than one
        // commit for each row.
        database.StartTransaction();
        for (const Item &item : Items()) {
            // The buffer still holds the previous item, so it is initialised again before its
            // fields are put.
            cursor.InitRecord(row.data());
            cursor.PutField(FId, row.data(), &item.Id);
            cursor.PutField(FName, row.data(), item.Name.c_str());
            cursor.PutField(FQty, row.data(), &item.Qty);
            cursor.AppendRecord(row.data(), false, true, false, false, false);
        }
        database.CommitTransaction(true, true);
        cursor.CloseCursor(false);
    }
    Engine.CloseDataSession(&session);
}

// Every engine in this program passes through here before its first session is started: the shared
// one, each remote client's own and the one behind the idle connections.
void PrepareEngine(TDataEngine &Engine) {
    Engine.PopulateLocales();
    Engine.Initialize("duvuzo.lck");
}

// Remote: the server's port; local: the database folder.
struct TEngineTarget {
    // Selects which of the other two fields is used: Port is read only when this is true, and
    // Folder only when it is false.
    bool Remote = false;
    int32_t Port = 0;
    std::string Folder;
};

// One class serves both engine sides, so that the same cursor and statement calls are timed. The
// sides differ only in the constructor, Floor, Open and Close. Sessions and databases are plain
// pointers here, given back through Close and not deleted.
class TEngineClient : public TClient {
public:
    // A remote client brings an engine of its own, as a client process has.
    TEngineClient(TDataEngine &LocalEngine, const TEngineTarget &Target, bool Standing = true) : FTarget(Target) {
        // With 50 remote clients there are 50 engines in this process, while the local clients all
        // share LocalEngine, which must outlive them.
        if (Target.Remote) {
            FOwnEngine = std::make_unique<TDataEngine>();
            PrepareEngine(*FOwnEngine);
        }
        FEngine = Target.Remote ? FOwnEngine.get() : &LocalEngine;
        // A client that is not standing has a null session, no cursors and empty buffers, so
        // ConnectCycle is the one operation that may be called on it.
        if (!Standing)
            return;
        Open(FSession, FDatabase);
        FItems = OpenCursor("item");
        FJournal = OpenCursor("journal");
        // The buffers are sized once from the open cursors and reused by each operation, which
        // keeps these allocations out of the timed calls. The key buffer is a whole record because
        // PutField writes the key at its field's place in a record.
        FRow.resize(static_cast<size_t>(FItems->RecordSize()));
        FKey.resize(FRow.size());
        FJournalRow.resize(static_cast<size_t>(FJournal->RecordSize()));
        // Room for a full block of records laid end to end; record i begins at i times the record
        // size.
        FBlock.resize(FRow.size() * ScanBlock);
        FBookmarks.resize(static_cast<size_t>(FItems->GetBookmarkSize()) * ScanBlock);
    }
    ~TEngineClient() override {
        // The statement and the cursors work on FDatabase, so they go before Close gives the
        // database and its session back. For a client that is not standing they are already empty
        // and Close returns at once.
        FStatement.reset();
        FItems.reset();
        FJournal.reset();
        Close(FSession, FDatabase);
    }

    int64_t Floor() override {
        // A local session has no request to send. TEngineSide::NotServed keeps Measure from timing
        // this case.
        if (!FTarget.Remote)
            return 1;
        return FSession->RemoteSession().GetRemoteDateTime() > 0 ? 1 : 0;
    }

    int64_t LookUp(int32_t Key) override {
        // Only the Id is written into the key buffer; the rest stays as the constructor left it.
        FItems->PutField(FId, FKey.data(), &Key);
        if (!FItems->Find(false, FKey.data(), 1, false, 0, FRow.data()))
            return -1;
        return Integer(*FItems, FQty, FRow.data());
    }

    int64_t Scan() override {
        int64_t sum = 0;
        int32_t read = 0;
        bool first = true;
        while (read < ScanRows) {
            // The count is passed by reference: it goes in as the number wanted and is read
            // afterwards as the number received, so it must be set anew for each block.
            int32_t count = ScanBlock;
            // The first block is read from the start of the table, wherever the last scan left the
            // cursor. Each further call continues from there, so a full scan takes 100 calls.
            const uint16_t status = first ? FItems->ReadFirstRecordBlock(count, FBlock, FBookmarks)
                                          : FItems->ReadNextRecordBlock(count, FBlock, FBookmarks);
            first = false;
            // The second condition keeps the total at ScanRows even if that number were no
            // multiple of the block size.
            for (int32_t i = 0; i < count && read < ScanRows; ++i, ++read)
                sum += Integer(*FItems, FQty, FBlock.data() + static_cast<size_t>(i) * FRow.size());
            // Checked after the sum, so that rows delivered together with a nonzero status still
            // count. An empty block also ends the loop, which could otherwise go on forever.
            if (status != 0 || count == 0)
                break;
        }
        return sum;
    }

    int64_t AppendCommit() override {
        // The atomic add hands out whole blocks of keys: one caller gets 1 to 10, the next 11 to
        // 20. No two threads can collide on the journal's key, and repeated cells never reuse one.
        // A single side's journal therefore has gaps where other sides took keys.
        const int32_t first = NextJournalKey.fetch_add(AppendsPerCommit);
        // The clock starts after the keys are reserved, so the steps cover database work only.
        BeginSteps();
        FDatabase->StartTransaction();
        MarkStep(StepStart);
        for (int32_t key = first; key < first + AppendsPerCommit; ++key) {
            FJournal->InitRecord(FJournalRow.data());
            FJournal->PutField(FId, FJournalRow.data(), &key);
            // The second field gets the block's first key, not a thread number, so the ten rows of
            // one transaction can be recognised by it.
            FJournal->PutField(2, FJournalRow.data(), &first);
            FJournal->PutField(3, FJournalRow.data(), &key);
            FJournal->AppendRecord(FJournalRow.data(), false, true, false, false, false);
        }
        MarkStep(StepAppends);
        FDatabase->CommitTransaction(true, true);
        MarkStep(StepCommit);
        return AppendsPerCommit;
    }

    int64_t Prepared(int32_t Key) override {
        // Prepared on the first call and kept for the client's life; later calls only bind a new
        // key and execute.
        if (!FStatement) {
            FStatement = std::make_unique<TQueryStatement>(*FDatabase);
            FStatement->PrepareStatement("SELECT Id, Name, Qty FROM item WHERE Id = ?");
        }
        TProcedureParams params;
        TFieldDefinition definition;
        definition.DataType = dtInteger;
        definition.DataSize = 4;
        params.Definitions.push_back(definition);
        // A parameter's value is laid out as one byte holding 1 followed by the four bytes of the
        // integer in the machine's own order. On a little-endian machine, key 4242 (0x1092) gives
        // 01 92 10 00 00.
        params.Values.push_back(1);
        const auto *bytes = reinterpret_cast<const uint8_t *>(&Key);
        params.Values.insert(params.Values.end(), bytes, bytes + 4);
        TDataCursor *result = nullptr;
        std::string plan;
        FStatement->ExecuteStatement(result, 1, params, false, plan);
        if (result == nullptr)
            return -1;
        std::vector<uint8_t> row(static_cast<size_t>(result->RecordSize()));
        // The result is read like a table, from its beginning. No row gives -1, which matches no
        // expected quantity.
        result->SetToBegin();
        if (result->GetNextRecord(row.data()) != 0)
            return -1;
        // FQty fits the result as well as the table because the statement selects Id, Name and Qty
        // in the table's order. Reordering the columns would read the wrong field.
        return Integer(*result, FQty, row.data());
    }

    int64_t ConnectCycle() override {
        // Local variables, so the client's own members stay null and its destructor has nothing to
        // close. The engine was prepared in the constructor, so a cycle times the session and not
        // the engine's set-up.
        TDataSession *session = nullptr;
        TDataDirectory *database = nullptr;
        Open(session, database);
        Close(session, database);
        return 1;
    }

private:
    // Fills both references. For a remote session the order counts: port, user and time-out are
    // set before Connect, Login follows the connection, and the database is opened last, through
    // the logged-in session.
    void Open(TDataSession *&Session, TDataDirectory *&Database) {
        Session = StartDataSession(*FEngine);
        if (FTarget.Remote) {
            Session->SetIsRemote(true);
            TRemoteSession &remote = Session->RemoteSession();
            remote.SetPort(FTarget.Port);
            remote.SetUserName(UserName);
            remote.SetPassword(UserPassword);
            remote.SetTimeOut(60);
            remote.Connect();
            remote.Login();
        }
        // A remote client names only the database; its folder was given to the server on the
        // command line.
        Database = Session->OpenDataDirectory(DatabaseName, FTarget.Remote ? "" : FTarget.Folder, false);
    }
    // Undoes Open in reverse: the database is closed while the session is still logged in, then
    // the session logs out and is returned to its engine. Both pointers are nulled through the
    // references, so a second call does nothing.
    void Close(TDataSession *&Session, TDataDirectory *&Database) {
        if (Session == nullptr)
            return;
        Session->CloseDataDirectory(Database);
        if (FTarget.Remote)
            Session->RemoteSession().Logout();
        FEngine->CloseDataSession(Session);
        Session = nullptr;
        Database = nullptr;
    }
    std::unique_ptr<TDataCursor> OpenCursor(const char *Name) {
        auto cursor = std::make_unique<TDataCursor>(*FDatabase);
        cursor->SetTableName(Name);
        cursor->OpenCursor();
        return cursor;
    }
    // For four-byte integer fields only, since the value is written through a pointer to an
    // int32_t.
    static int32_t Integer(TDataCursor &Cursor, int32_t FieldNum, const uint8_t *Row) {
        int32_t value = 0;
        bool blank = false;
        Cursor.GetField(FieldNum, Row, &value, blank);
        return value;
    }

    TEngineTarget FTarget;
    // Declared before the cursors and the statement: members are destroyed in reverse order, so
    // the engine outlasts them.
    std::unique_ptr<TDataEngine> FOwnEngine;
    TDataEngine *FEngine = nullptr;
    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    std::unique_ptr<TDataCursor> FItems, FJournal;
    std::unique_ptr<TQueryStatement> FStatement;
    std::vector<uint8_t> FRow, FKey, FJournalRow, FBlock, FBookmarks;
};

class TEngineSide : public TSide {
public:
    // PreparedNotServed is the reason shown in place of a time for the prepared query; when it is
    // empty, that workload is measured.
    TEngineSide(TDataEngine &LocalEngine, TEngineTarget Target, std::string PreparedNotServed)
        : FEngine(LocalEngine), FTarget(std::move(Target)), FPreparedNotServed(std::move(PreparedNotServed)) {}
    std::string Name() const override { return FTarget.Remote ? "remote" : "local"; }
    std::unique_ptr<TClient> Connect(TWork Work) override {
        // Any workload but the connect cycle gets a standing client, logged in and with its
        // cursors open before the clock starts.
        return std::make_unique<TEngineClient>(FEngine, FTarget, Work != TWork::ConnectCycle);
    }
    std::string NotServed(TWork Work) const override {
        if (Work == TWork::Floor && !FTarget.Remote)
            return "no request";
        if (Work == TWork::Prepared)
            return FPreparedNotServed;
        return {};
    }

private:
    TDataEngine &FEngine;
    TEngineTarget FTarget;
    std::string FPreparedNotServed;
};

// ---------------------------------------------------------------------------
// PostgreSQL through libpq.

class TPgResult {
public:
    // Takes ownership of a libpq result and clears it on every way out, exceptions included.
    // Copying is deleted because two owners would clear the same result twice.
    explicit TPgResult(PGresult *Result) : FResult(Result) {}
    ~TPgResult() { PQclear(FResult); }
    TPgResult(const TPgResult &) = delete;
    TPgResult &operator=(const TPgResult &) = delete;
    PGresult *operator->() const { return FResult; }
    PGresult *get() const { return FResult; }

private:
    PGresult *FResult;
};

PGconn *PgConnect(const std::string &Conninfo) {
    PGconn *connection = PQconnectdb(Conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // PQconnectdb returns an object even when it fails, and that object has to be finished
        // too. The message belongs to the connection, so it is copied before PQfinish frees it.
        std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("PostgreSQL: " + message);
    }
    return connection;
}

// Runs Text; a result other than Expected raises with the server's message.
void PgCheck(PGconn *Connection, PGresult *Result, ExecStatusType Expected = PGRES_COMMAND_OK) {
    // Ownership of Result passes to this function, which clears it whether or not it throws. A
    // null result has the status PGRES_FATAL_ERROR in libpq and so raises like any other failure.
    TPgResult result(Result);
    if (PQresultStatus(result.get()) != Expected)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(Connection));
}

void PgRun(PGconn *Connection, const char *Text) {
    PgCheck(Connection, PQexec(Connection, Text));
}

class TPgClient : public TClient {
public:
    explicit TPgClient(std::string Conninfo) : FConninfo(std::move(Conninfo)), FConnection(PgConnect(FConninfo)) {
        // Prepared statements belong to one PostgreSQL session, so each client prepares its own.
        // Doing it here keeps parsing out of the timed calls.
        PgCheck(FConnection,
                PQprepare(FConnection, "lookup", "SELECT id, name, qty FROM item WHERE id = $1", 1, nullptr));
        PgCheck(FConnection, PQprepare(FConnection, "append", "INSERT INTO journal VALUES ($1, $2, $3)", 3, nullptr));
    }
    ~TPgClient() override { PQfinish(FConnection); }

    int64_t Floor() override {
        TPgResult result(PQexec(FConnection, "SELECT 1"));
        return Tuples(result) == 1 ? std::atoll(PQgetvalue(result.get(), 0, 0)) : -1;
    }
    // The cursor look-up has no counterpart in libpq, so it is compared with the same prepared
    // query that the Prepared workload uses.
    int64_t LookUp(int32_t Key) override { return Prepared(Key); }
    int64_t Prepared(int32_t Key) override {
        const std::string key = std::to_string(Key);
        const char *values[] = {key.c_str()};
        // The null arrays mean that the server infers the types and that the values are text; the
        // final 0 asks for a text result. That is why the quantity is parsed with atoll.
        TPgResult result(PQexecPrepared(FConnection, "lookup", 1, values, nullptr, nullptr, 0));
        return Tuples(result) == 1 ? std::atoll(PQgetvalue(result.get(), 0, 2)) : -1;
    }
    int64_t Scan() override {
        // A cursor declared like this lives only inside a transaction. The COMMIT below closes it,
        // which frees the name "scan" for the next call on this connection.
        PgRun(FConnection, "BEGIN");
        PgRun(FConnection, "DECLARE scan NO SCROLL CURSOR FOR SELECT id, name, qty FROM item ORDER BY id");
        int64_t sum = 0;
        for (int32_t read = 0; read < ScanRows;) {
            TPgResult result(PQexec(FConnection, "FETCH 100 FROM scan"));
            const int rows = Tuples(result);
            // Covers both the end of the rows (0) and a failed fetch (-1). After a failure the sum
            // is short, and the comparison with the expected sum is what reports it.
            if (rows <= 0)
                break;
            for (int i = 0; i < rows && read < ScanRows; ++i, ++read)
                sum += std::atoll(PQgetvalue(result.get(), i, 2));
        }
        PgRun(FConnection, "COMMIT");
        return sum;
    }
    int64_t AppendCommit() override {
        // Draws on the same key counter as the engine clients and marks the same three step names,
        // so that the profiles of the sides can be set side by side.
        const int32_t first = NextJournalKey.fetch_add(AppendsPerCommit);
        BeginSteps();
        PgRun(FConnection, "BEGIN");
        MarkStep(StepStart);
        const std::string worker = std::to_string(first);
        for (int32_t key = first; key < first + AppendsPerCommit; ++key) {
            const std::string id = std::to_string(key);
            const char *values[] = {id.c_str(), worker.c_str(), id.c_str()};
            PgCheck(FConnection, PQexecPrepared(FConnection, "append", 3, values, nullptr, nullptr, 0));
        }
        MarkStep(StepAppends);
        PgRun(FConnection, "COMMIT");
        MarkStep(StepCommit);
        return AppendsPerCommit;
    }
    int64_t ConnectCycle() override {
        // A second connection beside the one the constructor opened. With 50 clients this process
        // can hold 100 at a time, within the cluster's limit of 200.
        PGconn *connection = PgConnect(FConninfo);
        PQfinish(connection);
        return 1;
    }

private:
    // Returns -1 for a failed query so that it differs from a query that found no rows.
    static int Tuples(const TPgResult &Result) {
        return PQresultStatus(Result.get()) == PGRES_TUPLES_OK ? PQntuples(Result.get()) : -1;
    }

    // Must stay declared before the connection: the constructor moves its argument in here and
    // then connects with the member, and members are initialised in the order of their
    // declaration.
    std::string FConninfo;
    PGconn *FConnection;
};

class TPgSide : public TSide {
public:
    explicit TPgSide(std::string Conninfo) : FConninfo(std::move(Conninfo)) {}
    std::string Name() const override { return "PostgreSQL"; }
    std::unique_ptr<TClient> Connect(TWork) override { return std::make_unique<TPgClient>(FConninfo); }

private:
    std::string FConninfo;
};

// ---------------------------------------------------------------------------
// Processes: the server and the cluster.

// What the parent printed is written out before a fork, so that the child
// (whose freopen flushes the copy it inherited) never prints it twice.
pid_t ForkFlushed() {
    std::fflush(stdout);
    std::fflush(stderr);
    return fork();
}

// Runs a program found through PATH, appends its output and errors to the file Output, and waits
// for it. The result is its exit code, 126 when the output could not be redirected, 127 when the
// program could not be started, or -1 when a signal ended it.
int RunCommand(const std::vector<std::string> &Arguments, const std::string &Output) {
    const pid_t child = ForkFlushed();
    if (child == 0) {
        FILE *out = std::freopen(Output.c_str(), "a", stdout);
        if (out == nullptr || dup2(fileno(stdout), 2) < 0)
            _exit(126);
        // The array borrows the strings' own storage and ends with a null pointer, as execvp
        // requires. It is used at once, while Arguments is still alive.
        std::vector<char *> argv;
        for (const std::string &argument : Arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit leaves without running the parent's exit handlers
        // or flushing its buffers in the child.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that does not exist yet gives an empty text, which the server's start-up loop relies on
// while it waits for the log.
std::string ReadFile(const std::string &Name) {
    std::ifstream in(Name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// quorvel-server in Folder, its output in Folder/server.log, stopped with
// SIGTERM at the end.
class TServerProcess {
public:
    // Forks the server and returns once its log names the port it listens on, so a constructed
    // object always has a usable port. A start that fails raises with the log's text.
    TServerProcess(const std::string &Folder, const std::string &DatabaseFolder) : FLog(Folder + "/server.log") {
        FChild = ForkFlushed();
        if (FChild == 0) {
            // The log's path is absolute because the folder comes from mkdtemp under /tmp, so it
            // still holds after the chdir. Mode "w" empties an older log, in which a stale port
            // could otherwise be found.
            if (chdir(Folder.c_str()) != 0 || std::freopen(FLog.c_str(), "w", stdout) == nullptr ||
                dup2(fileno(stdout), 2) < 0)
                _exit(126);
            // A session of its own, as pg_ctl gives PostgreSQL: with the
            // scheduler's session groups, a server left in ours would share
            // one group's CPU with the client threads that load it, while
            // the peer's server has a group to itself. It goes with us.
            setsid();
            // The request survives the exec but is not inherited through fork, so the child has to
            // make it itself.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string database = std::string(DatabaseName) + "=" + DatabaseFolder;
            const char *program = std::getenv("BENCH_SERVER");
            // An empty variable counts as unset.
            if (program == nullptr || *program == '\0')
                program = QUORVEL_SERVER_PROGRAM;
            // Port 0 lets the system pick a free port, which is why the parent has to learn it
            // from the log. The cast on the last argument matters: a variadic call needs a
            // terminator of pointer type.
            execl(program, program, "--port", "0", "--admin-port", "0", "--threads", "64", "--database",
                  database.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // Has to match the server's start-up line word for word; the group captures the port.
        const std::regex started("Starting server on address 127\\.0\\.0\\.1 and port ([0-9]+)");
        // 400 tries with 50 ms between them wait about 20 seconds before giving up.
        for (int i = 0; i < 400; ++i) {
            std::smatch match;
            const std::string text = ReadFile(FLog);
            if (std::regex_search(text, match, started)) {
                FPort = std::stoi(match[1].str());
                return;
            }
            // Does not block: it returns the process id only when the server has already ended.
            // The child is then reaped, and its id is forgotten because the system may give it to
            // another process.
            if (waitpid(FChild, nullptr, WNOHANG) == FChild) {
                FChild = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("quorvel-server did not start: " + ReadFile(FLog));
    }
    ~TServerProcess() {
        // kill with -1 would signal every process we are allowed to signal, so the check has to
        // come first.
        if (FChild <= 0)
            return;
        kill(FChild, SIGTERM);
        // Waits until the server is gone, so that its folder is no longer in use when main removes
        // it.
        waitpid(FChild, nullptr, 0);
    }
    int32_t Port() const { return FPort; }
    pid_t Pid() const { return FChild; }
    // A line of /proc/<pid>/status ("VmRSS", "Threads") without its name.
    std::string Status(const std::string &Name) const {
        // Read anew at each call, so it shows the server as it is at that moment. A line "VmRSS:
        // 10240 kB" comes back as "10240 kB", and a missing line or process as "?".
        std::ifstream in("/proc/" + std::to_string(FChild) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(Name + ":")) {
                std::string value = line.substr(Name.size() + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                return value;
            }
        return "?";
    }

private:
    std::string FLog;
    pid_t FChild = -1;
    int32_t FPort = 0;
};

// A PostgreSQL cluster of its own in Folder, reached by its Unix socket
// there; initdb and the server run as "postgres" when we are root, since
// they refuse to run as root.
class TPgCluster {
public:
    explicit TPgCluster(const std::string &Folder) : FData(Folder + "/pg"), FLog(Folder + "/pg.log") {
        // An exception from this constructor is not fatal: main reports it and runs without
        // PostgreSQL.
        FBin = BinFolder();
        const std::string &bin = FBin;
        if (bin.empty())
            throw std::runtime_error("no PostgreSQL server programs (initdb, pg_ctl) are installed");
        std::filesystem::create_directories(FData);
        std::vector<std::string> as;
        if (geteuid() == 0) {
            // mkdtemp makes a folder that only its owner may enter. The postgres user has to pass
            // through it to reach the data folder inside.
            std::filesystem::permissions(Folder, std::filesystem::perms::all, std::filesystem::perm_options::add);
            if (RunCommand({"chown", "postgres:postgres", FData}, FLog) != 0)
                throw std::runtime_error("no user postgres to run the cluster as");
            as = {"runuser", "-u", "postgres", "--"};
        }
        // The prefix that runs a command as postgres, empty when we are not root. The destructor
        // needs it again to stop the cluster as the same user.
        FAs = as;
        // The superuser is named postgres whoever runs this, which is the user that Conninfo
        // connects as; trust lets it in without a password. Only the creation of the files skips
        // syncing; the running server has fsync on.
        std::vector<std::string> init = as;
        for (const std::string &part :
             {bin + "/initdb", std::string("-D"), FData, std::string("-A"), std::string("trust"), std::string("-U"),
              std::string("postgres"), std::string("-E"), std::string("UTF8"), std::string("--no-sync")})
            init.push_back(part);
        if (RunCommand(init, FLog) != 0)
            throw std::runtime_error("initdb failed: " + ReadFile(FLog));
        // Gives 20000 to 39999: process 41234 gets 21234. No TCP port is opened, so the number
        // only forms part of the socket's file name.
        FPort = 20000 + static_cast<int>(getpid() % 20000);
        // The empty listen address leaves the Unix socket in the data folder as the only way in.
        // With fsync and synchronous_commit on, a commit returns only after its log is flushed,
        // which the append workload is meant to measure.
        const std::string options = "-c listen_addresses='' -k " + FData + " -p " + std::to_string(FPort) +
                                    " -c max_connections=200 -c fsync=on -c synchronous_commit=on";
        FStart = as;
        // The -w makes pg_ctl wait until the server accepts connections, so seeding can follow at
        // once.
        for (const std::string &part : {bin + "/pg_ctl", std::string("-D"), FData, std::string("-o"), options,
                                        std::string("-l"), FData + "/server.log", std::string("-w")})
            FStart.push_back(part);
        std::vector<std::string> start = FStart;
        start.push_back("start");
        if (RunCommand(start, FLog) != 0)
            throw std::runtime_error("the cluster did not start: " + ReadFile(FData + "/server.log"));
        FStarted = true;
    }
    ~TPgCluster() {
        if (!FStarted)
            return;
        // Fast mode ends open sessions instead of waiting for them, and -w returns only after the
        // shutdown, before the folder is removed.
        std::vector<std::string> stop = FAs;
        for (const std::string &part : {FBin + "/pg_ctl", std::string("-D"), FData, std::string("-m"),
                                        std::string("fast"), std::string("-w"), std::string("stop")})
            stop.push_back(part);
        RunCommand(stop, FLog);
    }
    std::string Conninfo(const std::string &Database) const {
        // libpq takes a host that begins with a slash as the folder of a Unix socket.
        return "host=" + FData + " port=" + std::to_string(FPort) + " user=postgres dbname=" + Database;
    }

private:
    static std::string BinFolder() {
        // Takes the version folder whose path is greatest as text and which really contains
        // initdb: with 15 and 16 both installed, 16 is used. An empty result means that no server
        // programs were found there.
        std::string best;
        if (std::filesystem::exists("/usr/lib/postgresql"))
            for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql"))
                if (std::filesystem::exists(entry.path() / "bin/initdb") && entry.path().string() > best)
                    best = entry.path().string();
        return best.empty() ? best : best + "/bin";
    }

    std::string FData, FLog, FBin;
    std::vector<std::string> FAs, FStart;
    int FPort = 0;
    bool FStarted = false;
};

void SeedPostgres(const TPgCluster &Cluster) {
    {
        // The database must exist before anyone can connect to it, so it is created through the
        // cluster's own postgres database on a separate connection.
        PGconn *admin = PgConnect(Cluster.Conninfo("postgres"));
        PgRun(admin, "CREATE DATABASE bench");
        PQfinish(admin);
    }
    PGconn *connection = PgConnect(Cluster.Conninfo(DatabaseName));
    PgRun(connection, "CREATE TABLE item (id integer PRIMARY KEY, name varchar(40) NOT NULL, qty integer NOT NULL)");
    PgRun(connection, "CREATE TABLE journal (id integer PRIMARY KEY, worker integer NOT NULL, qty integer NOT NULL)");
    PgRun(connection, "BEGIN");
    PgCheck(connection, PQprepare(connection, "seed", "INSERT INTO item VALUES ($1, $2, $3)", 3, nullptr));
    for (const Item &item : Items()) {
        const std::string id = std::to_string(item.Id), qty = std::to_string(item.Qty);
        const char *values[] = {id.c_str(), item.Name.c_str(), qty.c_str()};
        PgCheck(connection, PQexecPrepared(connection, "seed", 3, values, nullptr, nullptr, 0));
    }
    PgRun(connection, "COMMIT");
    // Gives the planner statistics on the new rows before any query is timed, rather than whenever
    // autovacuum gets to it.
    PgRun(connection, "ANALYZE");
    PQfinish(connection);
}

// ---------------------------------------------------------------------------
// Timing.

struct TCell {
    // When this is not empty, the numbers below mean nothing and the report prints this text
    // instead.
    std::string Skip; // why there is no time
    double PerSecond = 0;
    double P50 = 0, P95 = 0, P99 = 0; // microseconds
    // Mean microseconds per operation of each step a client marked.
    std::vector<std::pair<std::string, double>> Steps;
};

// Sorted must be in ascending order. The value is picked by position without interpolation: the
// median of 7 values is at 3.5, cut to index 3, the fourth. The upper bound keeps a fraction of 1
// inside the vector.
double Percentile(const std::vector<double> &Sorted, double Fraction) {
    if (Sorted.empty())
        return 0;
    const size_t at = std::min(Sorted.size() - 1, static_cast<size_t>(Fraction * static_cast<double>(Sorted.size())));
    return Sorted[at];
}

// Times one cell of the table: connects all the clients, proves one operation, releases one thread
// per client together, and merges what they recorded. Failures come back in Skip rather than as
// exceptions, so one bad cell does not end the run.
TCell Measure(TSide &Side, TWork Work, int Clients, double Seconds) {
    TCell cell;
    cell.Skip = Side.NotServed(Work);
    if (!cell.Skip.empty())
        return cell;
    std::vector<std::unique_ptr<TClient>> clients;
    try {
        for (int i = 0; i < Clients; ++i)
            clients.push_back(Side.Connect(Work));
        // The proof: one operation's result against what the rows say.
        const int32_t key = 4242;
        // Runs in this thread on the first client, before the clock starts. The key may be any in
        // the table, and the time of this operation is not recorded.
        const int64_t got = RunWork(*clients[0], Work, key);
        if (got != Expected(Work, key)) {
            cell.Skip = "wrong result " + std::to_string(got) + ", expected " + std::to_string(Expected(Work, key));
            return cell;
        }
    } catch (const std::exception &e) {
        cell.Skip = std::string("failed: ") + e.what();
        return cell;
    }
    // One slot per thread, so recording a latency needs no lock. Neither vector is resized while
    // threads run, which keeps their references into it valid.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(Clients));
    std::vector<TStepLog> steps(static_cast<size_t>(Clients));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::mutex errorSection;
    std::string error;
    std::vector<std::thread> threads;
    // Plain variables shared with the threads. They are written before go is set and read only
    // after go is seen, and that atomic is what makes the reads well defined.
    Clock::time_point start, end;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([&, i] {
            // The seed depends only on the thread's number, so thread i asks every side for the
            // same sequence of keys.
            std::mt19937 random(static_cast<uint32_t>(1000 + i));
            std::uniform_int_distribution<int32_t> keys(1, TableRows);
            std::vector<double> &mine = latencies[static_cast<size_t>(i)];
            Steps = &steps[static_cast<size_t>(i)];
            // Announced only after the thread has finished its own set-up, so that starting
            // threads is not part of the timed span.
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            try {
                while (Clock::now() < end) {
                    const int32_t key = keys(random);
                    const auto before = Clock::now();
                    const int64_t got = RunWork(*clients[static_cast<size_t>(i)], Work, key);
                    // Taken before the result is checked, so the latency holds the operation
                    // alone.
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
                    if (got != Expected(Work, key))
                        throw std::runtime_error("wrong result during the run");
                }
            } catch (const std::exception &e) {
                // Catching here is required, as an exception leaving a thread would end the
                // program. This thread stops, the others run to the end, and the whole cell is
                // then reported as failed with the last error stored.
                std::lock_guard guard(errorSection);
                error = e.what();
            }
            Steps = nullptr;
        });
    while (ready.load() < Clients)
        std::this_thread::yield();
    start = Clock::now();
    // The clock counts in whole ticks, so the fractional seconds need an explicit conversion.
    end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    // Measured after the joins: operations that were under way at the end are counted, so the time
    // they took is counted too.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Closes the sessions before the next cell opens its own, and after the elapsed time is taken.
    clients.clear();
    if (!error.empty()) {
        cell.Skip = "failed: " + error;
        return cell;
    }
    std::vector<double> all;
    // The percentiles are taken over all the operations together, not averaged over the threads.
    for (const auto &mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    cell.PerSecond = static_cast<double>(all.size()) / elapsed;
    cell.P50 = Percentile(all, 0.50);
    cell.P95 = Percentile(all, 0.95);
    cell.P99 = Percentile(all, 0.99);
    // Each step's total is divided by the number of operations, giving a mean per operation.
    // Workloads that mark no steps leave the list empty.
    TStepLog total;
    for (const TStepLog &mine : steps)
        total.Add(mine);
    for (const auto &[name, micros] : total.Sums())
        cell.Steps.emplace_back(name, micros / static_cast<double>(all.size()));
    return cell;
}

// ---------------------------------------------------------------------------

struct TOptions {
    double Seconds = 0.3;
    std::vector<int> Clients{1, 4, 16, 50};
    std::optional<std::regex> Filter;
    std::string FilterText;
    bool List = false;
};

TOptions ReadOptions(int argc, char **argv) {
    TOptions options;
    // Text that is no number reads as 0 and is raised to the minimum of 0.05 seconds, so a cell
    // always has some time to run.
    if (const char *seconds = std::getenv("BENCH_SECONDS"))
        options.Seconds = std::max(0.05, std::atof(seconds));
    // Replaces the default list. Parts that are not positive numbers are dropped: "1,x,8" gives 1
    // and 8.
    if (const char *clients = std::getenv("BENCH_CLIENTS")) {
        options.Clients.clear();
        std::stringstream list(clients);
        for (std::string part; std::getline(list, part, ',');)
            if (std::atoi(part.c_str()) > 0)
                options.Clients.push_back(std::atoi(part.c_str()));
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--benchmark_filter=")) {
            options.FilterText = argument.substr(std::strlen("--benchmark_filter="));
            options.Filter = std::regex(options.FilterText);
        } else if (argument == "--benchmark_list_tests=true" || argument == "--benchmark_list_tests")
            options.List = true;
        // Google Benchmark's other flags (repetitions, interleaving, minimum
        // time) do not apply to a load run; BENCH_SECONDS sets its length.
    }
    return options;
}

std::string Number(double Value, int Decimals = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    return text;
}

// The average over the last minute only; "?" when the system does not give all three.
std::string Load() {
    double load[3] = {};
    return getloadavg(load, 3) == 3 ? Number(load[0], 2) : "?";
}

// The first text of a failure, cut for a table line.
std::string Short(std::string Text) {
    // 67 characters and three dots keep the result within 70.
    if (Text.size() > 70)
        Text = Text.substr(0, 67) + "...";
    return Text;
}

// A missed target's profile: each side's steps, mean microseconds per
// operation and their share. The means add up where the p50 cannot.
void PrintProfile(const std::vector<TSide *> &Sides, const std::vector<TCell> &Cells) {
    // Sides and Cells run in parallel, so one index names a side and its cell. Only the append
    // workload marks steps, so a target missed by another workload prints nothing here.
    for (size_t s = 0; s < Sides.size(); ++s) {
        const TCell &cell = Cells[s];
        if (!cell.Skip.empty() || cell.Steps.empty())
            continue;
        // The shares are of the marked steps' sum. Steps of 20, 300 and 1000 microseconds print as
        // 2, 23 and 76 per cent, each rounded apart, so they need not add up to 100.
        double whole = 0;
        for (const auto &step : cell.Steps)
            whole += step.second;
        std::string line;
        for (const auto &[name, micros] : cell.Steps)
            line += (line.empty() ? "" : ", ") + name + " " + Number(micros, 1) + " us (" +
                    Number(whole > 0 ? 100 * micros / whole : 0) + " %)";
        std::printf("  where the time goes, %s, mean per operation: %s\n", Sides[s]->Name().c_str(), line.c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    const TOptions options = ReadOptions(argc, argv);
    std::vector<TWorkInfo> works;
    for (const TWorkInfo &work : Works) {
        const std::string name = std::string("server/") + work.Name;
        if (!options.Filter || std::regex_search(name, *options.Filter))
            works.push_back(work);
    }
    // This and the listing return before any folder or process is made, so there is nothing to
    // clean up.
    if (works.empty()) {
        std::fprintf(stderr, "Failed to match any benchmarks against regex: %s\n", options.FilterText.c_str());
        return 1;
    }
    if (options.List) {
        for (const TWorkInfo &work : works)
            std::printf("server/%s\n", work.Name);
        return 0;
    }
    // A client killed by a closed socket must not stop the run.
    std::signal(SIGPIPE, SIG_IGN);

    // mkdtemp writes the chosen name over the X's in place, so this must be an array that can be
    // written and not a pointer to a literal.
    char pattern[] = "/tmp/server_bench_XXXXXX";
    const char *made = mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("server_bench: mkdtemp");
        return 1;
    }
    const std::string folder = made;
    // The local side gets files of its own, so it never opens the ones the server is using.
    std::filesystem::create_directories(folder + "/served");
    std::filesystem::create_directories(folder + "/local");
    int status = 0;
    // The block is also a scope: the clients, the server, the cluster and the engine are all
    // destroyed at its end, in reverse order, before the folder beneath them is removed.
    try {
        TDataEngine engine;
        RegisterDataEngine(&engine);
        PrepareEngine(engine);
        SeedFolder(engine, folder + "/served/");
        SeedFolder(engine, folder + "/local/");

        // Declared outside the inner block so that the cluster keeps running for the whole
        // measurement. If seeding fails, pg stays null and the cluster is still stopped at the
        // end.
        std::optional<TPgCluster> cluster;
        std::unique_ptr<TSide> pg;
        try {
            cluster.emplace(folder);
            SeedPostgres(*cluster);
            pg = std::make_unique<TPgSide>(cluster->Conninfo(DatabaseName));
        } catch (const std::exception &e) {
            std::printf("PostgreSQL cannot run here (%s); going on with our sides alone.\n", e.what());
        }

        TServerProcess server(folder, folder + "/served");
        // Read before the first client connects, so these are the figures at rest that the last
        // line of the report compares with.
        const std::string rssBefore = server.Status("VmRSS"), threadsBefore = server.Status("Threads");
        // Whether the server answers a prepared SELECT decides that row.
        std::string preparedNotServed;
        // The probe lives only in this block, so its session is closed before timing starts. A
        // failure becomes the text of the remote side's prepared rows and leaves the other
        // workloads untouched.
        try {
            TEngineClient probe(engine, {true, server.Port(), {}});
            if (probe.Prepared(4242) != Expected(TWork::Prepared, 4242))
                preparedNotServed = "not served (wrong result)";
        } catch (const std::exception &e) {
            preparedNotServed = "not served (" + std::string(e.what()) + ")";
        }
        TEngineSide remote(engine, {true, server.Port(), {}}, preparedNotServed);
        TEngineSide local(engine, {false, 0, folder + "/local/"}, {});
        // PostgreSQL has to stay last: its cell is found below as the last one of each row.
        std::vector<TSide *> sides{&remote, &local};
        if (pg)
            sides.push_back(pg.get());

        std::printf("server_bench: %d items, %.2f s per cell, load %s; quorvel-server pid %d (a session of its own, as "
                    "the peer's) on port %d\n\n",
                    TableRows, options.Seconds, Load().c_str(), static_cast<int>(server.Pid()), server.Port());
        std::printf("%-34s %7s %-10s %10s %9s %9s %9s %9s %9s\n", "workload", "clients", "side", "req/s", "p50 us",
                    "p95 us", "p99 us", "p50/PG", "target");
        std::vector<std::string> misses;
        for (const TWorkInfo &work : works)
            for (int clients : options.Clients) {
                // The sides are measured one after another, so they never load the machine at the
                // same time. The cells keep the order of the sides.
                std::vector<TCell> cells;
                for (TSide *side : sides)
                    cells.push_back(Measure(*side, work.Work, clients, options.Seconds));
                const TCell *pgCell = pg ? &cells.back() : nullptr;
                bool missed = false;
                for (size_t s = 0; s < sides.size(); ++s) {
                    const TCell &cell = cells[s];
                    const std::string name = sides[s]->Name();
                    if (!cell.Skip.empty()) {
                        std::printf("%-34s %7d %-10s %s\n", work.Name, clients, name.c_str(), Short(cell.Skip).c_str());
                        continue;
                    }
                    std::string ratio = "", target = "";
                    // A ratio needs a PostgreSQL time that exists and is above zero; the
                    // comparison of addresses keeps PostgreSQL from being set against itself.
                    if (pgCell != nullptr && pgCell->Skip.empty() && &cell != pgCell && pgCell->P50 > 0) {
                        const double r = cell.P50 / pgCell->P50;
                        ratio = Number(r, 2);
                        // The judgement uses the ratio before rounding. Against a target of 1.5,
                        // 90 us to 60 us is met, while a ratio of 1.504 prints as 1.50 and is
                        // still missed.
                        if (work.Target > 0 && name == "remote" && (clients == 1 || clients == 16)) {
                            const bool met = r <= work.Target;
                            target = "<=" + Number(work.Target, 1) + (met ? " met" : " MISSED");
                            if (!met) {
                                missed = true;
                                misses.push_back(std::string(work.Name) + " at " + std::to_string(clients));
                            }
                        }
                    }
                    std::printf("%-34s %7d %-10s %10s %9s %9s %9s %9s %9s\n", work.Name, clients, name.c_str(),
                                Number(cell.PerSecond).c_str(), Number(cell.P50, 1).c_str(),
                                Number(cell.P95, 1).c_str(), Number(cell.P99, 1).c_str(), ratio.c_str(),
                                target.c_str());
                }
                if (missed)
                    PrintProfile(sides, cells);
                // Shows each row as soon as it is done, even when the output goes to a file or a
                // pipe.
                std::fflush(stdout);
            }

        // The server's memory and threads with idle connections.
        {
            std::vector<std::unique_ptr<TDataEngine>> engines;
            std::vector<TDataSession *> sessions;
            std::string failure;
            try {
                // All the idle sessions share one engine here, unlike the remote clients that each
                // bring their own, since only the server's side is being looked at.
                TDataEngine &client = *engines.emplace_back(std::make_unique<TDataEngine>());
                PrepareEngine(client);
                for (int i = 0; i < IdleConnections; ++i) {
                    TDataSession *session = StartDataSession(client);
                    // Stored before it connects, so a session whose connection or login fails is
                    // still closed below.
                    sessions.push_back(session);
                    session->SetIsRemote(true);
                    TRemoteSession &r = session->RemoteSession();
                    r.SetPort(server.Port());
                    r.SetUserName(UserName);
                    r.SetPassword(UserPassword);
                    r.SetTimeOut(60);
                    r.Connect();
                    r.Login();
                }
            } catch (const std::exception &e) {
                // A failure only ends the opening of connections. The report is still printed,
                // with the reason, for the sessions opened so far.
                failure = e.what();
            }
            // Gives the server a moment to settle after the last login before its memory and
            // threads are read.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::printf("\nquorvel-server: RSS %s and %s threads at rest; RSS %s and %s threads with %zu idle "
                        "connections%s\n",
                        rssBefore.c_str(), threadsBefore.c_str(), server.Status("VmRSS").c_str(),
                        server.Status("Threads").c_str(), sessions.size(),
                        failure.empty() ? "" : (" (stopped: " + failure + ")").c_str());
            for (TDataSession *session : sessions) {
                try {
                    // A logout that fails is ignored, so that the remaining sessions are still
                    // logged out and each one is handed back to its engine.
                    session->RemoteSession().Logout();
                } catch (const std::exception &) {
                }
                engines.front()->CloseDataSession(session);
            }
        }
        if (!preparedNotServed.empty())
            std::printf("The server answers no prepared SELECT yet: %s\n", Short(preparedNotServed).c_str());
        // Missed targets are reported only; they leave the exit status at 0.
        for (const std::string &miss : misses)
            std::printf("Target missed: %s clients\n", miss.c_str());
        std::printf("Load average at the end: %s\n", Load().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "server_bench: %s\n", e.what());
        status = 1;
    }
    // With an error code the removal does not throw, so trouble in the clean-up cannot replace the
    // status of the run.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
