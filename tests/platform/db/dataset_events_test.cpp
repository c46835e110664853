/*
 * Checks how a dataset fires its events, answers errors, keeps bookmarks and finds rows, all on
 * the in-memory TVectorDataSet. The table-driven event tests build a fresh Logged for each case,
 * so a case starts with three rows and the cursor on the first. A lambda then drives the dataset,
 * and the test compares what is left behind: the joined log, the state and the number of stored
 * rows. The later tests fill datasets of their own, as they need a required column, a second
 * dataset or names to search.
 */
#include <gtest/gtest.h>

#include "platform/db/data_links.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// The state's numeric value is the index, so the names have to stay in the order of
// TDataSetState's enumerators; a state put in between would shift the names written to the logs.
const char *StateName(TDataSetState s) {
    static const char *const names[] = {"inactive", "browse", "edit", "insert", "setkey", "calc",   "filter",
                                        "new",      "old",    "cur",  "block",  "icalc",  "opening"};
    return names[s];
}

// A dataset of three rows whose events write "<event>:<state>" to a log.
struct Logged {
    std::vector<std::string> log;
    // The action the error handlers hand back; a case sets it before the call that fails. Once
    // daRetry has been used it falls back to daFail, so a second failure would end in an exception
    // instead of another retry.
    TDataAction answer = daFail;
    TVectorDataSet data; // last: its closing may still log
    explicit Logged() {
        data.FieldDefs().Add("ID", ftInteger);
        data.FieldDefs().Add("NAME", ftString, 10);
        data.Open();
        for (int i = 1; i <= 3; ++i) {
            data.Append();
            data.FieldByName("ID")->SetAsInteger(i);
            data.Post();
        }
        // The appends left the cursor on row 3, while the cases expect row 1, where Next() still
        // has somewhere to go. This and the appends run before the hooks are attached, so none of
        // it reaches the log.
        data.First();
        // Builds a handler that reads the state when the event fires, not when it is attached. The
        // handler holds a pointer to this Logged, so the object has to stay where it was built.
        auto hook = [this](const char *name) {
            return [this, name](TDataSet &d) { log.push_back(std::string(name) + ":" + StateName(d.State())); };
        };
        data.BeforeEdit = hook("BeforeEdit");
        data.AfterEdit = hook("AfterEdit");
        data.BeforeInsert = hook("BeforeInsert");
        data.AfterInsert = hook("AfterInsert");
        data.OnNewRecord = hook("OnNewRecord");
        data.BeforePost = hook("BeforePost");
        data.AfterPost = hook("AfterPost");
        data.BeforeCancel = hook("BeforeCancel");
        data.AfterCancel = hook("AfterCancel");
        data.BeforeDelete = hook("BeforeDelete");
        data.AfterDelete = hook("AfterDelete");
        data.BeforeScroll = hook("BeforeScroll");
        data.AfterScroll = hook("AfterScroll");
        // Error handlers log the bare name without a state, which is why OnPostError and
        // OnDeleteError stand without a colon in the expected texts.
        auto onError = [this](const char *name) {
            return [this, name](TDataSet &, EDatabaseError &, TDataAction &action) {
                log.push_back(name);
                action = answer;
                // A retry repeats the operation at once, so the cause has to be gone before the
                // handler returns. Clearing the failure texts here is what lets the second try
                // through.
                if (answer == daRetry) {
                    answer = daFail; // the next try succeeds
                    data.FailPostWith.clear();
                    data.FailDeleteWith.clear();
                }
            };
        };
        data.OnPostError = onError("OnPostError");
        data.OnDeleteError = onError("OnDeleteError");
    }
    std::string Joined() const {
        std::string s;
        for (const std::string &e : log)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

TEST(DataSetEvents, OrderAndStatePerOperationAndErrorAnswer) {
    struct Case {
        const char *name;
        std::function<void(Logged &)> run;
        // The state after each colon is the one seen inside the handler: BeforeEdit still sees
        // browse, AfterEdit sees edit, and AfterPost sees browse again.
        const char *events;
        TDataSetState after;
        int rows;
    } cases[] = {
        {"edit and post",
         [](Logged &l) {
             l.data.Edit();
             l.data.FieldByName("NAME")->SetAsString("x");
             l.data.Post();
         },
         "BeforeEdit:browse AfterEdit:edit BeforePost:edit AfterPost:browse", dsBrowse, 3},
        {"unmodified edit is cancelled by a move",
         [](Logged &l) {
             l.data.Edit();
             // No field was written, so the move ends the edit with a cancel. The scroll events
             // follow only once the dataset is back in browse.
             l.data.Next();
         },
         "BeforeEdit:browse AfterEdit:edit BeforeCancel:edit AfterCancel:browse BeforeScroll:browse "
         "AfterScroll:browse",
         dsBrowse, 3},
        {"modified edit is posted by a move",
         [](Logged &l) {
             l.data.Edit();
             // This write is the only difference from the case before, and it turns the cancel
             // made by the move into a post.
             l.data.FieldByName("NAME")->SetAsString("y");
             l.data.Next();
         },
         "BeforeEdit:browse AfterEdit:edit BeforePost:edit AfterPost:browse BeforeScroll:browse AfterScroll:browse",
         dsBrowse, 3},
        {"insert and cancel",
         [](Logged &l) {
             // Going to a new row counts as a scroll, so BeforeScroll and AfterScroll enclose the
             // insert. The Cancel() that leaves the new row again logs no scroll.
             l.data.Insert();
             l.data.Cancel();
         },
         "BeforeInsert:browse BeforeScroll:browse OnNewRecord:insert AfterInsert:insert AfterScroll:insert "
         "BeforeCancel:insert AfterCancel:browse",
         dsBrowse, 3},
        {"append and post",
         [](Logged &l) {
             l.data.Append();
             // No field was set, yet a new row is stored even when unmodified: the count goes from
             // 3 to 4.
             l.data.Post();
         },
         "BeforeInsert:browse BeforeScroll:browse OnNewRecord:insert AfterInsert:insert AfterScroll:insert "
         "BeforePost:insert AfterPost:browse",
         dsBrowse, 4},
        {"delete", [](Logged &l) { l.data.Delete(); },
         "BeforeDelete:browse BeforeScroll:browse AfterDelete:browse AfterScroll:browse", dsBrowse, 2},
        {"post fails",
         [](Logged &l) {
             l.data.Edit();
             l.data.FieldByName("NAME")->SetAsString("z");
             l.data.FailPostWith = "disk full";
             l.answer = daFail;
             // With daFail the database error itself leaves Post(). AfterPost does not fire and
             // the dataset stays in dsEdit, so the change is still pending.
             EXPECT_THROW(l.data.Post(), EDatabaseError);
         },
         "BeforeEdit:browse AfterEdit:edit BeforePost:edit OnPostError", dsEdit, 3},
        {"post aborts",
         [](Logged &l) {
             l.data.Append();
             l.data.FailPostWith = "disk full";
             l.answer = daAbort;
             // With daAbort the caller gets EAbort in place of the database error. The new row
             // stays pending in dsInsert, so the store still holds 3 rows.
             EXPECT_THROW(l.data.Post(), rtl::EAbort);
         },
         "BeforeInsert:browse BeforeScroll:browse OnNewRecord:insert AfterInsert:insert AfterScroll:insert "
         "BeforePost:insert OnPostError",
         dsInsert, 3},
        {"post retries",
         [](Logged &l) {
             l.data.Edit();
             l.data.FieldByName("NAME")->SetAsString("w");
             l.data.FailPostWith = "locked";
             l.answer = daRetry;
             // A single call covers both tries: the first raises "locked", the handler answers
             // daRetry, and the second succeeds. BeforePost is not fired again for the second try.
             l.data.Post();
         },
         "BeforeEdit:browse AfterEdit:edit BeforePost:edit OnPostError AfterPost:browse", dsBrowse, 3},
        {"delete fails",
         [](Logged &l) {
             l.data.FailDeleteWith = "locked";
             // The failure comes after BeforeScroll, and AfterScroll never follows, so handlers
             // can't count on the two being paired.
             EXPECT_THROW(l.data.Delete(), EDatabaseError);
         },
         "BeforeDelete:browse BeforeScroll:browse OnDeleteError", dsBrowse, 3},
        {"delete retries",
         [](Logged &l) {
             l.data.FailDeleteWith = "locked";
             l.answer = daRetry;
             l.data.Delete();
         },
         "BeforeDelete:browse BeforeScroll:browse OnDeleteError AfterDelete:browse AfterScroll:browse", dsBrowse, 2},
    };
    for (const Case &c : cases) {
        Logged l;
        c.run(l);
        EXPECT_EQ(l.Joined(), c.events) << c.name;
        EXPECT_EQ(l.data.State(), c.after) << c.name;
        // Rows is the store itself, not the dataset's view, so a pending insert is not counted.
        EXPECT_EQ(static_cast<int>(l.data.Rows.size()), c.rows) << c.name;
    }
}

// Where a throw leaves the dataset depends on the event. A Before event stops the operation with
// the state unchanged, and OnNewRecord undoes the insert already begun. AfterInsert comes too late
// for that, so the dataset stays in dsInsert.
TEST(DataSetEvents, AThrowingHandlerLeavesStateAndBuffersSound) {
    struct Case {
        const char *handler;
        // Kept apart from run so that preparation, such as the edit in the BeforePost case,
        // happens outside EXPECT_ANY_THROW and can't pass for the expected throw.
        std::function<void(Logged &)> arm;
        std::function<void(Logged &)> run;
        TDataSetState after;
    } cases[] = {
        {"BeforeEdit", [](Logged &l) { l.data.BeforeEdit = [](TDataSet &) { throw rtl::EAbort(); }; },
         [](Logged &l) { l.data.Edit(); }, dsBrowse},
        {"OnNewRecord", [](Logged &l) { l.data.OnNewRecord = [](TDataSet &) { DatabaseError("no"); }; },
         [](Logged &l) { l.data.Insert(); }, dsBrowse},
        {"BeforePost",
         [](Logged &l) {
             l.data.BeforePost = [](TDataSet &) { DatabaseError("no"); };
             l.data.Edit();
             l.data.FieldByName("NAME")->SetAsString("q");
         },
         [](Logged &l) { l.data.Post(); }, dsEdit},
        {"AfterInsert", [](Logged &l) { l.data.AfterInsert = [](TDataSet &) { DatabaseError("no"); }; },
         [](Logged &l) { l.data.Append(); }, dsInsert},
        {"BeforeScroll", [](Logged &l) { l.data.BeforeScroll = [](TDataSet &) { DatabaseError("no"); }; },
         [](Logged &l) { l.data.Last(); }, dsBrowse},
        {"BeforeDelete", [](Logged &l) { l.data.BeforeDelete = [](TDataSet &) { DatabaseError("no"); }; },
         [](Logged &l) { l.data.Delete(); }, dsBrowse},
    };
    for (const Case &c : cases) {
        Logged l;
        // From row 2 there are rows on both sides, so a buffer shifted by a half-done operation
        // would show in the walk below.
        l.data.Next();
        c.arm(l);
        EXPECT_ANY_THROW(c.run(l)) << c.handler;
        EXPECT_EQ(l.data.State(), c.after) << c.handler;
        // The throwing handlers have to go before the cleanup, since First() and Next() below
        // would run BeforeScroll again.
        l.data.BeforeEdit = l.data.BeforePost = l.data.AfterInsert = l.data.BeforeScroll = l.data.BeforeDelete =
            nullptr;
        l.data.OnNewRecord = nullptr;
        // Drops the pending row in the dsEdit and dsInsert cases and has to leave a browsing
        // dataset as it is, so the walk expects ids 1, 2, 3 in each case.
        l.data.Cancel();
        EXPECT_EQ(l.data.State(), dsBrowse) << c.handler;
        // Buffers still show the rows in order from wherever the cursor is.
        l.data.First();
        std::vector<int> ids;
        while (!l.data.Eof()) {
            ids.push_back(l.data.FieldByName("ID")->AsInteger());
            l.data.Next();
        }
        EXPECT_EQ(ids, (std::vector<int>{1, 2, 3})) << c.handler;
    }
}

TEST(DataSetEvents, RequiredFieldsAndClosedDatasets) {
    TVectorDataSet data;
    // The last argument makes the column required, which is what the unset ID runs into on Post().
    data.FieldDefs().Add("ID", ftInteger, 0, true);
    try {
        data.First();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }
    // Named only now, so that the error raised by Post() can be checked for carrying the
    // component's name.
    data.SetName("Items");
    data.Open();
    data.Append();
    try {
        data.Post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
        EXPECT_EQ(e.ComponentName(), "Items");
    }
    EXPECT_EQ(data.State(), dsInsert);
    data.Delete(); // deleting a new row cancels it
    EXPECT_EQ(data.State(), dsBrowse);
    EXPECT_THROW(data.Delete(), EDatabaseError) << "nothing to delete";
}

TEST(Bookmarks, WrongSizesAndOtherDatasetsAreNeverValid) {
    TVectorDataSet a, b;
    // Both datasets are filled by the same steps with ids 0 to 2, so a bookmark of b has an equal
    // row in a and must still be refused there.
    for (TVectorDataSet *d : {&a, &b}) {
        d->FieldDefs().Add("ID", ftInteger);
        d->Open();
        for (int i = 0; i < 3; ++i) {
            d->Append();
            d->FieldByName("ID")->SetAsInteger(i);
            d->Post();
        }
    }
    a.First();
    a.Next();
    const TBookmark mark = a.GetBookmark();
    // An ASSERT, because the shortened copy below takes the first 3 bytes and would read past the
    // end of a smaller bookmark.
    ASSERT_EQ(mark.size(), 8u);
    b.First();
    const TBookmark other = b.GetBookmark();
    TBookmark shorter(mark.begin(), mark.begin() + 3), longer = mark;
    longer.push_back(0);
    EXPECT_TRUE(a.BookmarkValid(mark));
    EXPECT_FALSE(a.BookmarkValid(other));
    EXPECT_FALSE(a.BookmarkValid(shorter));
    EXPECT_FALSE(a.BookmarkValid(longer));
    EXPECT_FALSE(a.BookmarkValid({}));
    EXPECT_THROW(a.GotoBookmark(shorter), EDatabaseError);
    // Comparing accepts a bookmark of the wrong size and puts it before a full one, whereas
    // GotoBookmark throws on it.
    EXPECT_EQ(a.CompareBookmarks(shorter, mark), -1);
    EXPECT_EQ(a.CompareBookmarks(mark, mark), 0);
    a.Last();
    EXPECT_EQ(a.CompareBookmarks(mark, a.GetBookmark()), -1);
    a.GotoBookmark(mark);
    // Ids start at 0 here, so the second row, where the bookmark was taken, has ID 1.
    EXPECT_EQ(a.FieldByName("ID")->AsInteger(), 1);
    a.Append();
    EXPECT_TRUE(a.GetBookmark().empty()) << "a new row has no bookmark yet";
    a.Cancel();
}

TEST(Finding, FindFollowsTheFilterLocateAndLookupMatchKeys) {
    TVectorDataSet data;
    data.FieldDefs().Add("ID", ftInteger);
    data.FieldDefs().Add("NAME", ftString, 10);
    data.Open();
    const char *names[] = {"Ana", "bruno", "Carla", "anderson", "Beto"};
    for (int i = 0; i < 5; ++i) {
        data.Append();
        data.FieldByName("ID")->SetAsInteger(i + 1);
        data.FieldByName("NAME")->SetAsString(names[i]);
        data.Post();
    }
    // Accepts ids 2 and 4. The filter is set but not switched on: the Find methods follow it while
    // all five rows stay visible.
    data.SetOnFilterRecordValue([](TDataSet &d, bool &accept) { accept = d.FieldByName("ID")->AsInteger() % 2 == 0; });
    EXPECT_TRUE(data.FindFirst());
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(data.FindNext());
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4);
    EXPECT_FALSE(data.FindNext());
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4) << "a failed find stays put";
    EXPECT_TRUE(data.FindPrior());
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(data.FindLast());
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(data.RecordCount(), 5) << "Find does not filter the dataset";

    // "Ana" does not begin with "AND" in either case, so the first match is "anderson" in row 4.
    // Without loCaseInsensitive nothing matches, and the cursor stays on that row.
    EXPECT_TRUE(data.Locate("NAME", Variant("AND"), {loCaseInsensitive, loPartialKey}));
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4);
    EXPECT_FALSE(data.Locate("NAME", Variant("AND"), {loPartialKey}));
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4);
    // The array's values pair with the semicolon-separated fields in order. Row 3 is found
    // although the Find filter rejects odd ids.
    EXPECT_TRUE(data.Locate("ID;NAME", Variant(TVariantArray{Variant(3), Variant("Carla")})));
    EXPECT_EQ(data.RecNo(), 3);
    // A key that can't be converted to the field's type counts as not found and does not throw.
    EXPECT_FALSE(data.Locate("ID", Variant("not a number")));
    // Counted from here on, after the Locate calls, so that only a scroll caused by Lookup would
    // show.
    int scrolls = 0;
    data.AfterScroll = [&](TDataSet &) { ++scrolls; };
    EXPECT_EQ(data.Lookup("ID", Variant(5), "NAME"), Variant("Beto"));
    EXPECT_EQ(data.Lookup("ID", Variant(5), "ID;NAME"), Variant(TVariantArray{Variant(5), Variant("Beto")}));
    EXPECT_TRUE(data.Lookup("ID", Variant(9), "NAME").IsNull());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(data.RecNo(), 3);
    // Lookup had to read other rows, so a store cursor left on row 5 would make this step miss row
    // 4.
    data.Next();
    EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4) << "the cursor came back under the active row";
}

} // namespace
} // namespace db
