// Tables for the tests of the index trees: a table of a code, a name and a
// score with indexes laid out as a test asks, records built from values, a
// tree over one of its indexes, and page stores that put faults between the
// tree and the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "engine/cursors/index_page_store.h"
#include "engine/cursors/index_tree.h"
#include "engine/cursors/index_verifier.h"
#include "engine/cursors/key_layout.h"

namespace engine::testing {

// Field numbers of the tree tables.
inline constexpr uint16_t CodeField = 1;
inline constexpr uint16_t NameField = 2;
inline constexpr uint16_t ScoreField = 3;

struct IndexShape {
    std::vector<uint16_t> Fields;
    std::vector<bool> Descending{};
    bool Unique = true;
    bool CaseInsensitive = false;
    uint8_t Compression = icNone;
    bool NoStatistics = false;
};

struct TreeShape {
    int32_t PageSize = 1024;
    uint16_t NameLength = 20;
    int32_t LocaleID = 0;
    // Index 0 (the primary one), then the secondaries; the automatic primary
    // index when it is empty.
    std::vector<IndexShape> Indexes{};
};

// The values of one record; a name of nullopt is NULL.
struct RowValues {
    int32_t Code = 0;
    std::optional<std::string> Name{};
    double Score = 0;
};

// The key size of an index over the fields: presence byte and key bytes of
// each, the record ID of a non-unique index.
TIndexDefinition IndexDefinitionOf(const std::vector<TFieldDefinition> &Fields, const IndexShape &Shape,
                                   const std::string &Name);
std::vector<TFieldDefinition> TreeFields(uint16_t NameLength);

// Answers the cache as a cursor does, seeing no other process.
class QuietCursor : public TCacheCursor {
public:
    bool ReadLockTableNoRefresh() override { return false; }
    int32_t GetReadAheadCount(int32_t, uint8_t) override { return 1; }
    int32_t GetBlobReadAheadCount(int32_t) override { return 1; }
    void DoLog(const std::string &) override {}
};

// Passes every call to another store; tests override what they disturb.
class PassingStore : public TIndexPageStore {
public:
    explicit PassingStore(TIndexPageStore &Inner) : FInner(Inner) {}
    int32_t IndexPos() const override { return FInner.IndexPos(); }
    bool GetPage(int32_t PageNum, TPage *&Page) override { return FInner.GetPage(PageNum, Page); }
    void PutPage(TPage *Page) override { FInner.PutPage(Page); }
    void PutUnchangedPage(TPage *Page) override { FInner.PutUnchangedPage(Page); }
    bool AllocatePage(TPage *&Page) override { return FInner.AllocatePage(Page); }
    void ReleasePage(TPage &Page) override { FInner.ReleasePage(Page); }
    int32_t GetRootPageNumber() override { return FInner.GetRootPageNumber(); }
    void SetRootPageNumber(int32_t Value) override { FInner.SetRootPageNumber(Value); }
    int32_t PagesInUse() override { return FInner.PagesInUse(); }
    int32_t RecordsInUse() override { return FInner.RecordsInUse(); }
    int32_t PageBufferSize() override { return FInner.PageBufferSize(); }
    std::unique_ptr<TPage> CreateScratchPage() override { return FInner.CreateScratchPage(); }
    TEngineErrorContext ErrorContext() override { return FInner.ErrorContext(); }
    void StartUndo() override { FInner.StartUndo(); }
    void CommitUndo() override { FInner.CommitUndo(); }
    void RollbackUndo() override { FInner.RollbackUndo(); }

protected:
    TIndexPageStore &FInner;
};

class TreeTest : public SessionTest {
protected:
    // Index caches of half a megabyte: small trees stay in them, larger ones
    // are read back from their files.
    void Configure(TDataEngine &Engine) override;
    void TearDown() override;

    // A new table of the shape, open; Records blank records are appended
    // so that leaves may point at them.
    TDataTable &MakeTreeTable(const std::string &Name, const TreeShape &Shape, int32_t Records = 64);
    // The table open again (after it was closed, or in another process).
    TDataTable &ReopenTreeTable(const std::string &Name);
    void CloseTreeTable();
    // Flushes every change of the table to its files.
    void Flush();

    // A record buffer of the table holding the values and RecordID.
    std::vector<uint8_t> RecordOf(const RowValues &Values, int32_t RecordID) const;
    // The key of the values in the tree's index.
    std::vector<uint8_t> KeyOf(const RowValues &Values, int32_t RecordID) const;

    // The tree over index IndexPos of the table (built anew).
    TIndexTree &Tree(int32_t IndexPos = 0);
    TTablePageStore &Store() { return *FStore; }
    const TKeyLayout &Layout() const { return FLayout; }
    TDataTable &Table() { return *FTable; }

    // The verifier's report on the tree's index; restarts are not expected.
    TIndexVerifyReport Verify();
    // Every entry along the leaves: key and record number.
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> LeafWalk();
    // Every page of the index file not in use by anything the cache holds.
    bool NoPageHeld();
    // Tries Change(0), Change(1), ... each in an undo scope of the table:
    // the first after which Wanted accepts the tree's statistics is put back
    // and its number returned, those before it are kept; -1 when none is.
    int FirstChangeThat(int Count, const std::function<void(int)> &Change,
                        const std::function<bool(const TTreeStatistics &Before, const TTreeStatistics &After)> &Wanted);

    QuietCursor FCursor;
    std::unique_ptr<TDataTable> FTable;
    std::unique_ptr<TTablePageStore> FStore;
    TKeyLayout FLayout;
    std::unique_ptr<TIndexTree> FTree;
};

// The bytes of an int as a key: sign bit inverted, big-endian.
std::vector<uint8_t> IntegerKey(int32_t Value);
// Prefix and five digits: names that sort as their numbers.
std::string NumberedName(char Prefix, int Number);

} // namespace engine::testing
