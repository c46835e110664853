// A session on an activated engine with a fresh folder, tables of a known
// layout, and helpers that run part of a test in a second process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../storage/engine_fixture.h"
#include "../storage/tables/table_fixture.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sessions/data_table.h"
#include "temp_folder.h"
#include "gtest/gtest.h"

namespace engine::testing {

// Code (integer) and Name (string of 20); Notes (memo) with WithBlob.
std::vector<TFieldDefinition> StockFields(bool WithBlob = false);
// The primary index on Code.
std::vector<TIndexDefinition> StockIndexes(const std::vector<TFieldDefinition> &Fields);
// The stock layout, its full-text index as every table has it.
TTableLayout StockLayout(const std::vector<TFieldDefinition> &Fields, const std::vector<TIndexDefinition> &Indexes);

// The OFD locks that this process and the given children of it hold on a
// file, as [start, end] ranges in order (the share byte of its opens left
// out). Other processes of the machine never count.
std::vector<std::pair<int64_t, int64_t>> HeldRanges(const std::string &Path, const std::vector<pid_t> &Children = {});

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TDataEngine &Engine() { return FComponent.Engine(); }
    // Lock-file retries are cut short so that a refused lock fails at once.
    virtual void Configure(TDataEngine &Engine);
    // For tests that kill a writer and open its tables again: the kernel may
    // release a killed process's mapped files, and the locks on them, a
    // moment after the process was reaped (a process that ran threads has
    // them closed by a kernel worker). The opener waits for those locks, as
    // any opener after a crash does, for up to ten seconds.
    static void WaitOutKilledWriters(TDataEngine &Engine);

    // The folder as a database of the session.
    TDataDirectory &Database(TDataSession *Session = nullptr);
    // A new table of the stock layout in the folder, closed again.
    void MakeTable(const std::string &Name, bool WithBlob = false, const std::string &Password = "");
    // The same through Database's own create.
    void MakeTableIn(TDataDirectory &Database, const std::string &Name, bool WithBlob = false);
    // The shared object of the table, opened by a client of Database.
    TDataTable *OpenShared(TDataDirectory &Database, const std::string &Name, bool Exclusive = false,
                           bool ResultSet = false);
    void CloseShared(TDataDirectory &Database, TDataTable *Table, bool ResultSet = false);
    // The table opened shared in Database.
    std::unique_ptr<TDataTable> Open(TDataDirectory &Database, const std::string &Name);
    // What a server sends of an open table, one parameter each: ReadOnly and
    // MarkedReadOnly 0, the data header, the password (empty; a 4.16 server
    // or later sends it, at index 3), the field definitions, the index header
    // with the index definitions and the full-text one, and the BLOB header.
    static std::vector<std::string> TableInformation(TDataTable &Table);
    // A remote session of the fixture's engine, logged in to the scripted
    // server on Port.
    TDataSession &RemoteSession(uint16_t Port);

    // A record in the next free slot; its number.
    int32_t Append(TDataTable &Table, int32_t Code, const std::string &Name);
    void SetCode(TDataTable &Table, int32_t Number, int32_t Code);
    // The code of a record as the table's cache has it.
    int32_t CodeOf(TDataTable &Table, int32_t Number);
    // A primary key for Code (record Number) on a root leaf of the table's
    // primary index, and a BLOB block holding Text; the block's number.
    int32_t AddKeyAndBlob(TDataTable &Table, int32_t Code, int32_t Number, const std::string &Text);
    // The key's code and record number on the root leaf, and the text of a
    // BLOB block, read back through the index and BLOB files.
    std::pair<int32_t, int32_t> RootKey(TDataTable &Table);
    std::string BlockText(TDataTable &Table, int32_t Block);
    // The bytes of an engine file, on disk or in memory.
    std::vector<uint8_t> Contents(const std::string &Name, bool InMemory);

    TestEngineComponent FComponent;
    TempFolder FFolder;
    TDataSession *FSession = nullptr;
};

// A second process. Body runs in a fork whose engine keeps nothing of this
// process's open files (their locks belong to this process, not the child)
// and gets the child's end of a pipe pair: Signal tells the parent, Wait
// waits for the parent's word.
class ChildProcess {
public:
    using TBody = std::function<int(ChildProcess &Child)>;
    ChildProcess(TestEngineComponent &Component, TBody Body);
    ~ChildProcess();

    // Child side.
    void Signal(char Message);
    char WaitForParent();
    // Parent side.
    char WaitForChild();
    void Tell(char Message);
    void Kill();
    // The exit code (-1 for a signal).
    int Join();
    pid_t Pid() const { return FPid; }
    // The child's temporary folder (its TMPDIR).
    const std::string &TempPath() const { return FTempFolder.Path(); }

private:
    // The child's temporary folder: its private folder lands here, and the
    // parent removes it even when the child was killed.
    testsupport::TempFolder FTempFolder;
    pid_t FPid = -1;
    int FToParent[2] = {-1, -1};
    int FToChild[2] = {-1, -1};
    bool FJoined = false;
    int FStatus = 0;
};

} // namespace engine::testing
