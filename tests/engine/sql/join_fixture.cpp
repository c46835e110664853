/*
 * Builds the small tables that join tests query and runs a statement as far as its candidate rows.
 * MakeTable numbers the rows from 1 in field 1 and Candidates reads that same field back, so a
 * result names each row by its position in the JoinTable. Candidates walks a query that Prepare
 * has already set up; Rows does both steps. PlanText belongs after a run, because Candidates
 * empties the plan before it starts.
 */
#include "join_fixture.h"

#include <algorithm>

#include "../storage/tables/table_fixture.h"

namespace engine::testing {

// Years are counted from March, which puts a leap day at the end of its year: for 0001-01-01, y is
// 0 and doy and doe are 306, giving -719162 and then day 1. The digits must stand at fixed places;
// the separators are not checked.
int32_t DayNumber(std::string_view IsoDate) {
    const int y0 = std::stoi(std::string(IsoDate.substr(0, 4)));
    const unsigned m = static_cast<unsigned>(std::stoi(std::string(IsoDate.substr(5, 2))));
    const unsigned d = static_cast<unsigned>(std::stoi(std::string(IsoDate.substr(8, 2))));
    // Days since 1970-01-01 of the proleptic Gregorian calendar.
    const int y = y0 - (m <= 2 ? 1 : 0);
    // Rounds down for a negative y, so yoe stays within 0 to 399: y = -1 gives era -1 and yoe 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days1970 = int64_t(era) * 146097 + int64_t(doe) - 719468;
    // 1970-01-01 is day 719163 counted from 0001-01-01 as day 1.
    return static_cast<int32_t>(days1970 + 719163);
}

void JoinTest::MakeTable(const JoinTable &Table) {
    SqlTable made;
    made.Fields.push_back(Field("k", dtInteger));
    for (const JoinColumn &column : Table.Columns)
        made.Fields.push_back(Field(column.Name, column.DataType, column.Length));
    made.Indexes[0].KeyFields[0] = 1;
    made.Indexes[0].KeyFieldCount = 1;
    made.Indexes[0].KeyUnique = true;
    for (size_t i = 0; i < Table.Columns.size(); ++i) {
        if (!Table.Columns[i].Indexed)
            continue;
        // The count is raised before it is used, so a secondary index never overwrites slot 0, the
        // primary key.
        TIndexDefinition &index = made.Indexes[++made.IndexCount];
        index.IndexName = "By" + Table.Columns[i].Name;
        index.KeyFieldCount = 1;
        // Fields count from 1 and k is the first, so Columns[0] is field 2.
        index.KeyFields[0] = static_cast<uint16_t>(i + 2);
    }
    CreateTable(Table.Name, made);
    std::unique_ptr<TDataCursor> cursor = NewCursor(Table.Name, true);
    cursor->OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    int32_t key = 0;
    for (const auto &row : Table.Rows) {
        cursor->InitRecord(record.data());
        ++key;
        cursor->PutField(1, record.data(), &key);
        for (size_t i = 0; i < row.size(); ++i) {
            const int32_t number = static_cast<int32_t>(i + 2);
            const JoinValue &value = row[i];
            // The alternative held, not the column's type, decides what the pointer refers to, so
            // a value has to suit its column. Only text is adapted, becoming a day number for a
            // date column.
            if (std::holds_alternative<std::monostate>(value)) {
                cursor->PutField(number, record.data(), nullptr);
            } else if (const auto *integer = std::get_if<int32_t>(&value)) {
                cursor->PutField(number, record.data(), integer);
            } else if (const auto *real = std::get_if<double>(&value)) {
                cursor->PutField(number, record.data(), real);
            } else {
                const std::string &text = std::get<std::string>(value);
                if (Table.Columns[i].DataType == dtDate) {
                    const int32_t day = DayNumber(text);
                    cursor->PutField(number, record.data(), &day);
                } else {
                    cursor->PutField(number, record.data(), text.c_str());
                }
            }
        }
        cursor->AppendRecord(record.data(), false, true, false, false, false);
    }
}

TDataQuery &JoinTest::Prepare(std::string_view Text, bool Plan) {
    TDataQuery &query = ParseStatement(Text);
    Statement().SetGeneratePlan(Plan);
    for (const auto &table : query.FSourceTables)
        table->Open(0, false);
    query.PrepareJoins(true);
    return query;
}

std::vector<KeyRow> JoinTest::Candidates(TDataQuery &Query, bool Backward) {
    Statement().Plan().clear();
    Query.BeginCandidates();
    std::vector<const TSourceTable *> tables;
    for (const auto &table : Query.FSourceTables)
        tables.push_back(table.get());
    // Sorts a separate list of pointers, so keys come out in FROM order while the query's own
    // table order stays as it is.
    std::sort(tables.begin(), tables.end(),
              [](const TSourceTable *A, const TSourceTable *B) { return A->FOutputOrder < B->FOutputOrder; });
    std::vector<KeyRow> rows;
    for (bool more = Backward ? Query.LastCandidate() : Query.FirstCandidate(); more;
         more = Backward ? Query.PriorCandidate() : Query.NextCandidate()) {
        KeyRow row;
        for (const TSourceTable *table : tables) {
            if (table->NoRecord()) {
                row.push_back("-");
                continue;
            }
            int32_t key = 0;
            bool blank = false;
            table->GetDataCursor()->GetField(1, table->CurRecordBuffer().data(), &key, blank);
            row.push_back(std::to_string(key));
        }
        rows.push_back(std::move(row));
    }
    // Rows compare as text, "10" before "2" and "-" before any digit, so an expected list needs
    // the same sorting. Duplicates are kept, and a row delivered twice shows up as a difference.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<KeyRow> JoinTest::Rows(std::string_view Text) {
    return Candidates(Prepare(Text));
}

std::string JoinTest::PlanText() {
    std::string text;
    for (std::string entry : Statement().Plan()) {
        for (size_t at = entry.find("\r\n"); at != std::string::npos; at = entry.find("\r\n", at))
            entry.replace(at, 2, " ");
        // Searching again from the same place shrinks a longer run to one space. It follows the CR
        // LF step because that step can itself leave two spaces together.
        for (size_t at = entry.find("  "); at != std::string::npos; at = entry.find("  ", at))
            entry.erase(at, 1);
        text += entry;
        text += "\n";
    }
    return text;
}

} // namespace engine::testing
