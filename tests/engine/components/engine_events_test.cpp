// The engine component's events: triggers and error events over a table
// component, with the wrappers they receive; the replaceable cipher and
// compression hooks; the server procedure's parameters.
#include "engine/components/engine_events.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "component_fixture.h"
#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/record_dataset.h"
#include "engine/components/session_component.h"
#include "engine/components/sql_params.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/remote/procedure_params.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/fields.h"

namespace engine::testing {
namespace {

// An open table component makes the changes, and separate ones opened through OpenItems check
// them, so that a check reads the stored rows. Triggers and handlers are assigned to the shared
// engine and stay there until it is freed, so each test sets its own.
class EngineEvents : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // These rows are added before a test assigns any trigger, so no trigger sees them.
        AddItems({{1, "um", 10}, {2, "dois", 20}});
        FTable = std::make_unique<TDUVUZOTable>();
        FTable->SetDatabaseName("dados");
        FTable->SetTableName("itens");
        FTable->Open();
    }
    void TearDown() override {
        // The table must go before the base class takes down what it was opened on.
        FTable.reset();
        DataSetTest::TearDown();
    }
    TDUVUZOEngine &Engine() { return *GetGlobalEngine(); }
    // Shelf is left unassigned. When Post fails, the exception passes to the caller with the table
    // still in its insert, so a test that expects a failure calls Cancel afterwards.
    void Insert(int32_t Code, const std::string &Name) {
        FTable->Append();
        FTable->FieldByName("Code")->SetAsInteger(Code);
        FTable->FieldByName("Name")->SetAsString(Name);
        FTable->Post();
    }
    // A failed ASSERT_TRUE returns from this helper alone; the test that called it goes on.
    void Rename(int32_t Code, const std::string &Name) {
        ASSERT_TRUE(FTable->Locate("Code", db::Variant(Code)));
        FTable->Edit();
        FTable->FieldByName("Name")->SetAsString(Name);
        FTable->Post();
    }
    std::string NameOf(int32_t Code) {
        auto check = OpenItems();
        if (!check->Locate("Code", db::Variant(Code)))
            return "<none>";
        return check->FieldByName("Name")->AsString();
    }
    // The record wrapper that a trigger left on the table's cursor. It is used after a change to
    // see whether the wrapper's edit has ended, so it makes sense once a trigger has run.
    TDUVUZORecord *RecordObject() { return ExistingRecordWrapper(*FTable->Handle()); }

    // Held by pointer so that TearDown can free it at a chosen moment, ahead of the base class.
    std::unique_ptr<TDUVUZOTable> FTable;
};

TEST_F(EngineEvents, WithNoTriggerAssignedNoWrapperIsMade) {
    Insert(3, "tres");
    Rename(3, "three");
    // Rename left the table on record 3, so that is the one deleted. With this, an insert, an
    // update and a delete have all run.
    FTable->Delete();
    // The engine session, the engine database and the cursor each have a slot for a wrapper. All
    // three must still be empty when no event needed one.
    EXPECT_EQ(FDatabase->Session()->Handle()->CallbackSessionObject(), nullptr);
    EXPECT_EQ(FDatabase->Handle()->CallbackDatabaseObject(), nullptr);
    EXPECT_EQ(FTable->Handle()->CallbackRecordObject(), nullptr);
}

TEST_F(EngineEvents, AnAfterInsertTriggerAloneSeesTheNewRowOnce) {
    std::vector<std::string> calls;
    // No before trigger is assigned, so the wrappers are first made for the after event, and the
    // record must be bound there to the row just stored.
    Engine().AfterInsertTrigger = [&](TDUVUZOEngine &Sender, TDUVUZOSession &Session, TDUVUZODatabase &Database,
                                      const std::string &TableName, TDUVUZORecord &Record) {
        EXPECT_EQ(&Sender, &Engine());
        EXPECT_EQ(Session.Handle(), FDatabase->Session()->Handle()) << "the wrapper of the engine session";
        EXPECT_EQ(Database.Handle(), FDatabase->Handle());
        EXPECT_FALSE(Record.IsRecordEditing()) << "after events browse";
        calls.push_back(TableName + " " + std::to_string(Record.FieldByName("Code")->AsInteger()) + " " +
                        Record.FieldByName("Name")->AsString());
    };
    Insert(3, "tres");
    // An update must not reach the insert trigger, so the list below has one entry and not two.
    Rename(1, "one");
    EXPECT_EQ(calls, std::vector<std::string>{"itens 3 tres"});
}

TEST_F(EngineEvents, ABeforeTriggerWritesIntoTheRowTheEngineStores) {
    Engine().BeforeInsertTrigger = [](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                      TDUVUZORecord &Record) {
        // The trigger writes through the wrapper, but what it writes lands in the row about to be
        // stored: "tres" is kept as "tres!".
        Record.FieldByName("Name")->SetAsString(Record.FieldByName("Name")->AsString() + "!");
    };
    Engine().BeforeUpdateTrigger = [](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                      TDUVUZORecord &Record) {
        // The old values stay readable beside the new ones.
        Record.FieldByName("Shelf")->SetAsInteger(Record.FieldByName("Shelf")->OldValue().AsInteger() + 1);
    };
    Insert(3, "tres");
    // Rename assigns the name alone, so a change in Shelf can come only from the trigger: the old
    // 20 plus 1 gives 21.
    Rename(2, "two");
    EXPECT_EQ(NameOf(3), "tres!");
    auto check = OpenItems();
    ASSERT_TRUE(check->Locate("Code", db::Variant(2)));
    EXPECT_EQ(check->FieldByName("Shelf")->AsInteger(), 21);
    EXPECT_EQ(RecordObject()->IsRecordEditing(), false) << "the after event ended the edit";
}

TEST_F(EngineEvents, AFailingBeforeTriggerFailsTheChangeAndOnlyPlainExceptionsAreWrapped) {
    struct Case {
        const char *Name;
        std::function<void()> Raise;
        uint16_t ExpectedCode;
        std::string ExpectedMessage;
    };
    // A plain exception becomes an engine error with the code DUVUZO_TRIGGERERROR and its text as
    // the message. One that is already an engine error passes through with its own code and
    // message.
    const std::vector<Case> cases = {
        {"plain", [] { throw std::runtime_error("x"); }, DUVUZO_TRIGGERERROR, "x"},
        {"engine", [] { RaiseEngineError(DUVUZO_KEYVIOL, {.Message = "own"}); }, DUVUZO_KEYVIOL, "own"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Engine().BeforeUpdateTrigger = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                           TDUVUZORecord &) { c.Raise(); };
        try {
            Rename(1, "never");
            ADD_FAILURE() << "the update went through";
        } catch (const EDUVUZOEngineError &E) {
            EXPECT_EQ(E.ErrorCode(), c.ExpectedCode);
            EXPECT_EQ(E.ErrorMessage(), c.ExpectedMessage);
            // The table name is checked for the wrapped error alone. The other was raised by the
            // trigger with just a message.
            if (c.ExpectedCode == DUVUZO_TRIGGERERROR) {
                EXPECT_EQ(E.ErrorTableName(), "itens");
            }
        }
        // The failed Post leaves the table editing. Cancel ends that, so the next case can start
        // from a browsing table.
        FTable->Cancel();
        EXPECT_EQ(NameOf(1), "um");
        EXPECT_FALSE(RecordObject()->IsRecordEditing());
    }
}

TEST_F(EngineEvents, AnInsertErrorHandlerThatCorrectsTheKeyAndRetriesSucceeds) {
    std::vector<int> actions;
    // The action arrives as daFail, which is what happens if the handler does nothing. The handler
    // moves the key from 1 to 101 in the record itself and asks for a retry, and the retry stores
    // the record as the handler left it.
    Engine().OnInsertError = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &TableName,
                                 TDUVUZORecord &Record, const std::exception &E, db::TDataAction &Action) {
        EXPECT_EQ(TableName, "itens");
        auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&E);
        // ASSERT_NE returns from the handler when it fails, which works because the handler
        // returns nothing. It guards the use of the pointer on the next line.
        ASSERT_NE(engineError, nullptr);
        EXPECT_EQ(engineError->ErrorCode(), DUVUZO_KEYVIOL);
        EXPECT_EQ(Action, db::daFail);
        Record.FieldByName("Code")->SetAsInteger(Record.FieldByName("Code")->AsInteger() + 100);
        Action = db::daRetry;
        actions.push_back(Record.FieldByName("Code")->AsInteger());
    };
    Insert(1, "again");
    // A single entry shows that the handler ran once: the first retry already succeeded.
    EXPECT_EQ(actions, std::vector<int>{101});
    EXPECT_EQ(NameOf(101), "again");
    // The row that held the key all along is untouched.
    EXPECT_EQ(NameOf(1), "um");
}

TEST_F(EngineEvents, ErrorActionsFailAbortOrRetry) {
    // Raises stands for the engine's own error reaching the caller, Aborts for an EAbort in its
    // place.
    struct Case {
        db::TDataAction Action;
        bool Raises, Aborts;
    };
    // The same duplicate key fails both times, and only the handler's answer differs. With daFail
    // the caller gets the engine error, with daAbort an EAbort. In neither case is the row stored.
    for (const Case c : {Case{db::daFail, true, false}, Case{db::daAbort, false, true}}) {
        SCOPED_TRACE(int(c.Action));
        Engine().OnInsertError = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                     TDUVUZORecord &, const std::exception &,
                                     db::TDataAction &Action) { Action = c.Action; };
        bool raised = false, aborted = false;
        try {
            Insert(2, "dup");
        } catch (const EDUVUZOEngineError &) {
            raised = true;
        } catch (const rtl::EAbort &) {
            aborted = true;
        }
        // The insert is still pending after either exception, and the next round needs a browsing
        // table.
        FTable->Cancel();
        EXPECT_EQ(raised, c.Raises);
        EXPECT_EQ(aborted, c.Aborts);
        EXPECT_EQ(NameOf(2), "dois");
    }
}

TEST_F(EngineEvents, EachKindOfFailedChangeReachesItsOwnErrorEvent) {
    std::vector<std::string> seen;
    // Builds one handler for each kind. The list is captured by reference and shared, while the
    // name is copied, as it belongs to the call that made the handler. The action is left alone,
    // so the change still fails and the cases below can expect an exception.
    auto handler = [&](const char *Kind) {
        return [&seen, Kind](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                             TDUVUZORecord &Record, const std::exception &, db::TDataAction &) {
            seen.push_back(std::string(Kind) + (Record.IsRecordEditing() ? " editing" : ""));
        };
    };
    Engine().OnInsertError = handler("insert");
    Engine().OnUpdateError = handler("update");
    Engine().OnDeleteError = handler("delete");
    // The cases run in this order for a reason: the first two need row 2 in place for their
    // duplicate keys, and the third removes it.
    const struct {
        const char *Name;
        std::function<void()> Change;
        std::string Expected;
    } cases[] = {
        {"insert", [&] { Insert(2, "dup"); }, "insert editing"},
        {"update",
         [&] {
             ASSERT_TRUE(FTable->Locate("Code", db::Variant(1)));
             FTable->Edit();
             // Moving row 1 onto key 2, which exists, makes the update break the key.
             FTable->FieldByName("Code")->SetAsInteger(2);
             FTable->Post();
         },
         "update editing"},
        {"delete",
         [&] {
             ASSERT_TRUE(FTable->Locate("Code", db::Variant(2)));
             // The table already stands on row 2 when another component deletes it, so its own
             // Delete finds the record gone.
             auto other = OpenItems();
             ASSERT_TRUE(other->Locate("Code", db::Variant(2)));
             other->Delete();
             FTable->Delete();
         },
         "delete editing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        seen.clear();
        EXPECT_THROW(c.Change(), EDUVUZOEngineError);
        // Ends the insert or edit that the failed change left open before the next case begins.
        FTable->Cancel();
        EXPECT_EQ(seen, std::vector<std::string>{c.Expected});
    }
}

// A before trigger left its record editing when the change then failed
// without an error event; the next change's trigger then skipped binding
// and read the failed change's values.
TEST_F(EngineEvents, AChangeThatFailsWithoutAnErrorEventEndsTheTriggerRecordsEdit) {
    std::vector<std::string> seen;
    Engine().BeforeInsertTrigger = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                       TDUVUZORecord &Record) {
        seen.push_back(Record.FieldByName("Name")->AsString());
    };
    Engine().BeforeDeleteTrigger = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                       TDUVUZORecord &Record) {
        seen.push_back("delete " + Record.FieldByName("Name")->AsString());
    };
    // The trigger runs and reads "duplicate", then the insert fails on key 1. No error event is
    // assigned, so there is no handler on whose way out the record's edit could end.
    EXPECT_THROW(Insert(1, "duplicate"), EDUVUZOEngineError);
    FTable->Cancel();
    ASSERT_NE(RecordObject(), nullptr);
    EXPECT_FALSE(RecordObject()->IsRecordEditing());
    ASSERT_TRUE(FTable->Locate("Code", db::Variant(2)));
    // If the wrapper were still editing, this delete's trigger would read "duplicate" again in
    // place of "dois".
    FTable->Delete();
    Insert(7, "sete");
    // Each trigger read the values of its own change, in the order of the changes.
    EXPECT_EQ(seen, (std::vector<std::string>{"duplicate", "delete dois", "sete"}));
    EXPECT_EQ(NameOf(7), "sete");
    EXPECT_EQ(NameOf(2), "<none>");
}

TEST_F(EngineEvents, ABeforeDeleteTriggerReadsTheRecordsBlobs) {
    FTable->Append();
    FTable->FieldByName("Code")->SetAsInteger(5);
    // A BLOB is kept apart from the row, in a file of its own. The trigger must be able to fetch
    // it through the record before the delete takes it away.
    FTable->FieldByName("Notes")->SetAsString(std::string(300, 'n'));
    FTable->Post();
    std::string notes;
    Engine().BeforeDeleteTrigger = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                       TDUVUZORecord &Record) { notes = Record.FieldByName("Notes")->AsString(); };
    ASSERT_TRUE(FTable->Locate("Code", db::Variant(5)));
    FTable->Delete();
    EXPECT_EQ(notes, std::string(300, 'n'));
}

TEST_F(EngineEvents, SessionsOnTwoThreadsEachSeeTheirOwnWrappers) {
    // What one thread's trigger saw. Session and Record are kept from the first call, and Mixed
    // turns true and stays so once a later call differs from them.
    struct Seen {
        TDUVUZOSession *Session = nullptr;
        TDataSession *Handle = nullptr;
        TDUVUZORecord *Record = nullptr;
        int Calls = 0;
        bool Mixed = false;
    };
    // There is one trigger for the whole engine, but it runs on the thread that makes the insert.
    // A pointer for each thread leads it to that thread's own Seen without a lock. The lambda can
    // use it without a capture, since it is not an automatic variable.
    thread_local Seen *mine = nullptr;
    Engine().BeforeInsertTrigger = [](TDUVUZOEngine &, TDUVUZOSession &Session, TDUVUZODatabase &Database,
                                      const std::string &, TDUVUZORecord &Record) {
        if (mine->Calls++ == 0) {
            mine->Session = &Session;
            mine->Record = &Record;
        }
        // Four things must hold at every call: the same session wrapper and the same record
        // wrapper as the first time, the thread's own engine session behind the first, and a
        // database that belongs to it.
        mine->Mixed = mine->Mixed || mine->Session != &Session || mine->Record != &Record ||
                      Session.Handle() != mine->Handle || Database.Session() != &Session;
    };
    FTable->Close();
    Seen seen[2];
    // The threads count their failures, because an exception that left a thread's function would
    // end the whole program.
    std::atomic<int> failures{0};
    auto work = [&](int Index) {
        try {
            mine = &seen[Index];
            TDUVUZOSession session;
            session.SetSessionName("thread" + std::to_string(Index));
            TDUVUZODatabase database(&session);
            database.SetDatabaseName("db" + std::to_string(Index));
            database.SetDirectory(FFolder.Path());
            database.Open();
            // Stored before the first insert, because the trigger compares against it.
            seen[Index].Handle = session.Handle();
            TDUVUZOTable table;
            // The table finds its session and database by name. Both names differ between the
            // threads, so neither can pick up the other's.
            table.SetSessionName(session.SessionName());
            table.SetDatabaseName(database.DatabaseName());
            table.SetTableName("itens");
            table.Open();
            for (int i = 0; i < 20; ++i) {
                table.Append();
                // Thread 0 writes keys 1000 to 1019 and thread 1 keys 2000 to 2019, so the inserts
                // cannot collide on the key.
                table.FieldByName("Code")->SetAsInteger(1000 * (Index + 1) + i);
                table.Post();
            }
            table.Close();
        } catch (...) {
            ++failures;
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (const Seen &s : seen) {
        // Each thread's 20 inserts reached its own Seen, none of them the other's.
        EXPECT_EQ(s.Calls, 20);
        EXPECT_FALSE(s.Mixed);
    }
    EXPECT_NE(seen[0].Session, seen[1].Session);
}

// A BLOB of a compressed field, written and read back through a cursor.
class EngineHooks : public DataSetTest {
protected:
    void CreateNotes() {
        TFieldDefinition code;
        code.FieldNum = 1;
        code.FieldName = "Code";
        code.DataType = dtInteger;
        // Starts as a copy of the first field so that both share the settings not named here; what
        // differs is then replaced.
        TFieldDefinition text = code;
        text.FieldNum = 2;
        text.FieldName = "Text";
        text.DataType = dtBlob;
        text.SubType = sdtMemo;
        // This number comes back as the Level that the compress hook receives below.
        text.Compression = 6;
        TIndexDefinitions indexes{};
        // The first index is the key, on field number 1, which is Code.
        indexes[0].KeyFields[0] = 1;
        TDataCursor cursor(*FDatabase->Handle());
        cursor.SetTableName("notas");
        cursor.SetExclusive(true);
        std::vector<TFieldDefinition> fields = {code, text};
        cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    }
    // Stores one row, then reads its text back after the table and the database have been closed
    // and opened again. Without that, the text might come from memory and the decompression would
    // go untested.
    std::string WriteAndRead(int32_t Code, const std::string &Text) {
        TDUVUZOTable table;
        table.SetDatabaseName("dados");
        table.SetTableName("notas");
        table.Open();
        table.Append();
        table.FieldByName("Code")->SetAsInteger(Code);
        table.FieldByName("Text")->SetAsString(Text);
        table.Post();
        table.Close();
        FDatabase->Close();
        FDatabase->Open();
        table.Open();
        EXPECT_TRUE(table.Locate("Code", db::Variant(Code)));
        return table.FieldByName("Text")->AsString();
    }
};

TEST_F(EngineHooks, ClearingOnCompressBringsTheEngineCompressionBack) {
    CreateNotes();
    TDUVUZOEngine &engine = *GetGlobalEngine();
    int compressed = 0, decompressed = 0;
    // Stored reversed behind a marker byte.
    engine.SetOnCompress(
        [&](TDUVUZOEngine &, const void *In, int32_t InBytes, uint8_t Level, void *&Out, int32_t &OutBytes) {
            EXPECT_EQ(Level, 6);
            ++compressed;
            // One byte more than the input, for the marker. The hook does not free the block: it
            // hands it on with its length through Out and OutBytes.
            auto *bytes = static_cast<uint8_t *>(std::malloc(size_t(InBytes) + 1));
            bytes[0] = 0xA5;
            // For "abc" the result is the marker followed by "cba".
            for (int32_t i = 0; i < InBytes; ++i)
                bytes[1 + i] = static_cast<const uint8_t *>(In)[InBytes - 1 - i];
            Out = bytes;
            OutBytes = InBytes + 1;
        });
    engine.SetOnDecompress([&](TDUVUZOEngine &, const void *In, int32_t InBytes, void *&Out, int32_t &OutBytes) {
        ++decompressed;
        auto *in = static_cast<const uint8_t *>(In);
        // The marker shows that these bytes were written by the compress hook above.
        ASSERT_EQ(in[0], 0xA5);
        auto *bytes = static_cast<uint8_t *>(std::malloc(size_t(InBytes)));
        // Undoes the reversal and drops the marker. With 4 bytes in, the loop copies positions 3,
        // 2 and 1, and the result is 3 bytes long.
        for (int32_t i = 1; i < InBytes; ++i)
            bytes[i - 1] = in[InBytes - i];
        Out = bytes;
        OutBytes = InBytes - 1;
    });
    const std::string first = "primeiro texto, guardado ao contrário " + std::string(200, 'a');
    EXPECT_EQ(WriteAndRead(1, first), first);
    EXPECT_GT(compressed, 0);
    EXPECT_GT(decompressed, 0);

    // Assigning null takes away the callback on the engine object as well, and that absence is
    // what brings the engine's own compression back.
    engine.SetOnCompress(nullptr);
    engine.SetOnDecompress(nullptr);
    EXPECT_FALSE(engine.Handle()->CompressCallback());
    // Taken before the second write. If the count has not moved afterwards, the old hook was not
    // called.
    const int before = compressed;
    const std::string second = "segundo texto, comprimido pelo motor " + std::string(2000, 'b');
    // Row 1 is still stored in the hook's format, which the engine alone could not undo, so this
    // part reads the text of row 2.
    EXPECT_EQ(WriteAndRead(2, second), second);
    EXPECT_EQ(compressed, before);
    // The engine's own compression shrinks the repeated text.
    uint64_t blobBytes = 0;
    for (const auto &[name, bytes] : FolderFiles(FFolder.Path()))
        if (name == "notas.blb")
            blobBytes = bytes.size();
    // The file holds both texts. The first takes about 240 bytes as the hook stored it, and the
    // second is more than 2000 bytes long, so the file can be this small only if the second was
    // compressed.
    EXPECT_LT(blobBytes, 2000u);
}

TEST_F(EngineHooks, ACustomCipherEncryptsATableAndReadsItBack) {
    TDUVUZOEngine &engine = *GetGlobalEngine();
    int blocks = 0, resets = 0;
    // An 8-byte key stream folded from the key, XORed over each block.
    engine.SetOnCryptoInit([](TDUVUZOEngine &, const void *Key, int32_t KeyLen, void *&Out, int32_t &OutBytes) {
        // The state that the block hooks will receive as Data. Its 8 bytes start out alike, and
        // the key is folded over them in turn, so the tenth byte of a key, at index 9, goes into
        // state[1].
        auto *state = static_cast<uint8_t *>(std::malloc(8));
        std::memset(state, 0x5C, 8);
        for (int32_t i = 0; i < KeyLen; ++i)
            state[i % 8] ^= static_cast<const uint8_t *>(Key)[i];
        Out = state;
        OutBytes = 8;
    });
    // XOR undoes itself, so one function serves to encrypt and to decrypt. It changes the 8 bytes
    // of the block in place and leaves the state alone.
    auto xorBlock = [&](TDUVUZOEngine &, void *Data, void *Block) {
        ++blocks;
        for (int i = 0; i < 8; ++i)
            static_cast<uint8_t *>(Block)[i] ^= static_cast<uint8_t *>(Data)[i];
    };
    engine.SetOnEncryptBlock(xorBlock);
    engine.SetOnDecryptBlock(xorBlock);
    // The block function does not alter the state, so there is nothing to set back, and the call
    // is just counted.
    engine.SetOnCryptoReset([&](TDUVUZOEngine &, void *) { ++resets; });

    // The hooks are assigned before the table is made, so that what is written now and what is
    // read after the reopening pass through the same cipher.
    CreateStockTable(*FDatabase->Handle(), "cofre", "segredo");
    FDatabase->Session()->AddPassword("segredo");
    AppendStock(*FDatabase->Handle(), "cofre", 1, "ALFAOMEGA");
    FDatabase->Close();
    // The database is closed first, so that the files hold what was written. All the files in the
    // folder are searched for the plain name, not just the data file.
    for (const auto &[name, bytes] : FolderFiles(FFolder.Path()))
        EXPECT_EQ(bytes.find("ALFAOMEGA"), std::string::npos) << name;
    EXPECT_GT(blocks, 0);
    EXPECT_GT(resets, 0);

    // Reading the name back after the reopening shows that the decrypt hook undoes what the
    // encrypt hook did.
    FDatabase->Open();
    TDUVUZOTable table;
    table.SetDatabaseName("dados");
    table.SetTableName("cofre");
    table.Open();
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "ALFAOMEGA");
    table.Close();
}

TEST_F(EngineEvents, TextIndexFiltersServeWhileAssignedAndTheEngineDecidesAfterwards) {
    TDataEngine &handle = *Engine().Handle();
    // The text is passed by reference and changed in place: "arroz" becomes "itens.Name:arroz".
    Engine().SetOnTextIndexFilter([](TDUVUZOEngine &, const std::string &Table, const std::string &Field,
                                     std::string &Text) { Text = Table + "." + Field + ":" + Text; });
    Engine().SetOnTextIndexTokenFilter([](TDUVUZOEngine &, const std::string &, const std::string &,
                                          const std::string &Token, bool &Include) { Include = Token != "de"; });
    std::string filtered;
    EXPECT_EQ(handle.TextIndexFilter("itens", "Name", "arroz", filtered), "itens.Name:arroz");
    EXPECT_FALSE(handle.TextIndexTokenFilter("itens", "Name", "de"));
    EXPECT_TRUE(handle.TextIndexTokenFilter("itens", "Name", "arroz"));

    // Null clears the callbacks on the engine object too. After that the text comes back unchanged
    // and the word "de", which the filter left out, is accepted.
    Engine().SetOnTextIndexFilter(nullptr);
    Engine().SetOnTextIndexTokenFilter(nullptr);
    EXPECT_FALSE(handle.TextIndexFilterCallback());
    EXPECT_FALSE(handle.TextIndexTokenFilterCallback());
    EXPECT_EQ(handle.TextIndexFilter("itens", "Name", "arroz", filtered), "arroz");
    EXPECT_TRUE(handle.TextIndexTokenFilter("itens", "Name", "de"));
}

// The session wrapper registers itself for the engine session's password
// requests; a session the program runs used to lose its OnPassword to it
// once a trigger had run.
TEST_F(EngineEvents, AProgramsSessionKeepsAnsweringPasswordsAfterATrigger) {
    CreateStockTable(*FDatabase->Handle(), "cofre", "segredo");
    int asked = 0;
    // The answer has two parts: the password is added to the session that asks, and Continue says
    // that the table should be tried again.
    FDatabase->Session()->OnPassword = [&](TDUVUZOSession &Session, bool &Continue) {
        ++asked;
        Session.AddPassword("segredo");
        Continue = true;
    };
    // An empty trigger is enough, since being assigned is what makes the engine build the
    // wrappers.
    Engine().AfterInsertTrigger = [](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &, const std::string &,
                                     TDUVUZORecord &) {};
    Insert(3, "tres");
    // Without a wrapper on the engine session the rest of the test would prove nothing, so it
    // stops here if there is none.
    ASSERT_NE(FDatabase->Session()->Handle()->CallbackSessionObject(), nullptr);
    // With no password left in the session, opening the protected table has to ask for one.
    FDatabase->Session()->RemoveAllPasswords();
    TDUVUZOTable vault;
    vault.SetDatabaseName("dados");
    vault.SetTableName("cofre");
    vault.Open();
    // One request shows that the program's own handler was reached and that its answer was
    // accepted the first time.
    EXPECT_EQ(asked, 1);
}

TEST_F(EngineEvents, AServerProcedureAnswersThroughTheSessionWrappersRemoteParams) {
    TDataEngine &handle = *Engine().Handle();
    // Server mode is on just for the call of the procedure and is put back after it.
    handle.SetIsServer(true);
    std::string called;
    // The handler reads what was sent and writes its answer through the same session wrapper. A
    // parameter it creates there travels back to the caller in the results.
    Engine().OnServerProcedure = [&](TDUVUZOEngine &, TDUVUZOSession &Session, const std::string &Name) {
        called = Name + " " + Session.RemoteParamByName("CLIENTE")->AsString();
        Session.RemoteParams().CreateParam(db::ftInteger, "RESULT")->SetAsInteger(42);
    };
    // Parameters cross in packed form: this list is packed into params, the wrapper offers them by
    // name to the handler, and the results are loaded into a second list to be read by name again.
    TDUVUZOParams sent;
    sent.CreateParam(db::ftString, "CLIENTE")->SetAsString("ana");
    TProcedureParams params, results;
    sent.PackParams(params);
    TDataSession &session = *FDatabase->Session()->Handle();
    handle.ServerProcedure(&session, "Saldo", params, results);
    handle.SetIsServer(false);
    EXPECT_EQ(called, "Saldo ana");
    TDUVUZOParams received;
    received.LoadParams(results);
    ASSERT_NE(received.FindParam("RESULT"), nullptr);
    EXPECT_EQ(received.FindParam("RESULT")->AsInteger(), 42);
}

// A server's own sessions belong to the engine object, which outlives the
// session components: the engine component frees the wrappers first, and
// the engine sessions' slots must not free them again.
TEST_F(EngineEvents, WrappersOfTheEnginesOwnSessionsGoOnceAtTheEnd) {
    TDataEngine &handle = *Engine().Handle();
    handle.SetIsServer(true);
    std::vector<TDUVUZOSession *> wrappers;
    // The wrappers are kept to compare their addresses, which shows whether the second call made a
    // new one.
    Engine().OnServerProcedure = [&](TDUVUZOEngine &, TDUVUZOSession &Session, const std::string &) {
        wrappers.push_back(&Session);
    };
    // Started directly on the engine object, so no session component of the program stands behind
    // it.
    TDataSession *serverSession = StartDataSession(handle);
    TProcedureParams params, results;
    handle.ServerProcedure(serverSession, "Ping", params, results);
    handle.ServerProcedure(serverSession, "Ping", params, results);
    ASSERT_EQ(wrappers.size(), 2u);
    EXPECT_EQ(wrappers[0], wrappers[1]) << "one wrapper per engine session";
    EXPECT_EQ(wrappers[0]->Handle(), serverSession);
    // The fixture's end frees the components, then the engine and its sessions.
}

TEST_F(EngineEvents, ServerEventsReachTheirHandlers) {
    // The test calls the callbacks itself, in the place of a running server, so no connection is
    // made.
    TServerCallbacks &callbacks = Engine().Handle()->ServerCallbacks();
    std::vector<std::string> seen;
    Engine().OnServerStart = [&](TDUVUZOEngine &) { seen.push_back("start"); };
    Engine().OnServerConnect = [&](TDUVUZOEngine &, bool Encrypted, const std::string &Address,
                                   TServerUserData &UserData) {
        seen.push_back("connect " + Address + (Encrypted ? " encrypted" : ""));
        // What the handler puts here is returned by ServerConnect and passed to the later events
        // of the same connection. The address of the list serves as a value that is easy to
        // recognise.
        UserData = &seen;
    };
    Engine().OnServerLogEvent = [&](TDUVUZOEngine &, const TLogRecord &Record) {
        seen.push_back("log " + Record.Text + " " + std::to_string(Record.EventType));
    };
    // Fills in the record that was asked for. It adds nothing to the list and is checked through
    // the decoded image.
    Engine().OnServerLogRecord = [&](TDUVUZOEngine &, int32_t Number, TLogRecord &Record) {
        Record.Text = "record " + std::to_string(Number);
        Record.ClientUser = "Admin";
    };
    Engine().OnServerLogin = [&](TDUVUZOEngine &, const std::string &User, TServerUserData Data) {
        seen.push_back("login " + User + (Data == &seen ? " known" : ""));
    };
    // The data comes by reference here, so a logout handler can clear what was attached at the
    // connect.
    Engine().OnServerLogout = [&](TDUVUZOEngine &, TServerUserData &Data) {
        seen.push_back("logout");
        Data = nullptr;
    };
    Engine().OnServerReconnect = [&](TDUVUZOEngine &, bool, const std::string &Address, TServerUserData) {
        seen.push_back("reconnect " + Address);
    };
    Engine().OnServerDisconnect = [&](TDUVUZOEngine &, TServerUserData, const std::string &Address) {
        seen.push_back("disconnect " + Address);
    };
    Engine().OnServerLogCount = [](TDUVUZOEngine &, int32_t &Count) { Count = 12; };
    Engine().OnServerScheduledEvent = [&](TDUVUZOEngine &, const std::string &Name, bool &Completed) {
        seen.push_back("event " + Name);
        Completed = true;
    };
    callbacks.ServerStart();
    callbacks.ServerStop(); // no handler: nothing
    EXPECT_EQ(callbacks.ServerConnect(true, "127.0.0.1"), &seen);
    TLogRecord logged;
    logged.Text = "Server started";
    logged.EventType = leServerStart;
    // Log records pass through the callbacks as a block of LogRecordSize bytes, so the test
    // encodes one to log it. The same block then receives record 4, which is decoded to be
    // checked.
    uint8_t image[LogRecordSize] = {};
    EncodeLogRecord(logged, image);
    callbacks.LogServerEvent(image);
    callbacks.GetServerLogRecord(4, image);
    TLogRecord read;
    DecodeLogRecord(image, read);
    EXPECT_EQ(read.Text, "record 4");
    EXPECT_EQ(read.ClientUser, "Admin");
    // Starts as false, so that the true found afterwards must come from the handler.
    bool completed = false;
    callbacks.ServerScheduledEvent("backup", completed);
    EXPECT_TRUE(completed);
    callbacks.ServerLogin("Admin", &seen);
    callbacks.ServerReconnect(false, "127.0.0.2", &seen);
    callbacks.ServerLogout(&seen);
    callbacks.ServerDisconnect(&seen, "127.0.0.2");
    EXPECT_EQ(callbacks.GetServerLogCount(), 12);
    // The order is that of the calls above, not of the assignments. The 1 after "Server started"
    // is the number of leServerStart.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"start", "connect 127.0.0.1 encrypted", "log Server started 1", "event backup",
                                        "login Admin known", "reconnect 127.0.0.2", "logout", "disconnect 127.0.0.2"}));
}

} // namespace
} // namespace engine::testing
