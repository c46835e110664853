/*
 * Creates small stock tables, opens them through the engine and reads their state back, so that
 * tests can compare what the cache, the files and the kernel's lock lists hold. SetUp activates
 * the engine and starts the session that Database falls back on, and TearDown frees the sessions.
 * The record, page and block helpers borrow an object from the table, change or read it, and put
 * it back. HeldRanges reads locks from /proc, while ChildProcess runs a body in a fork and keeps
 * both processes in step with one-byte messages over two pipes.
 */
#include "session_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/remote/remote_session.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/key_encoding.h"

namespace engine::testing {

std::vector<TFieldDefinition> StockFields(bool WithBlob) {
    // Code must stay first, because StockIndexes builds the primary key from Fields[0].
    std::vector<TFieldDefinition> fields{Field("Code", dtInteger), Field("Name", dtString, 20)};
    if (WithBlob)
        fields.push_back(Field("Notes", dtBlob, 0, sdtMemo));
    return LaidOut(fields);
}

std::vector<TIndexDefinition> StockIndexes(const std::vector<TFieldDefinition> &Fields) {
    TIndexDefinition primary;
    primary.KeyUnique = true;
    primary.KeyFieldCount = 1;
    primary.KeyFields[0] = Fields[0].FieldNum;
    // The extra byte leads the key: AddKeyAndBlob sets it to 1 and writes the encoded integer
    // behind it, and RootKey skips it.
    primary.KeySize = GetFieldKeySize(Fields[0]) + 1;
    return {primary};
}

TTableLayout StockLayout(const std::vector<TFieldDefinition> &Fields, const std::vector<TIndexDefinition> &Indexes) {
    TTableLayout layout{.Fields = Fields, .Indexes = Indexes};
    layout.TextIndex.IndexName = FullTextIndexName;
    layout.TextIndex.KeySize = FullTextKeySize;
    layout.TextIndex.KeyCompressionType = icFull;
    layout.TextIndex.NoKeyStatistics = true;
    return layout;
}

void SessionTest::Configure(TDataEngine &Engine) {
    Engine.SetReadLockRetries(3);
    Engine.SetWriteLockRetries(3);
    Engine.SetTransLockRetries(3);
    Engine.SetReadLockWaitTime(1);
    Engine.SetWriteLockWaitTime(1);
    Engine.SetTransLockWaitTime(1);
}

void SessionTest::WaitOutKilledWriters(TDataEngine &Engine) {
    Engine.SetReadLockRetries(10000);
    Engine.SetWriteLockRetries(10000);
    Engine.SetTransLockRetries(10000);
}

void SessionTest::SetUp() {
    // Being virtual and called before activation, Configure lets a derived fixture choose its lock
    // settings before the engine starts up.
    Configure(Engine());
    FComponent.Activate();
    FSession = StartDataSession(Engine());
    FSession->SetLockRetries(2);
    FSession->SetLockWait(5);
}

void SessionTest::TearDown() {
    // Frees the sessions a test started as well as FSession. Tables that a test body holds in
    // local variables are destroyed before this runs, while their sessions still exist.
    Engine().FreeDataSessions();
}

TDataDirectory &SessionTest::Database(TDataSession *Session) {
    // Each session opens the same folder under the same name, so two sessions reach the same table
    // files through directories of their own.
    return *(Session != nullptr ? Session : FSession)->OpenDataDirectory("stock", FFolder.Path(), false);
}

void SessionTest::MakeTable(const std::string &Name, bool WithBlob, const std::string &Password) {
    TDataTable table(Database());
    table.SetTableName(Name);
    std::vector<TFieldDefinition> fields = StockFields(WithBlob);
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    TTableLayout layout = StockLayout(fields, indexes);
    // The password alone decides on encryption: an empty one creates a plain table.
    layout.Encrypted = !Password.empty();
    layout.Password = Password;
    table.CreateTable(layout, false);
    table.CloseTable(false, false);
}

void SessionTest::MakeTableIn(TDataDirectory &Database, const std::string &Name, bool WithBlob) {
    std::vector<TFieldDefinition> fields = StockFields(WithBlob);
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    Database.CloseDataTable(Database.CreateDataTable(Name, false, StockLayout(fields, indexes)), false, false, false,
                            false);
}

TDataTable *SessionTest::OpenShared(TDataDirectory &Database, const std::string &Name, bool Exclusive, bool ResultSet) {
    return Database.OpenDataTable(Name, Name, Exclusive, false, ResultSet, false, false, true);
}

void SessionTest::CloseShared(TDataDirectory &Database, TDataTable *Table, bool ResultSet) {
    Database.CloseDataTable(Table, false, ResultSet, false, false);
}

std::unique_ptr<TDataTable> SessionTest::Open(TDataDirectory &Database, const std::string &Name) {
    auto table = std::make_unique<TDataTable>(Database);
    table->SetTableName(Name);
    table->OpenTable(false, true);
    return table;
}

std::vector<std::string> SessionTest::TableInformation(TDataTable &Table) {
    std::vector<std::string> image = {std::string(1, '\0'), std::string(1, '\0')};
    // One buffer serves the data, index and BLOB headers in turn. Each is copied into the image
    // before the next encoding overwrites it.
    uint8_t header[512];
    EncodeDataHeader(Table.DataFile().Header(), header);
    image.emplace_back(reinterpret_cast<char *>(header), sizeof header);
    image.emplace_back();
    // Field positions start at 1, hence the inclusive upper bound.
    for (int32_t i = 1; i <= Table.DataFile().FieldCount(); ++i) {
        std::string field(FieldDefinitionSize, '\0');
        EncodeFieldDefinition(*Table.GetFieldDefinitionByPos(i), reinterpret_cast<uint8_t *>(field.data()));
        image.push_back(field);
    }
    EncodeIndexHeader(Table.IndexFile().Header(), header);
    image.emplace_back(reinterpret_cast<char *>(header), sizeof header);
    auto index = [&](int32_t Pos) {
        std::string definition(IndexDefinitionSize, '\0');
        EncodeIndexDefinition(Table.GetIndexDefinition(Pos), reinterpret_cast<uint8_t *>(definition.data()));
        image.push_back(definition);
    };
    // Position 0 is the primary index and is sent even when IndexCount is 0; a count of 2 sends
    // positions 0, 1 and 2. The full-text index has a position of its own outside this run and
    // follows separately.
    for (int32_t p = 0; p <= Table.IndexFile().IndexCount(); ++p)
        index(p);
    index(FullTextIndexPos);
    EncodeBlobHeader(Table.BlobFile().Header(), header);
    image.emplace_back(reinterpret_cast<char *>(header), sizeof header);
    return image;
}

TDataSession &SessionTest::RemoteSession(uint16_t Port) {
    TDataSession &session = *StartDataSession(Engine());
    session.SetIsRemote(true);
    TRemoteSession &remote = session.RemoteSession();
    remote.SetPort(Port);
    remote.SetUserName("ana");
    remote.SetPassword("pw");
    remote.SetTimeOut(20);
    remote.Connect();
    remote.Login();
    return session;
}

// Fills the slot in the cache only. The bytes reach the file when the caller flushes the table,
// and no index key is added here. Name and its closing zero must fit the field, since the copy
// takes its length from Name alone.
int32_t SessionTest::Append(TDataTable &Table, int32_t Code, const std::string &Name) {
    int32_t number = Table.GetNextFreeRecordNumber();
    TRecord *record = nullptr;
    // ASSERT_TRUE works only in functions returning void, so this one has to use EXPECT_TRUE.
    EXPECT_TRUE(Table.GetRecord(nullptr, number, false, 0, record));
    record->Initialize(0);
    record->SetStatus(rsActive);
    record->SetOriginalNumber(number);
    record->SetID(Table.GetNextRecordID());
    uint8_t *bytes = record->Buffer();
    const TFieldDefinition *code = Table.GetFieldDefinitionByName("Code");
    // A field begins with a flag byte, set to 1 here because a value is present; the value itself
    // starts one byte later.
    bytes[code->Offset] = 1;
    std::memcpy(bytes + code->Offset + 1, &Code, 4);
    const TFieldDefinition *name = Table.GetFieldDefinitionByName("Name");
    bytes[name->Offset] = 1;
    std::memcpy(bytes + name->Offset + 1, Name.c_str(), Name.size() + 1);
    // The record is marked dirty before it is put back, as afterwards the pointer is no longer
    // this function's to use.
    record->SetIsDirty(true);
    Table.IncRecordCount();
    Table.PutRecord(record);
    return number;
}

// Overwrites only the four value bytes, so the record must already carry a code with its flag set.
// The primary index keeps whatever key it had.
void SessionTest::SetCode(TDataTable &Table, int32_t Number, int32_t Code) {
    TRecord *record = nullptr;
    // A failed ASSERT_TRUE leaves this helper only; the calling test goes on.
    ASSERT_TRUE(Table.GetRecord(nullptr, Number, false, 0, record));
    const TFieldDefinition *code = Table.GetFieldDefinitionByName("Code");
    std::memcpy(record->Buffer() + code->Offset + 1, &Code, 4);
    record->SetIsDirty(true);
    Table.PutRecord(record);
}

// Takes no lock, which lets tests see a stale cached record. A result of -1 means that the record
// could not be read, so tests should not store -1 as a code.
int32_t SessionTest::CodeOf(TDataTable &Table, int32_t Number) {
    TRecord *record = nullptr;
    if (!Table.GetRecord(nullptr, Number, false, 0, record))
        return -1;
    int32_t value = 0;
    const TFieldDefinition *code = Table.GetFieldDefinitionByName("Code");
    std::memcpy(&value, record->Buffer() + code->Offset + 1, 4);
    Table.PutRecord(record);
    return value;
}

int32_t SessionTest::AddKeyAndBlob(TDataTable &Table, int32_t Code, int32_t Number, const std::string &Text) {
    TPage *page = nullptr;
    EXPECT_TRUE(Table.IndexFile().AllocatePage(nullptr, 0, page));
    // The tree consists of this one page, which is therefore root and leaf at once.
    page->SetPageType(ptRootLeaf);
    std::vector<uint8_t> key(static_cast<size_t>(Table.GetIndexDefinition(0).KeySize), 0);
    key[0] = 1;
    IntegerToKey(Code, key.data() + 1);
    int32_t at = 0;
    page->InsertKey(key.data(), at);
    page->SetRecordNumber(at, Number);
    page->UpdateCompressedSize(at, true);
    // The page number is read while the page is still held; PutPage gives the page back.
    Table.SetRootPageNumber(0, page->Number());
    Table.PutPage(page);

    // This is the number of the BLOB block, not the parameter Number, which is the record the key
    // points to. No record is made to refer to the block, so the caller needs the returned number
    // to find it again.
    int32_t number = Table.GetNextFreeBlockNumber();
    TBlock *block = nullptr;
    EXPECT_TRUE(Table.GetBlock(nullptr, number, false, 0, block));
    block->SetSignature(Table.GetNextBlobSignature());
    // The whole text goes into a single block, so the total length equals the length of this
    // block's data. Text must be short enough for that.
    block->SetTotalLength(static_cast<int32_t>(Text.size()));
    block->PutBlockData(0, static_cast<int32_t>(Text.size()), Text.data());
    Table.PutBlock(block);
    return number;
}

// Expects the tree that AddKeyAndBlob builds. A root page that cannot be read, or one with any
// number of keys other than one, gives {-1, -1}.
std::pair<int32_t, int32_t> SessionTest::RootKey(TDataTable &Table) {
    TPage *page = nullptr;
    if (!Table.GetPage(nullptr, 0, Table.GetRootPageNumber(0), page) || page->NumberOfKeys() != 1)
        return {-1, -1};
    uint8_t decoded[4];
    std::memcpy(decoded, page->GetKey(1) + 1, 4);
    // The key bytes sort like the numbers: the sign bit flipped, big-endian.
    uint32_t raw = uint32_t(decoded[0]) << 24 | uint32_t(decoded[1]) << 16 | uint32_t(decoded[2]) << 8 | decoded[3];
    // Flipping the sign bit back restores the number: code 10 is stored as 0x8000000A and comes
    // out as 10, and 0x7FFFFFFF comes out as -1.
    std::pair<int32_t, int32_t> result{static_cast<int32_t>(raw ^ 0x80000000u), page->GetRecordNumber(1)};
    Table.PutPage(page);
    return result;
}

// Returns the data of this one block and follows no chain. An empty result can mean an unreadable
// block as well as an empty one.
std::string SessionTest::BlockText(TDataTable &Table, int32_t Block) {
    TBlock *block = nullptr;
    if (!Table.GetBlock(nullptr, Block, false, 0, block))
        return "";
    std::string text(static_cast<size_t>(block->Length()), '\0');
    block->GetBlockData(0, block->Length(), text.data());
    Table.PutBlock(block);
    return text;
}

// Reads through a file object of its own, so changes still waiting in a table's buffers do not
// show.
std::vector<uint8_t> SessionTest::Contents(const std::string &Name, bool InMemory) {
    TEngineFile file(Engine());
    file.SetFileName(Name);
    file.SetInMemory(InMemory);
    file.SetReadOnly(true);
    file.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
    if (!bytes.empty())
        file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    file.CloseFile();
    return bytes;
}

namespace {

// The OFD locks of one process on the file (Device, Inode): each descriptor's
// fdinfo lists the locks of its own open file, read as one piece, so no other
// process's locks can show or shift the list.
void AddRangesOf(const std::string &Process, dev_t Device, ino_t Inode,
                 std::vector<std::pair<int64_t, int64_t>> &Ranges) {
    const std::string fds = "/proc/" + Process + "/fd";
    DIR *folder = opendir(fds.c_str());
    if (folder == nullptr)
        throw std::runtime_error("cannot list " + fds);
    while (dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info;
        // stat follows the /proc link to the open file itself, so device and inode identify it
        // whatever path it was opened by. A descriptor closed since the listing fails here and is
        // skipped.
        if (stat((fds + "/" + entry->d_name).c_str(), &info) != 0 || info.st_dev != Device || info.st_ino != Inode)
            continue;
        std::ifstream fdinfo("/proc/" + Process + "/fdinfo/" + entry->d_name);
        std::string line;
        while (std::getline(fdinfo, line)) {
            std::istringstream fields(line);
            std::string tag, number, kind, mode, access, pid, device, start, end;
            // A line such as "lock: 1: OFDLCK ADVISORY WRITE -1 08:01:77 100 EOF" yields {100,
            // -1}. Other fdinfo lines have fewer fields and leave start empty, but the tag test
            // comes first and keeps stoll from seeing that. Read and write locks are listed alike.
            fields >> tag >> number >> kind >> mode >> access >> pid >> device >> start >> end;
            // The share byte of the open is not a lock of the layout.
            if (tag == "lock:" && kind == "OFDLCK" && std::stoll(start) != OsShareLockByte)
                Ranges.emplace_back(std::stoll(start), end == "EOF" ? -1 : std::stoll(end));
        }
    }
    closedir(folder);
}

} // namespace

std::vector<std::pair<int64_t, int64_t>> HeldRanges(const std::string &Path, const std::vector<pid_t> &Children) {
    struct stat info;
    if (stat(Path.c_str(), &info) != 0)
        throw std::runtime_error("no file " + Path);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    AddRangesOf("self", info.st_dev, info.st_ino, ranges);
    for (pid_t child : Children)
        AddRangesOf(std::to_string(child), info.st_dev, info.st_ino, ranges);
    // Two opens of this process may hold the same range.
    std::sort(ranges.begin(), ranges.end());
    // unique drops only neighbouring duplicates, so the sort must come first: {5,5}, {3,3}, {5,5}
    // ends as {3,3}, {5,5}. A range that parent and child both hold also counts once.
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    return ranges;
}

// A second process ----------------------------------------------------------------------

ChildProcess::ChildProcess(TestEngineComponent &Component, TBody Body) {
    // Both pipes must exist before the fork so that each process inherits their ends.
    if (pipe(FToParent) != 0 || pipe(FToChild) != 0)
        throw std::runtime_error("no pipe for the child process");
    FPid = fork();
    if (FPid == 0) {
        // Each side closes the ends it does not use. Otherwise a process would itself keep the
        // write end open and its read would never see end of file after the other one is gone.
        close(FToParent[0]);
        close(FToChild[1]);
        // Set before the engine is activated again, so that the child's private folder is created
        // in the place the parent cleans up.
        setenv("TMPDIR", FTempFolder.Path().c_str(), 1);
        int code = 99;
        try {
            // The inherited descriptors share this process's open files and
            // so its locks: the child opens everything anew.
            Component.Deactivate();
            Component.Activate();
            code = Body(*this);
        } catch (const EDUVUZOEngineError &e) {
            // Maps an engine error into an exit code from 100 up, which fits the eight bits a
            // parent can read: error 1234 exits with 134. Bodies should return small numbers to
            // stay distinct from these.
            code = 100 + e.ErrorCode() % 100;
        } catch (...) {
            code = 98;
        }
        // _exit skips destructors and exit handlers, so the child neither removes folders the
        // parent still owns nor runs the test program's own ending.
        _exit(code);
    }
    close(FToParent[1]);
    close(FToChild[0]);
}

ChildProcess::~ChildProcess() {
    if (!FJoined) {
        // Reached when a test ends early, for example at a failed assertion. The child may be
        // waiting for a word that will not come, so it has to be killed before the wait or Join
        // could block forever.
        Kill();
        Join();
    }
    close(FToParent[0]);
    close(FToChild[1]);
}

void ChildProcess::Signal(char Message) {
    (void)!write(FToParent[1], &Message, 1);
}

char ChildProcess::WaitForParent() {
    char c = 0;
    return read(FToChild[0], &c, 1) == 1 ? c : 0;
}

// Blocks until the child signals. A child that died first closes its end and gives 0, so 0 must
// not be used as a message.
char ChildProcess::WaitForChild() {
    char c = 0;
    return read(FToParent[0], &c, 1) == 1 ? c : 0;
}

void ChildProcess::Tell(char Message) {
    (void)!write(FToChild[1], &Message, 1);
}

void ChildProcess::Kill() {
    // The pid is checked because kill with -1 would signal every process it may reach, and after
    // Join the number may belong to a different process.
    if (FPid > 0 && !FJoined)
        kill(FPid, SIGKILL);
}

// The status is collected once and kept, so later calls return the same result without waiting.
int ChildProcess::Join() {
    if (!FJoined) {
        waitpid(FPid, &FStatus, 0);
        FJoined = true;
    }
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
}

} // namespace engine::testing
