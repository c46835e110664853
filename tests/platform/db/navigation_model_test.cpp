// The dataset's navigation against a plain model: random moves, changes,
// bookmarks and filters over a vector of rows, with every buffered row checked
// after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "platform/db/data_links.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// The expected navigation worked out the plain way: each move lists the visible rows anew, so no
// cached position can go stale. current indexes all rows, hidden ones included, and Pos() turns it
// into a place among the visible ones.
struct Model {
    std::vector<int> rows; // ids in the dataset's order
    int divisor = 0;       // the filter hides ids divisible by it; 0: off
    int current = -1;      // index into rows; -1 when nothing is visible
    bool bof = true, eof = true;

    // The test for 0 comes first, as it also keeps the modulo from dividing by zero.
    bool Visible(int id) const { return divisor == 0 || id % divisor != 0; }
    std::vector<int> VisibleIndexes() const {
        std::vector<int> out;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (Visible(rows[static_cast<std::size_t>(i)]))
                out.push_back(i);
        return out;
    }
    // With nothing visible, current is -1 and the list is empty, so the result is 0.
    int Pos() const { // position of current among the visible rows
        const auto v = VisibleIndexes();
        return static_cast<int>(std::find(v.begin(), v.end(), current) - v.begin());
    }
    // Where the cursor lands when it rests at row index i: i when visible,
    // else the next visible, else the previous one.
    void Settle(int i) {
        const auto v = VisibleIndexes();
        bof = eof = v.empty();
        if (v.empty()) {
            current = -1;
            return;
        }
        // With rows 1 to 5 and divisor 2 the visible indexes are 0, 2 and 4: resting at 1 lands on
        // 2, and resting at 5, past the end, lands on 4.
        auto next = std::lower_bound(v.begin(), v.end(), i);
        current = next != v.end() ? *next : v.back();
    }
    void First() {
        const auto v = VisibleIndexes();
        current = v.empty() ? -1 : v.front();
        bof = true;
        // A single visible row does not set eof here; that takes a move past it.
        eof = v.empty();
    }
    void Last() {
        const auto v = VisibleIndexes();
        current = v.empty() ? -1 : v.back();
        eof = true;
        bof = v.empty();
    }
    // Returns the signed distance really covered. With 5 visible rows, from position 3 a move by 3
    // aims at 6, stops at 4, sets eof and returns 1.
    int MoveBy(int d) {
        const auto v = VisibleIndexes();
        if (v.empty()) {
            bof = eof = true;
            return 0;
        }
        const int pos = Pos(), last = static_cast<int>(v.size()) - 1;
        // A zero move, or a push against an end already reached, changes nothing. Without this
        // exit a zero move would lose a flag to the reset below.
        if (d == 0 || (d > 0 && eof && pos == last) || (d < 0 && bof && pos == 0))
            return 0;
        bof = eof = false;
        int target = pos + d;
        // Only an overshoot sets a flag: landing exactly on the last row leaves eof false.
        if (target > last) {
            target = last;
            eof = true;
        }
        if (target < 0) {
            target = 0;
            bof = true;
        }
        current = v[static_cast<std::size_t>(target)];
        return target - pos;
    }
};

// Applies the same operation to a real dataset and to the Model, then compares them. The seed
// fixes the sequence of picks, so a failing run can be repeated with the same build.
class ModelRun {
public:
    ModelRun(unsigned seed, int rowCount, int buffers) : FRandom(seed) {
        FData.FieldDefs().Add("ID", ftInteger);
        FData.FieldDefs().Add("V", ftString, 8);
        // The rows go straight into the store before Open(), so the run starts without any insert
        // or event, and both sides hold the same ids in the same order.
        for (int i = 1; i <= rowCount; ++i) {
            FModel.rows.push_back(i);
            FData.Rows.push_back(MakeRow(i));
        }
        FNextId = rowCount + 1;
        FSource.SetDataSet(&FData);
        FLink.SetDataSource(&FSource);
        // The link's buffer count sets the size of the window of rows that Check() walks through.
        FLink.SetBufferCount(buffers);
        FBuffers = buffers;
        // The filter asks the model, so both sides agree on what is hidden. It has no effect until
        // step 11 switches filtering on.
        FData.SetOnFilterRecordValue(
            [this](TDataSet &d, bool &accept) { accept = FModel.Visible(d.FieldByName("ID")->AsInteger()); });
        FData.Open();
        FModel.First();
    }

    void Step(int step) {
        // Values 2 and 3 are both moves, and 13 falls to the default branch.
        const int op = Pick(0, 13);
        FTrace = "step " + std::to_string(step) + " op " + std::to_string(op);
        switch (op) {
        case 0:
            FData.First();
            FModel.First();
            break;
        case 1:
            FData.Last();
            FModel.Last();
            break;
        case 2:
        case 3: {
            // One move in five is stretched by 25, up to 75 rows either way, to jump beyond the
            // buffered rows and the ends.
            const int d = Pick(-3, 3) * (Pick(0, 4) == 0 ? 25 : 1);
            // Taken beforehand because the model has already moved by the time the message is
            // written.
            const int before = FModel.Pos();
            EXPECT_EQ(FData.MoveBy(d), FModel.MoveBy(d))
                << FTrace << " d " << d << " from " << before << " of " << FModel.VisibleIndexes().size();
            break;
        }
        case 4: {
            const auto v = FModel.VisibleIndexes();
            if (v.empty())
                break;
            const int n = Pick(1, static_cast<int>(v.size()));
            // Record numbers start at 1 among the visible rows. Going to the number the cursor is
            // already on must leave bof and eof alone; only a real jump clears them.
            if (n != FModel.Pos() + 1) {
                FModel.current = v[static_cast<std::size_t>(n - 1)];
                FModel.bof = FModel.eof = false;
            }
            FData.SetRecNo(n);
            break;
        }
        case 5:
        case 6:
            InsertRow(op == 6);
            break;
        case 7:
            if (FModel.current >= 0) {
                const int at = FModel.current;
                FModel.rows.erase(FModel.rows.begin() + at);
                FData.Delete();
                // After the erase, index at holds the row that followed. Deleting 2 from 1, 2, 3
                // leaves 3 at index 1; deleting the last row leaves at past the end, and Settle
                // goes back to the last visible row.
                FModel.Settle(at);
                if (FModel.current >= 0)
                    FModel.bof = FModel.eof = false;
            }
            break;
        case 8:
            if (FModel.current >= 0) {
                FData.Edit();
                FData.FieldByName("V")->SetAsString("e" + std::to_string(step));
                if (Pick(0, 1)) {
                    FData.Post();
                    // Recorded only for a post; after a cancel the earlier text is still expected.
                    FValues[FModel.rows[static_cast<std::size_t>(FModel.current)]] = "e" + std::to_string(step);
                } else {
                    FData.Cancel();
                }
                // Starting an edit clears both flags, whether it is then posted or cancelled.
                FModel.bof = FModel.eof = false;
            }
            break;
        case 9:
            if (FModel.current >= 0) {
                FMark = FData.GetBookmark();
                // The id is kept and not the index, because inserts and deletes shift the indexes
                // under a bookmark.
                FMarkId = FModel.rows[static_cast<std::size_t>(FModel.current)];
            }
            break;
        case 10: {
            const auto it = std::find(FModel.rows.begin(), FModel.rows.end(), FMarkId);
            // A bookmark holds while its row exists and passes the filter, so one that is refused
            // now can become valid again when the filter is switched off.
            const bool valid = !FMark.empty() && it != FModel.rows.end() && FModel.Visible(FMarkId);
            EXPECT_EQ(FData.BookmarkValid(FMark), valid) << FTrace;
            if (valid) {
                FData.GotoBookmark(FMark);
                FModel.current = static_cast<int>(it - FModel.rows.begin());
                FModel.bof = FModel.eof = false;
            }
            break;
        }
        case 11:
            // Switches the filter off, or on with a divisor from 2 to 4. The model changes first
            // because the dataset's filter handler reads it. Both sides then start again at the
            // first visible row.
            FModel.divisor = FModel.divisor ? 0 : Pick(2, 4);
            FData.SetFilteredValue(FModel.divisor != 0);
            FModel.First();
            break;
        case 12: {
            // FNextId is not in use yet, so misses can occur even when no row was deleted. A miss
            // must leave the cursor and both flags as they were.
            const int id = Pick(1, FNextId);
            const auto it = std::find(FModel.rows.begin(), FModel.rows.end(), id);
            const bool found = it != FModel.rows.end() && FModel.Visible(id);
            EXPECT_EQ(FData.Locate("ID", Variant(id)), found) << FTrace;
            if (found) {
                FModel.current = static_cast<int>(it - FModel.rows.begin());
                FModel.bof = FModel.eof = false;
            }
            break;
        }
        default:
            // A window of one row is never resized, so a run that starts with 1, or is resized to
            // 1, keeps it to the end.
            if (FBuffers > 1 && Pick(0, 3) == 0) {
                FBuffers = Pick(1, 40);
                FLink.SetBufferCount(FBuffers);
            }
            break;
        }
        // Setting MODEL_TRACE in the environment prints both sides after each step, with hidden
        // rows marked by "h".
        if (std::getenv("MODEL_TRACE")) {
            std::string rows;
            for (int r : FModel.rows)
                rows += std::to_string(r) + (FModel.Visible(r) ? " " : "h ");
            std::fprintf(stderr, "%s: rows %s cur %d bof %d eof %d | data id %d bof %d eof %d\n", FTrace.c_str(),
                         rows.c_str(), FModel.current, FModel.bof, FModel.eof,
                         FData.IsEmpty() ? -1 : FData.FieldByName("ID")->AsInteger(), FData.Bof(), FData.Eof());
        }
        Check();
    }

    // A failed ASSERT returns only from this method, so the test's loop has to ask for fatal
    // failures itself before it goes on.
    void Check() {
        const auto v = FModel.VisibleIndexes();
        ASSERT_EQ(FData.State(), dsBrowse) << FTrace;
        ASSERT_EQ(FData.Bof(), FModel.bof) << FTrace;
        ASSERT_EQ(FData.Eof(), FModel.eof) << FTrace;
        ASSERT_EQ(FData.RecordCount(), static_cast<int>(v.size())) << FTrace;
        ASSERT_EQ(FData.IsEmpty(), v.empty()) << FTrace;
        // The window has to be as full as the visible rows allow: 40 buffers over 12 rows must
        // hold 12, also after deletes and resizes.
        const int expectedBuffered = std::min<int>(FData.BufferCount(), static_cast<int>(v.size()));
        ASSERT_EQ(FData.BufferedRecordCount(), expectedBuffered) << FTrace;
        if (v.empty())
            return;
        const int currentId = FModel.rows[static_cast<std::size_t>(FModel.current)];
        ASSERT_EQ(FData.FieldByName("ID")->AsInteger(), currentId) << FTrace;
        ASSERT_EQ(FData.RecNo(), FModel.Pos() + 1) << FTrace;
        // Every buffered row is the visible row at its distance from the active one.
        const int active = FData.ActiveRecord();
        const int pos = FModel.Pos();
        for (int i = 0; i < FData.BufferedRecordCount(); ++i) {
            // With the active row at position 10 and in buffer 3, buffer 0 must show position 7.
            const int at = pos - active + i;
            ASSERT_TRUE(at >= 0 && at < static_cast<int>(v.size())) << FTrace << " buffer " << i;
            const int id = FModel.rows[static_cast<std::size_t>(v[static_cast<std::size_t>(at)])];
            FData.SetActiveRecordIndex(i);
            const int seen = FData.FieldByName("ID")->AsInteger();
            const std::string value = FData.FieldByName("V")->AsString();
            // Put back before the checks, since a failed ASSERT would leave the method with the
            // wrong row active.
            FData.SetActiveRecordIndex(active);
            ASSERT_EQ(seen, id) << FTrace << " buffer " << i;
            ASSERT_EQ(value, ValueOf(id)) << FTrace << " buffer " << i;
        }
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

    std::string ValueOf(int id) const {
        auto it = FValues.find(id);
        return it != FValues.end() ? it->second : "v" + std::to_string(id);
    }

    TVectorDataSet::Row MakeRow(int id) {
        TVectorDataSet::Row row;
        row.Id = static_cast<std::uint32_t>(id);
        // A byte set to 1 stands ahead of each value: the ID takes bytes 1 to 4 and the text
        // starts at 6. The zero fill also ends the text. The layout depends on the two field
        // definitions in the constructor, so a change there has to be repeated here.
        row.Data.assign(1 + 4 + 1 + 9, '\0');
        row.Data[0] = 1;
        std::memcpy(row.Data.data() + 1, &id, 4);
        const std::string v = "v" + std::to_string(id);
        row.Data[5] = 1;
        std::memcpy(row.Data.data() + 6, v.data(), v.size());
        return row;
    }

    void InsertRow(bool append) {
        // Used up even when the insert is cancelled, so an id never names two different rows.
        const int id = FNextId++;
        const int before = FModel.current; // the row the new one goes before
        if (append)
            FData.Append();
        else
            FData.Insert();
        ASSERT_EQ(FData.State(), dsInsert) << FTrace;
        FData.FieldByName("ID")->SetAsInteger(id);
        FData.FieldByName("V")->SetAsString("v" + std::to_string(id));
        if (Pick(0, 3) == 0) {
            FData.Cancel();
            // A cancelled append comes to rest on the last row with eof set, while a cancelled
            // insert returns to the row it stood before, with both flags clear.
            if (append || before < 0)
                FModel.Last();
            else
                FModel.bof = FModel.eof = false;
            return;
        }
        FData.Post();
        int at;
        // On an empty view there is no row to insert before, so Insert() stores the row at the
        // end, as Append() does.
        if (append || before < 0) {
            FModel.rows.push_back(id);
            at = static_cast<int>(FModel.rows.size()) - 1;
        } else {
            FModel.rows.insert(FModel.rows.begin() + before, id);
            at = before;
        }
        // The filter may hide the row just posted. With divisor 2, an appended 6 is hidden and the
        // cursor rests on the last visible row instead.
        FModel.Settle(at);
        if (FModel.current >= 0)
            FModel.bof = FModel.eof = false;
    }

    std::mt19937 FRandom;
    // Declared before the source and the link, so these are destroyed while the dataset still
    // exists.
    TVectorDataSet FData;
    TDataSource FSource;
    TDataLink FLink;
    Model FModel;
    int FNextId = 1;
    int FBuffers = 1;
    TBookmark FMark;
    int FMarkId = 0;
    // Holds only the texts changed by a posted edit; for the other ids ValueOf falls back on "v"
    // and the id.
    std::map<int, std::string> FValues;
    std::string FTrace;
};

TEST(NavigationModel, RandomStepsMatchAPlainModel) {
    // The sizes cover an empty dataset, a single row, fewer rows than buffers, exactly as many (33
    // and 33), and 2000 rows seen through 13 buffers.
    struct Config {
        unsigned seed;
        int rows, buffers, steps;
    } configs[] = {
        {1, 0, 1, 300},    {2, 1, 1, 300},     {3, 5, 3, 400},   {4, 12, 40, 400}, {5, 60, 7, 600},
        {6, 200, 20, 600}, {7, 2000, 13, 250}, {8, 33, 33, 500}, {9, 3, 2, 400},
    };
    for (const Config &c : configs) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        ModelRun run(c.seed, c.rows, c.buffers);
        // Checks the freshly opened dataset too, before a step can hide a wrong start.
        run.Check();
        for (int step = 0; step < c.steps && !::testing::Test::HasFatalFailure(); ++step)
            run.Step(step);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace db
