/*
 * Follows the notices that travel from a dataset through a data source to the links attached to
 * it. A detail dataset refilters itself from its master link, and a counting link records which
 * callbacks arrive, so the tests can tell a scroll from a change and one notice from several.
 * Further tests cover refused circular links, silent block reading, a field link that edits
 * through its source, and a connection that opens and closes its datasets. Most counters are
 * cumulative, so the order of the steps within a test matters.
 */
#include <gtest/gtest.h>

#include "platform/db/data_links.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// Defines the two columns and opens the dataset itself, so it expects a new dataset that is still
// closed. Each pair is an ID and a MASTER value.
void AddRows(TVectorDataSet &d, std::initializer_list<std::pair<int, int>> rows) {
    d.FieldDefs().Add("ID", ftInteger);
    d.FieldDefs().Add("MASTER", ftInteger);
    d.Open();
    for (auto [id, master] : rows) {
        d.Append();
        d.FieldByName("ID")->SetAsInteger(id);
        d.FieldByName("MASTER")->SetAsInteger(master);
        d.Post();
    }
    // Appending leaves the cursor on the last row, while the tests count their moves from the
    // first.
    d.First();
}

// A dataset that shows the rows of its master's current ID.
class DetailSet : public TVectorDataSet {
public:
    DetailSet() : FLink(this) {
        // The name refers to a field of the master dataset; Refilter reads the key from it.
        FLink.SetFieldNames("ID");
        FLink.OnMasterChange = [this] {
            ++MasterChanges;
            Refilter();
        };
        FLink.OnMasterDisable = [this] { ++MasterDisables; };
    }
    void SetMasterSource(TDataSource *source) { FLink.SetDataSource(source); }
    TDataSource *DataSource() const override { return FLink.DataSource(); }
    int MasterChanges = 0, MasterDisables = 0;

private:
    void Refilter() {
        // A closed detail has no rows to filter, so the master's change is only counted.
        if (!Active())
            return;
        // The key is copied into the filter, which therefore keeps this value until the next
        // master change installs a new one.
        const int key = FLink.Fields().at(0)->AsInteger();
        SetOnFilterRecordValue(
            [key](TDataSet &d, bool &accept) { accept = d.FieldByName("MASTER")->AsInteger() == key; });
        SetFilteredValue(true);
    }
    TMasterDataLink FLink;
};

TEST(DataLinks, AMasterLinkFollowsMovesAndChangesButNotEdits) {
    TVectorDataSet master;
    AddRows(master, {{1, 0}, {2, 0}, {3, 0}});
    DetailSet detail;
    AddRows(detail, {{10, 1}, {11, 1}, {20, 2}});
    TDataSource source;
    source.SetDataSet(&master);
    detail.SetMasterSource(&source);
    // Linking alone already filters the detail: the master stands on ID 1, which rows 10 and 11
    // refer to.
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName("ID")->AsInteger(), 20);
    master.Next();
    EXPECT_TRUE(detail.IsEmpty());
    master.Edit(); // a record change: the detail follows
    // Read after Edit, because entering edit mode may itself have refreshed the detail.
    const int changes = detail.MasterChanges;
    master.FieldByName("MASTER")->SetAsInteger(5); // not a master field
    EXPECT_EQ(detail.MasterChanges, changes);
    // The detail reacts to the value in the edit buffer, before any post: key 1 brings back rows
    // 10 and 11.
    master.FieldByName("ID")->SetAsInteger(1);
    EXPECT_EQ(detail.MasterChanges, changes + 1);
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Cancel();
    master.Close();
    EXPECT_EQ(detail.MasterDisables, 1);
}

TEST(DataLinks, CircularLinksAreRefused) {
    DetailSet a, b;
    AddRows(a, {{1, 1}});
    AddRows(b, {{1, 1}});
    TDataSource overA, overB;
    overA.SetDataSet(&a);
    overB.SetDataSet(&b);
    // This link is accepted, and it is what turns the next one into a circle.
    b.SetMasterSource(&overA); // b follows a
    try {
        a.SetMasterSource(&overB); // a would follow b
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
    }
    EXPECT_THROW(a.SetMasterSource(&overA), EDatabaseError) << "a dataset cannot follow itself";
    TDataSource again;
    again.SetDataSet(&b);
    // Neither refused source was kept by the dataset.
    EXPECT_EQ(a.DataSource(), nullptr);
}

// Counts each kind of callback separately and does nothing else with it.
class CountingLink : public TDataLink {
public:
    int Changes = 0, Scrolls = 0, Records = 0, Actives = 0, Editings = 0;

protected:
    void DataSetChanged() override { ++Changes; }
    void DataSetScrolled(int) override { ++Scrolls; }
    void RecordChanged(TField *) override { ++Records; }
    void ActiveChanged() override { ++Actives; }
    void EditingChanged() override { ++Editings; }
};

TEST(DataLinks, NestedDisableControlsSendOneNotice) {
    TVectorDataSet data;
    AddRows(data, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    TDataSource source;
    source.SetDataSet(&data);
    CountingLink link;
    link.SetDataSource(&source);
    // Attaching to a dataset that is already open counts as one activation.
    EXPECT_EQ(link.Actives, 1);
    data.Next();
    EXPECT_EQ(link.Scrolls, 1);
    data.DisableControls();
    data.DisableControls();
    data.Next();
    data.Last();
    data.Prior();
    data.EnableControls();
    // The sum of 1 is the scroll from before the controls were disabled; the three moves since
    // then added nothing.
    EXPECT_EQ(link.Changes + link.Scrolls, 1) << "still disabled";
    data.EnableControls();
    // The silent moves are reported together as one change of the whole dataset, not as scrolls.
    EXPECT_EQ(link.Changes, 1);
    EXPECT_EQ(link.Scrolls, 1);
    data.EnableControls(); // an unpaired enable changes nothing
    EXPECT_EQ(link.Changes, 1);
    data.Edit();
    EXPECT_TRUE(link.Editing());
    data.Cancel();
    EXPECT_FALSE(link.Editing());
    // One notice for entering edit mode and one for leaving it.
    EXPECT_EQ(link.Editings, 2);
    // Disabling the source cuts the link off although the dataset stays open, so the move below is
    // not counted.
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    data.Next();
    EXPECT_EQ(link.Scrolls, 1);
}

TEST(DataLinks, BlockReadingMovesSilentlyAndEndsWithOneNotice) {
    TVectorDataSet master;
    AddRows(master, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    DetailSet detail;
    AddRows(detail, {{10, 1}, {20, 2}, {30, 3}});
    TDataSource source;
    source.SetDataSet(&master);
    detail.SetMasterSource(&source);
    CountingLink link;
    link.SetDataSource(&source);
    int scrollEvents = 0;
    // Both events share one handler, so a normal move counts twice.
    master.AfterScroll = master.BeforeScroll = [&](TDataSet &) { ++scrollEvents; };
    // Linking the detail has already counted a change, so later checks compare with this value
    // instead of zero.
    const int detailChanges = detail.MasterChanges;

    master.SetBlockReadSize(10);
    EXPECT_EQ(master.State(), dsBlockRead);
    int sum = 0;
    // A full pass over the IDs 1, 2, 3 and 4 adds up to 10.
    for (master.First(); !master.Eof(); master.Next())
        sum += master.FieldByName("ID")->AsInteger();
    EXPECT_EQ(sum, 10) << "fields read each record while block reading";
    // The loop ended on the last record, so Prior goes to ID 3 and MoveBy(-2) to ID 1.
    master.Prior();
    master.MoveBy(-2);
    EXPECT_EQ(master.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(scrollEvents, 0);
    EXPECT_EQ(link.Changes + link.Scrolls + link.Records, 0);
    EXPECT_EQ(detail.MasterChanges, detailChanges) << "the detail is not refreshed on every move";
    EXPECT_FALSE(master.GetBookmark().empty());

    // Size 0 ends block reading. The links then get one change and no scroll, and the detail
    // refreshes once for the record reached.
    master.SetBlockReadSize(0);
    EXPECT_EQ(master.State(), dsBrowse);
    EXPECT_EQ(master.BlockReadSize(), 0);
    EXPECT_EQ(link.Changes, 1);
    EXPECT_EQ(link.Scrolls, 0);
    EXPECT_EQ(detail.MasterChanges, detailChanges + 1);
    EXPECT_EQ(detail.FieldByName("ID")->AsInteger(), 10) << "the detail follows the record reached";
    master.Next();
    EXPECT_EQ(link.Scrolls, 1) << "browse moves notify again";
    // The single Next after block reading raised the before and the after event.
    EXPECT_EQ(scrollEvents, 2);

    // An edit ends block reading (posting its own notices); a closed
    // dataset only keeps the size.
    master.SetBlockReadSize(5);
    master.Edit();
    EXPECT_EQ(master.BlockReadSize(), 0);
    master.Cancel();
    master.Close();
    master.SetBlockReadSize(3);
    EXPECT_EQ(master.BlockReadSize(), 3);
    EXPECT_EQ(master.State(), dsInactive);
}

TEST(DataLinks, AFieldLinkShowsItsFieldAndEditsThroughAutoEdit) {
    TVectorDataSet data;
    AddRows(data, {{1, 0}, {2, 0}});
    TDataSource source;
    source.SetDataSet(&data);
    TFieldDataLink link;
    std::vector<std::string> shown;
    // The field can be absent, for instance once the dataset is closed, so the handler shows "-"
    // in that case.
    link.OnDataChange = [&] { shown.push_back(link.Field() ? link.Field()->AsString() : "-"); };
    link.OnUpdateData = [&] { link.Field()->SetAsInteger(99); };
    link.SetDataSource(&source);
    link.SetFieldName("ID");
    data.Next();
    // Setting the source alone showed nothing, as no field was named yet. Naming it shows "1", and
    // the move shows "2".
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2"}));
    source.AutoEdit = false;
    EXPECT_FALSE(link.Edit());
    source.AutoEdit = true;
    EXPECT_TRUE(link.Edit());
    // Marks the link as changed, which is what makes the post ask it for its value through
    // OnUpdateData.
    link.Modify();
    data.Post(); // the link writes its text back before the post
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 99);
    EXPECT_FALSE(link.Modified());
    data.Close();
    // The link lets go of its field when the dataset closes, so code that uses Field has to expect
    // null.
    EXPECT_EQ(link.Field(), nullptr);
}

class Connection : public TCustomConnection {
public:
    using TCustomConnection::TCustomConnection;
    int Connects = 0;

protected:
    void DoConnect() override { ++Connects; }
};

TEST(DataLinks, AConnectionAppliesStoredConnectedAtLoadedAndClosesItsDatasets) {
    TDataModule module;
    auto *connection = new Connection(&module);
    auto *data = new TVectorDataSet(&module);
    data->FieldDefs().Add("ID", ftInteger);
    // Registering ties the dataset to the connection, which is why closing the connection below
    // closes the dataset as well.
    connection->RegisterClient(data);
    module.BeginLoading();
    // While the module is loading, this request and the Open below are only remembered. EndLoading
    // carries both out, with a single connect.
    connection->SetConnected(true);
    data->Open();
    EXPECT_FALSE(connection->Connected());
    EXPECT_FALSE(data->Active());
    module.EndLoading();
    EXPECT_TRUE(connection->Connected());
    EXPECT_TRUE(data->Active());
    EXPECT_EQ(connection->Connects, 1);
    connection->Close();
    EXPECT_FALSE(data->Active());
    // Deleting the dataset before its owner takes it out of the connection's list as well as out
    // of the module.
    delete data;
    EXPECT_EQ(connection->DataSetCount(), 0);
}

} // namespace
} // namespace db
