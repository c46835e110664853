/*
 * Fills an indexed table inside one transaction, then runs SQL text against it, so that tests can
 * change many rows and count what is left. A run that should fail takes the same prepare and
 * execute path, with its error caught and returned.
 */
#include "change_fixture.h"

namespace engine::testing {

void ChangeTest::TearDown() {
    // Cleared before the base class tears down, so a trigger set by a test is not in place during
    // that work.
    Engine().SetTriggerCallback(0, nullptr);
    StatementTest::TearDown();
}

void ChangeTest::MakeBig(int32_t Rows) {
    SqlTable big;
    big.Fields = {Field("k", dtInteger), Field("v", dtInteger), Field("p", dtString, 200)};
    big.Indexes[0].KeyFields[0] = 1;
    big.Indexes[0].KeyFieldCount = 1;
    big.Indexes[0].KeyUnique = true;
    // Slot 0 is the primary key and is not counted, so 1 covers ByV in slot 1.
    big.IndexCount = 1;
    big.Indexes[1].IndexName = "ByV";
    big.Indexes[1].KeyFields[0] = 2;
    big.Indexes[1].KeyFieldCount = 1;
    big.Indexes[1].KeyUnique = true;
    CreateTable("big", big);
    std::unique_ptr<TDataCursor> cursor = NewCursor("big", true);
    cursor->OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    // One write of the files for all the rows.
    Database().StartTransaction();
    for (int32_t k = 1; k <= Rows; ++k) {
        cursor->InitRecord(record.data());
        cursor->PutField(1, record.data(), &k);
        cursor->PutField(2, record.data(), &k);
        cursor->PutField(3, record.data(), "pad");
        cursor->AppendRecord(record.data(), false, true, false, false, false);
    }
    Database().CommitTransaction(false, true);
    cursor->CloseCursor(false);
}

void ChangeTest::Run(std::string_view Sql) {
    PrepareText(Sql);
    Execute();
}

RaisedError ChangeTest::RunFailing(std::string_view Sql) {
    return ErrorOf([&] { Run(Sql); });
}

std::string ChangeTest::Count(std::string_view Where) {
    return Select("SELECT COUNT(*) FROM big" + std::string(Where)).at(0).at(0);
}

} // namespace engine::testing
