// The table's undo scope: a change that raises half-way leaves every cached
// block, header and counter of the data, index and BLOB files as before,
// and the files written afterwards as they would have been; nothing of a
// change reaches a file before the flush, however small the caches.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/sessions/table_undo_scope.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// One cached block as its file kind holds it.
struct BlockImage {
    int32_t Number = 0;
    bool Dirty = false;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Header;
};

std::vector<uint8_t> HeaderBytes(const TBuffer &Buffer) {
    std::vector<uint8_t> bytes;
    if (const auto *page = dynamic_cast<const TPage *>(&Buffer)) {
        bytes.resize(PageHeaderSize);
        EncodePageHeader(page->Header(), bytes.data());
    } else if (const auto *block = dynamic_cast<const TBlock *>(&Buffer)) {
        bytes.resize(BlockHeaderSize);
        EncodeBlockHeader(block->Header(), bytes.data());
    }
    return bytes;
}

// Everything the table holds in memory of its three files: each cache and
// each header (the update stamps, which never go back, left out).
struct TableImage {
    std::vector<std::vector<BlockImage>> Caches;
    std::vector<uint8_t> DataHeader, IndexHeader, BlobHeader;
};

// What differs between the images after a rollback and before the scope,
// empty when nothing does: the headers; every block still cached as it was
// (a clean one may have left, its file holds it), none that the scope
// appended, every block that had changes still there.
std::string Differences(const TableImage &After, const TableImage &Before) {
    if (After.DataHeader != Before.DataHeader)
        return "data header";
    if (After.IndexHeader != Before.IndexHeader)
        return "index header";
    if (After.BlobHeader != Before.BlobHeader)
        return "BLOB header";
    const char *files[] = {"data", "index", "BLOB"};
    for (size_t f = 0; f < 3; ++f) {
        for (const BlockImage &block : After.Caches[f]) {
            auto was = std::find_if(Before.Caches[f].begin(), Before.Caches[f].end(),
                                    [&](const BlockImage &B) { return B.Number == block.Number; });
            if (was != Before.Caches[f].end() && (was->Bytes != block.Bytes || was->Header != block.Header))
                return std::string(files[f]) + " block " + std::to_string(block.Number) + " changed";
        }
        for (const BlockImage &block : Before.Caches[f]) {
            auto now = std::find_if(After.Caches[f].begin(), After.Caches[f].end(),
                                    [&](const BlockImage &B) { return B.Number == block.Number; });
            if (block.Dirty && now == After.Caches[f].end())
                return std::string(files[f]) + " block " + std::to_string(block.Number) + " lost its changes";
            if (block.Dirty && !now->Dirty)
                return std::string(files[f]) + " block " + std::to_string(block.Number) + " is no longer dirty";
        }
    }
    return "";
}

// A header's bytes without its update stamp and dirty flag.
template <typename THeader>
std::vector<uint8_t> Stampless(THeader Header, size_t Size, void (*Encode)(const THeader &, uint8_t *)) {
    Header.UpdateStamp = 0;
    Header.IsDirty = false;
    std::vector<uint8_t> bytes(Size);
    Encode(Header, bytes.data());
    return bytes;
}

TableImage ImageOf(TDataTable &Table) {
    TableImage image;
    for (TBufferedFile *file :
         {static_cast<TBufferedFile *>(&Table.DataFile()), static_cast<TBufferedFile *>(&Table.IndexFile()),
          static_cast<TBufferedFile *>(&Table.BlobFile())}) {
        std::vector<BlockImage> blocks;
        for (TBuffer *b = file->FirstBuffer(); b != nullptr; b = b->NextBuffer())
            blocks.push_back({b->Number(), b->IsDirty(),
                              std::vector<uint8_t>(b->Buffer(), b->Buffer() + std::max(b->Size(), 0)),
                              HeaderBytes(*b)});
        image.Caches.push_back(std::move(blocks));
    }
    TDataHeader data;
    Table.GetDataHeader(data);
    data.LastUpdated = 0;
    image.DataHeader = Stampless(data, DataHeaderSize, EncodeDataHeader);
    TIndexHeader index;
    Table.GetIndexHeader(index);
    image.IndexHeader = Stampless(index, IndexHeaderSize, EncodeIndexHeader);
    TBlobHeader blob;
    Table.GetBlobHeader(blob);
    image.BlobHeader = Stampless(blob, BlobHeaderSize, EncodeBlobHeader);
    return image;
}

class TableUndo : public SessionTest {
protected:
    // Caches of a few blocks each, so that a change fills them.
    void Configure(TDataEngine &Engine) override {
        SessionTest::Configure(Engine);
        Engine.SetMaxDataBufferCount(4);
        Engine.SetMaxIndexBufferCount(4);
        Engine.SetMaxBlobBufferCount(4);
    }

    // A change of every kind: records changed and appended, index pages
    // taken and freed and a root set, BLOB blocks written and appended, the
    // header counters moved.
    void ChangeEverything(TDataTable &Table) {
        SetCode(Table, 1, 101);
        for (int32_t code = 50; code < 60; ++code)
            Append(Table, code, "appended");
        AddKeyAndBlob(Table, 77, 2, "first block");
        TPage *page = nullptr;
        ASSERT_TRUE(Table.IndexFile().AllocatePage(nullptr, 0, page));
        page->SetPageType(ptLeaf);
        Table.IndexFile().ReleasePage(*page);
        Table.PutPage(page);
        AddKeyAndBlob(Table, 78, 3, "second block");
        Table.SetLastAutoIncID(900);
        Table.SetLastBlobSignature(Table.GetLastBlobSignature() + 5);
    }

    std::vector<std::vector<uint8_t>> FileContents(TDataTable &Table) {
        return {FileBytes(Table.DataFile().FileName()), FileBytes(Table.IndexFile().FileName()),
                FileBytes(Table.BlobFile().FileName())};
    }

    // The files as they must read when only the stamps (and the data
    // header's time of writing) may differ.
    static void ClearStamps(std::vector<std::vector<uint8_t>> &Files) {
        for (auto &file : Files)
            std::fill(file.begin(), file.begin() + 4, 0);
        std::fill(Files[0].begin() + 63, Files[0].begin() + 71, 0);
    }
};

TEST_F(TableUndo, AChangeThatRaisesHalfWayLeavesCachesHeadersAndFilesAsTheyWere) {
    MakeTable("undo", true);
    std::unique_ptr<TDataTable> table = Open(Database(), "undo");
    for (int32_t code : {10, 20, 30, 40})
        Append(*table, code, "item");
    AddKeyAndBlob(*table, 10, 1, "an old memo");
    table->FlushBuffers(false, false, false, false, false);
    std::vector<std::vector<uint8_t>> files = FileContents(*table);
    // A change not yet written when the scope opens stays, and is written.
    SetCode(*table, 2, 222);
    const TableImage before = ImageOf(*table);

    EXPECT_THROW(
        {
            TTableUndoScope scope(*table);
            ChangeEverything(*table);
            ASSERT_TRUE(table->UndoOpen());
            throw std::runtime_error("half-way");
        },
        std::runtime_error);
    EXPECT_FALSE(table->UndoOpen());
    EXPECT_EQ(Differences(ImageOf(*table), before), "");
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(table->DataFile().IOBlocksUsed(), 4);
    EXPECT_EQ(CodeOf(*table, 1), 10);
    EXPECT_EQ(CodeOf(*table, 2), 222);

    table->FlushBuffers(false, false, false, false, false);
    std::vector<std::vector<uint8_t>> after = FileContents(*table);
    const TFieldDefinition *code = table->GetFieldDefinitionByName("Code");
    const int32_t changed = 222;
    std::memcpy(files[0].data() + 512 + 768 * table->FieldCount() + table->RecordSize() + code->Offset + 1, &changed,
                4);
    ClearStamps(files);
    ClearStamps(after);
    EXPECT_EQ(after, files);
}

TEST_F(TableUndo, OnlyTheOutermostScopeActsAndACommitKeepsTheChange) {
    MakeTable("nested", true);
    std::unique_ptr<TDataTable> table = Open(Database(), "nested");
    Append(*table, 10, "item");
    table->FlushBuffers(false, false, false, false, false);
    const TableImage before = ImageOf(*table);
    {
        TTableUndoScope outer(*table);
        {
            TTableUndoScope inner(*table);
            ChangeEverything(*table);
            inner.Commit();
        }
        {
            // An inner rollback leaves the decision to the scope around it.
            TTableUndoScope inner(*table);
            Append(*table, 99, "inner");
        }
        EXPECT_EQ(table->RecordCount(), 12);
        EXPECT_TRUE(table->UndoOpen());
    }
    EXPECT_EQ(Differences(ImageOf(*table), before), "");

    {
        TTableUndoScope scope(*table);
        ChangeEverything(*table);
        scope.Commit();
    }
    EXPECT_EQ(table->RecordCount(), 11);
    EXPECT_EQ(CodeOf(*table, 1), 101);
    table->FlushBuffers(false, false, false, false, false);
    std::unique_ptr<TDataTable> again = Open(Database(), "nested");
    EXPECT_EQ(again->RecordCount(), 11);
    EXPECT_EQ(RootKey(*again), std::make_pair(78, 3));
}

TEST_F(TableUndo, NothingOfAChangeIsWrittenToMakeRoomBeforeTheFlush) {
    MakeTable("room", true);
    std::unique_ptr<TDataTable> table = Open(Database(), "room");
    Append(*table, 1, "item");
    table->FlushBuffers(false, false, false, false, false);
    const std::vector<std::vector<uint8_t>> files = FileContents(*table);
    // Far more cached buffers than the caches hold: the data file packs
    // its records, so ten buffers take ten frames' worth.
    const int32_t added = 10 * table->DataFile().FrameBlocks();
    {
        TTableUndoScope scope(*table);
        for (int32_t code = 0; code < added; ++code)
            Append(*table, code, "many");
        for (int i = 0; i < 6; ++i)
            AddKeyAndBlob(*table, i, 1, std::string(200, char('a' + i)));
        EXPECT_GE(table->DataFile().BufferCount(), 10u);
        EXPECT_EQ(FileContents(*table), files);
        scope.Commit();
    }
    // After the scope the cache writes to make room again, and the flush
    // writes the rest.
    table->DataFile().AdjustBuffers();
    EXPECT_LE(table->DataFile().BufferCount(), 4u);
    table->FlushBuffers(true, false, false, false, false);
    EXPECT_EQ(table->RecordCount(), added + 1);
    std::unique_ptr<TDataTable> again = Open(Database(), "room");
    EXPECT_EQ(again->RecordCount(), added + 1);
    EXPECT_EQ(CodeOf(*again, added + 1), added - 1);
}

TEST_F(TableUndo, ACacheThatGrewInAChangeShrinksToItsBudgetWhenTheChangeEnds) {
    // Changes that are never flushed (an exclusive table's) must still find
    // their caches bounded: each change overflows them, and the commit
    // writes the blocks the scope kept and drops the excess.
    MakeTable("bounded", true);
    std::unique_ptr<TDataTable> table = Open(Database(), "bounded");
    const int32_t perChange = 3 * table->DataFile().FrameBlocks();
    int32_t code = 0;
    for (int change = 0; change < 20; ++change) {
        TTableUndoScope scope(*table);
        for (int32_t i = 0; i < perChange; ++i, ++code)
            Append(*table, code, "bounded");
        EXPECT_GE(table->DataFile().BufferCount(), 3u);
        scope.Commit();
        ASSERT_LE(table->DataFile().BufferCount(), 4u) << "after change " << change;
    }
    table->FlushBuffers(true, false, false, false, false);
    std::unique_ptr<TDataTable> again = Open(Database(), "bounded");
    EXPECT_EQ(again->RecordCount(), code);
    EXPECT_EQ(CodeOf(*again, 1), 0);
    EXPECT_EQ(CodeOf(*again, code), code - 1);
}

} // namespace
} // namespace engine
