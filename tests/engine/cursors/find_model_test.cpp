// Random tables with deleted slots, searched and ranged in the order of every
// index: Find (soft, by leading fields, by a partial name), SetRange (prefixes,
// a descending field, open bounds) and Locate agree with the rows sorted in
// memory, across leaves.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>

#include "find_fixture.h"

namespace engine::testing {
namespace {

struct FindModelCase {
    uint32_t Seed;
    int Rows;
};

// Key fields of each index, and whether the next field after Fields leading
// ones is a name (a partial length applies to it).
int KeyFields(int32_t Index) {
    return Index == KeyNameNoCase || Index == KeyCode ? 1 : 2;
}

bool NameAfter(int32_t Index, int Fields) {
    return (Fields == 0 && (Index == KeyNameCode || Index == KeyNameNoCase)) ||
           (Fields == 1 && Index == KeyGroupDownName);
}

bool Unique(int32_t Index) {
    return Index == KeyGroupCode || Index == KeyNameCode || Index == KeyCode;
}

class FindModel : public FindTest, public ::testing::WithParamInterface<FindModelCase> {
protected:
    // Distinct codes, few groups, short names that repeat in either case;
    // then a fifth of the rows deleted.
    TDataCursor &Fill() {
        MakeFindTable("modelo");
        TableBuilder builder(OpenRows("modelo"));
        std::mt19937 random(GetParam().Seed);
        std::vector<int32_t> codes(size_t(GetParam().Rows));
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = int32_t(i) * 3 - 100;
        std::shuffle(codes.begin(), codes.end(), random);
        for (int32_t code : codes)
            Add(builder, {.Code = code, .Group = int32_t(random() % 5), .Name = RandomName(random)});
        RemoveAFifth(builder, random);
        return OpenRows("modelo");
    }
    static std::string RandomName(std::mt19937 &Random) {
        std::string name;
        const int length = 1 + int(Random() % 4);
        for (int i = 0; i < length; ++i)
            name += char((Random() % 2 ? 'a' : 'A') + Random() % 3);
        return name;
    }
    // A probe: an existing row's values half of the time, else new ones.
    TableRow Probe(std::mt19937 &Random) const {
        if (Random() % 2)
            return FRows[Random() % FRows.size()];
        return {.Code = int32_t(Random() % 1000) - 150, .Group = int32_t(Random() % 7) - 1, .Name = RandomName(Random)};
    }
};

TEST_P(FindModel, SearchesAndRangesAgreeWithTheSortedRows) {
    TDataCursor &cursor = Fill();
    std::mt19937 random(GetParam().Seed + 1);
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    for (int32_t index : FindIndexes) {
        SCOPED_TRACE("index " + std::to_string(index));
        const std::vector<TableRow> order = Sorted(index);
        const int keyFields = KeyFields(index);

        // Find: the first row at or after the probe over the compared bytes.
        for (int trial = 0; trial < 60; ++trial) {
            Use(cursor, index);
            const TableRow probe = Probe(random);
            const int fields = int(random() % (keyFields + 1));
            const int partial = NameAfter(index, fields) && random() % 2 ? 1 + int(random() % 3) : 0;
            const bool soft = random() % 2;
            SCOPED_TRACE(std::to_string(trial) + ": " + std::to_string(probe.Group) + " " + probe.Name + " " +
                         std::to_string(probe.Code) + " fields " + std::to_string(fields) + " partial " +
                         std::to_string(partial) + (soft ? " soft" : ""));
            const bool prefix = (fields > 0 && fields < keyFields) || !Unique(index) || (fields == 0 && partial > 0);
            const int compared = fields == 0 && partial == 0 ? keyFields : fields;
            auto at = std::find_if(order.begin(), order.end(), [&](const TableRow &Row) {
                return CompareRows(index, Row, probe, compared, partial) >= 0;
            });
            const bool found = at != order.end() && CompareRows(index, *at, probe, compared, partial) == 0;
            ASSERT_EQ(cursor.Find(false, RecordOf(cursor, probe).data(), fields, soft, partial, record.data()), found);
            if (!found && !prefix && !soft) {
                // A miss of a whole key stays before the first record.
                EXPECT_TRUE(cursor.IsBOF());
                continue;
            }
            const TableRow &expected = at != order.end() ? *at : order.back();
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), expected.Number);
            EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), expected.Number);
            EXPECT_EQ(cursor.GetRecordNumber(), int32_t(at - order.begin()) + (at == order.end() ? 0 : 1));
        }

        // Ranges: bounds over some leading fields, or none.
        for (int trial = 0; trial < 25; ++trial) {
            Use(cursor, index);
            std::optional<TableRow> begin, end;
            if (random() % 4)
                begin = Probe(random);
            if (random() % 4)
                end = Probe(random);
            // 0 takes every field, of the key or (not unique) before the ID.
            const int beginFields = int(random() % (keyFields + 1));
            const int endFields = int(random() % (keyFields + 1));
            auto bounded = [&](const std::optional<TableRow> &Bound, int Fields) {
                return Fields == 0 ? (Unique(index) && Bound ? -1 : keyFields) : Fields;
            };
            std::vector<int32_t> expected;
            for (const TableRow &row : order) {
                const TableRow &r = row;
                if (begin && CompareRows(index, r, *begin, bounded(begin, beginFields)) < 0)
                    continue;
                if (end && CompareRows(index, r, *end, bounded(end, endFields)) > 0)
                    continue;
                expected.push_back(row.Number);
            }
            std::vector<uint8_t> low, high;
            if (begin)
                low = RecordOf(cursor, *begin);
            if (end)
                high = RecordOf(cursor, *end);
            cursor.SetRange(false, begin ? low.data() : nullptr, beginFields, end ? high.data() : nullptr, endFields);
            ASSERT_EQ(cursor.GetRecordCount(), int32_t(expected.size())) << trial;
            ASSERT_EQ(Walk(cursor), expected) << trial;
            cursor.ResetRange();
            ASSERT_EQ(cursor.GetRecordCount(), int32_t(order.size()));
        }
    }

    // Locate through each index's leading fields, the cursor on another
    // index or its own: the first row of that index's order that holds the
    // values.
    struct LocateWay {
        std::vector<uint16_t> Fields;
        bool IsCaseInsensitive;
        int32_t Through;
    };
    const LocateWay ways[] = {
        {{RowGroup}, false, KeyGroupCode}, {{RowName}, false, KeyNameCode},
        {{RowName}, true, KeyNameNoCase},  {{RowGroup, RowName}, false, KeyGroupDownName},
        {{RowCode}, false, KeyCode},
    };
    for (const LocateWay &way : ways) {
        const std::vector<TableRow> order = Sorted(way.Through);
        for (int trial = 0; trial < 30; ++trial) {
            const int32_t active = FindIndexes[random() % std::size(FindIndexes)];
            Use(cursor, active);
            const int steps = int(random() % 5);
            for (int i = 0; i < steps; ++i)
                cursor.GetNextRecord(nullptr);
            const int32_t before = cursor.GetPhysicalRecordNumber();
            const TableRow probe = Probe(random);
            SCOPED_TRACE("through " + std::to_string(way.Through) + " on " + std::to_string(active) + ": " +
                         std::to_string(probe.Group) + " " + probe.Name + " " + std::to_string(probe.Code));
            auto at = std::find_if(order.begin(), order.end(), [&](const TableRow &Row) {
                return CompareRows(way.Through, Row, probe, int(way.Fields.size())) == 0;
            });
            const bool found = at != order.end();
            ASSERT_EQ(cursor.Locate(int32_t(way.Fields.size()), way.Fields, RecordOf(cursor, probe).data(),
                                    way.IsCaseInsensitive, 0, record.data()),
                      found);
            if (found) {
                EXPECT_EQ(cursor.GetPhysicalRecordNumber(), at->Number);
                EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), at->Number);
            } else if (active != way.Through) {
                EXPECT_EQ(cursor.GetPhysicalRecordNumber(), before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, FindModel, ::testing::Values(FindModelCase{5, 500}, FindModelCase{17, 260}),
                         [](const auto &Info) { return "Seed" + std::to_string(Info.param.Seed); });

} // namespace
} // namespace engine::testing
