/*
 * Checks the component base that the datasets are built on: ownership, removal notices and
 * loading, then the collections of field definitions, index definitions and parameters. Small
 * subclasses record the protected callbacks so that the tests can count them. Lookups are tried in
 * a different letter case from the stored name, and errors are compared by their exact text.
 */
#include <gtest/gtest.h>

#include "platform/db/collections.h"
#include "platform/db/components.h"
#include "platform/db/database_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/params.h"

namespace db {
namespace {

// Makes the protected callbacks visible by noting the name of each component being removed and
// counting the calls to Loaded.
class Watcher : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<std::string> Seen;
    int LoadedCalls = 0;

protected:
    void Notification(TComponent *c, TOperation op) override {
        if (op == TOperation::opRemove)
            Seen.push_back(c->GetName());
    }
    void Loaded() override { ++LoadedCalls; }
};

TEST(Components, OwnerFreesWhatItOwnsAndNoticesReachWatchers) {
    Watcher watcher;
    auto *owner = new TDataModule;
    auto *child = new TComponent(owner);
    child->SetName("Child");
    // The watcher does not own the child, so it has to ask for the removal notice.
    watcher.FreeNotification(child);
    EXPECT_EQ(owner->FindComponent("child"), child);
    // The second component stays with the owner, without the refused name. It is freed below too,
    // but the watcher sees only "Child" because it never asked about this one.
    EXPECT_THROW((new TComponent(owner))->SetName("CHILD"), EDatabaseError);
    delete owner; // frees both children
    EXPECT_EQ(watcher.Seen, std::vector<std::string>{"Child"});
}

TEST(Components, EndLoadingCallsLoadedOnceForOwnerAndOwned) {
    Watcher owner;
    auto *inner = new Watcher(&owner);
    owner.BeginLoading();
    EXPECT_TRUE(inner->IsLoading());
    owner.EndLoading();
    // A second call with no loading in progress must not call Loaded again, so both counters stay
    // at 1.
    owner.EndLoading();
    EXPECT_EQ(owner.LoadedCalls, 1);
    EXPECT_EQ(inner->LoadedCalls, 1);
    EXPECT_FALSE(inner->IsLoading());
}

TEST(Components, AssigningUnrelatedKindsNamesBoth) {
    TFieldDefs fields;
    TParams params;
    try {
        fields.AddFieldDef()->Assign(*params.CreateParam(ftString, "P", ptInput));
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TParam to a TFieldDef");
    }
}

class CountingDefs : public TFieldDefs {
public:
    int Updates = 0;

protected:
    void Update(TCollectionItem *item) override {
        ++Updates;
        // Passing the call on keeps the base class's own handling of the change in place.
        TFieldDefs::Update(item);
    }
};

TEST(Collections, AnUpdateBlockSendsOneNoticeAndDeletingTakesTheItemOut) {
    CountingDefs defs;
    {
        // Notices are held back while this object lives. Its destructor, at the closing brace,
        // lets the single one through.
        TCollectionUpdate update(defs);
        defs.Add("A", ftInteger);
        defs.Add("B", ftString, 10, true);
        EXPECT_EQ(defs.Updates, 0);
    }
    EXPECT_EQ(defs.Updates, 1);
    EXPECT_EQ(defs.Find("b")->Index(), 1);
    EXPECT_TRUE(defs.Find("B")->Required());
    // The order A, B becomes B, A, so the deletion at index 0 below removes B and leaves A.
    defs.Items(1)->SetIndex(0);
    EXPECT_EQ(defs.Items(0)->Name(), "B");
    defs.Delete(0);
    EXPECT_EQ(defs.Count(), 1);
    EXPECT_THROW(defs.Items(3), EDatabaseError);
    try {
        defs.Find("Missing");
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Field 'Missing' not found");
    }
    EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);
}

TEST(Collections, IndexDefinitionsRefuseDuplicatesAndNameThePrimary) {
    TIndexDefs defs;
    // An index without a name is allowed here, and as the primary one it is displayed as
    // "<Primary>".
    defs.Add("", "ID", {ixPrimary, ixUnique});
    defs.Add("ByName", "NAME;ID", {});
    EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
    EXPECT_EQ(defs.Items(1)->DisplayName(), "ByName");
    // Items made without a name show their class, as any collection item does.
    EXPECT_EQ(TIndexDefs().AddIndexDef()->DisplayName(), "TIndexDef");
    TFieldDefs fields;
    EXPECT_EQ(fields.AddFieldDef()->DisplayName(), "TFieldDef");
    try {
        defs.Add("BYNAME", "X", {});
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Duplicate index name 'BYNAME'");
    }
    // The refused duplicate leaves nothing behind in the collection.
    EXPECT_EQ(defs.Count(), 2);
    TIndexDefs copy;
    copy.Assign(defs);
    EXPECT_EQ(copy.Find("byname")->Fields(), "NAME;ID");
    EXPECT_THROW(copy.Find("Other"), EDatabaseError);
}

TEST(Params, FoundByNameTypedByTheirValue) {
    TParams params;
    // A parameter created as ftUnknown takes its type from the first value: a 32-bit integer gives
    // ftInteger, and SetAsDate below gives ftDate.
    params.CreateParam(ftUnknown, "Code", ptInput)->SetValue(Variant(std::int32_t{7}));
    params.CreateParam(ftUnknown, "When", ptInput)->SetAsDate(45000);
    EXPECT_EQ(params.ParamByName("CODE")->DataType(), ftInteger);
    EXPECT_EQ(params.ParamByName("when")->DataType(), ftDate);
    params.ParamByName("code")->Clear();
    EXPECT_TRUE(params.ParamByName("Code")->IsNull());
    try {
        params.ParamByName("x");
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Parameter 'x' not found");
    }
}

} // namespace
} // namespace db
