// Two processes editing one table through datasets, under the session's
// lock protocol: a pessimistic edit holds the record, optimistic edits meet
// at the post, a delete of a record the other changed is refused, and an
// exclusive table is edited alone.
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/session_component.h"
#include "engine/storage/errors/engine_error.h"
#include "error_text.h"
#include "other_process.h"

namespace engine::testing {
namespace {

class DataSetProcesses : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 10}, {2, "dois", 20}});
        Settle(lpPessimistic);
    }
    // Short waits for a lock, in whichever process calls it.
    static void Settle(TLockProtocol Protocol) {
        TDUVUZOSession &session = GetDefaultSessionRef();
        session.SetLockProtocol(Protocol);
        session.SetLockRetryCount(2);
        session.SetLockWaitTime(5);
    }
    std::unique_ptr<OtherProcess> Other(TLockProtocol Protocol, const std::function<void(OtherProcess &)> &Body) {
        return std::make_unique<OtherProcess>(*FRuntime, *FDatabase, [Protocol, Body](OtherProcess &P) {
            Settle(Protocol);
            Body(P);
        });
    }
    std::string NameOf(int32_t Code) {
        auto items = OpenItems();
        return items->Locate("Code", db::Variant(Code)) ? items->FieldByName("Name")->AsString() : "(none)";
    }
};

TEST_F(DataSetProcesses, APessimisticEditHoldsTheRecordUntilCancelled) {
    auto holder = Other(lpPessimistic, [this](OtherProcess &P) {
        auto items = OpenItems();
        items->Locate("Code", db::Variant(1));
        items->Edit();
        P.Signal('e');
        P.WaitForParent();
        items->Cancel();
        P.Signal('c');
        P.WaitForParent();
    });
    ASSERT_EQ(holder->WaitForChild(), 'e');
    auto items = OpenItems();
    items->Locate("Code", db::Variant(1));
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "engine 10258");
    EXPECT_EQ(items->State(), db::dsBrowse);
    holder->Tell('g');
    ASSERT_EQ(holder->WaitForChild(), 'c');
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "");
    items->Cancel();
    holder->Tell('g');
    EXPECT_EQ(holder->Join(), 0);
}

TEST_F(DataSetProcesses, OptimisticEditsMeetAtThePost) {
    Settle(lpOptimistic);
    auto first = Other(lpOptimistic, [this](OtherProcess &P) {
        auto items = OpenItems();
        items->Locate("Code", db::Variant(1));
        items->Edit();
        items->FieldByName("Name")->SetAsString("primeiro");
        P.Signal('e');
        P.WaitForParent();
        items->Post();
        P.Signal('p');
        P.WaitForParent();
    });
    ASSERT_EQ(first->WaitForChild(), 'e');
    auto items = OpenItems();
    items->Locate("Code", db::Variant(1));
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "");
    items->FieldByName("Name")->SetAsString("segundo");
    first->Tell('g');
    ASSERT_EQ(first->WaitForChild(), 'p');
    EXPECT_EQ(ErrorOf([&] { items->Post(); }), "engine 8708");
    items->Cancel();
    first->Tell('g');
    EXPECT_EQ(first->Join(), 0);
    EXPECT_EQ(NameOf(1), "primeiro");
}

TEST_F(DataSetProcesses, DeletingARecordTheOtherChangedIsRefused) {
    auto items = OpenItems();
    items->Locate("Code", db::Variant(2));
    auto changer = Other(lpPessimistic, [this](OtherProcess &P) {
        auto mine = OpenItems();
        mine->Locate("Code", db::Variant(2));
        mine->Edit();
        mine->FieldByName("Name")->SetAsString("mudado");
        mine->Post();
        P.Signal('p');
        P.WaitForParent();
    });
    ASSERT_EQ(changer->WaitForChild(), 'p');
    EXPECT_EQ(ErrorOf([&] { items->Delete(); }), "engine 8708");
    changer->Tell('g');
    EXPECT_EQ(changer->Join(), 0);
    items->Refresh();
    EXPECT_EQ(items->RecordCount(), 2);
    EXPECT_EQ(NameOf(2), "mudado");
}

TEST_F(DataSetProcesses, AnExclusiveTableIsEditedAlone) {
    auto items = OpenItems("", true);
    items->Locate("Code", db::Variant(1));
    items->Edit();
    items->FieldByName("Shelf")->SetAsInteger(11);
    items->Post();
    auto other = Other(lpPessimistic, [this](OtherProcess &) { OpenItems(); });
    EXPECT_NE(other->Join(), 0);
    items->Close();
    auto again = OpenItems();
    again->Locate("Code", db::Variant(1));
    EXPECT_EQ(again->FieldByName("Shelf")->AsInteger(), 11);
}

} // namespace
} // namespace engine::testing
