// The indexes a table gets back when its index file is gone.
#include <filesystem>

#include "cursor_fixture.h"
#include "engine/cursors/index_verifier.h"

namespace engine::testing {
namespace {

using MissingIndexFile = CursorTest;

TEST_F(MissingIndexFile, TheAutomaticPrimaryIndexIsBuiltOverTheLiveRecords) {
    StockTable("estoque", {30, 10, 20});
    {
        std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
        cursor->OpenCursor();
        TRecord *record = nullptr;
        ASSERT_TRUE(cursor->GetRecord(2, false, 0, false, record));
        // One of the three stocked records is given up here, which is why both passes below expect
        // a count of 2.
        cursor->ReleaseRecord(*record);
        cursor->PutRecord(record);
        cursor->FlushBuffers(true, false, true, false, false);
    }
    // The block above has already destroyed its cursor, so the index file is removed only after
    // that cursor is gone.
    std::filesystem::remove(PathOf("estoque.idx"));

    // The first pass opens the table without an index file; the second opens it again on what the
    // first left, and must see the same.
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
        cursor->OpenCursor();
        EXPECT_EQ(cursor->DataTable()->RecordCount(), 2);
        EXPECT_TRUE(cursor->DataTable()->AutoPrimaryIndex());
        // The automatic primary index is not counted, so 0 goes together with a usable
        // PrimaryIndexPos below.
        EXPECT_EQ(cursor->DataTable()->IndexCount(), 0);
        EXPECT_EQ(cursor->GetIndexDefinition(FullTextIndexPos).IndexName, "Sys Text");
        EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
        TIndexVerifyReport report;
        ASSERT_EQ(TIndexVerifier(cursor->PageStore(), cursor->KeyLayout()).Verify(report), trFound);
        EXPECT_TRUE(report.Valid) << report.Text;
        EXPECT_EQ(report.KeyCount, 2) << "pass " << pass << ": the deleted slot has no key";
    }
}

} // namespace
} // namespace engine::testing
