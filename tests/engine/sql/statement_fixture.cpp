/*
 * Runs SQL from text to rows for the statement tests. PrepareText builds the statement kept in
 * FRun, Execute packs the parameters and runs it, and RowsOf walks the result cursor and turns
 * each visible value into text; Select chains the three. FRun lives until the next PrepareText or
 * the tear-down, so Execute needs a PrepareText before it. Other helpers change data through a
 * statement of their own, in this process or a child one, fill memo tables through a cursor, and
 * give the session the callbacks with which the engine acts as a server.
 */
#include "statement_fixture.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "engine/storage/tables/byte_image.h"

namespace engine::testing {

ParamValue IntParam(int32_t Value) {
    ParamValue value;
    value.Of = ParamValue::IsInteger;
    value.Integer = Value;
    return value;
}

ParamValue FloatParam(double Value) {
    ParamValue value;
    value.Of = ParamValue::IsFloat;
    value.Float = Value;
    return value;
}

ParamValue TextParam(std::string Value) {
    ParamValue value;
    value.Of = ParamValue::IsText;
    value.Text = std::move(Value);
    return value;
}

ParamValue BareTextParam(std::string Value) {
    ParamValue value = TextParam(std::move(Value));
    value.Terminated = false;
    return value;
}

ParamValue MemoParam(std::string Value) {
    ParamValue value;
    value.Of = ParamValue::IsMemo;
    value.Text = std::move(Value);
    return value;
}

// Each value takes one flag byte, 0 for NULL and 1 otherwise, followed by its data; Offset points
// at the flag, while DataSize counts the data alone. For the integer 7 and the text "ab", the
// integer has Offset 0 and DataSize 4, the text has Offset 5 and DataSize 3 with its terminator,
// and the area is 9 bytes long. Offset is 16 bits wide, so a value must start below 65536.
TProcedureParams PackParams(const std::vector<ParamValue> &Values) {
    TProcedureParams params;
    for (const ParamValue &value : Values) {
        TFieldDefinition definition;
        definition.Offset = static_cast<uint16_t>(params.Values.size());
        std::vector<uint8_t> bytes;
        switch (value.Of) {
        // A NULL is typed as an integer and still takes 4 data bytes; its flag byte is what marks
        // it.
        case ParamValue::IsNull:
        case ParamValue::IsInteger:
            definition.DataType = dtInteger;
            bytes.resize(4);
            std::memcpy(bytes.data(), &value.Integer, 4);
            break;
        case ParamValue::IsFloat:
            definition.DataType = dtFloat;
            bytes.resize(8);
            std::memcpy(bytes.data(), &value.Float, 8);
            break;
        case ParamValue::IsText:
            definition.DataType = dtString;
            bytes.assign(value.Text.begin(), value.Text.end());
            if (value.Terminated)
                bytes.push_back(0);
            break;
        case ParamValue::IsMemo:
            definition.DataType = dtBlob;
            definition.SubType = sdtMemo;
            {
                // The two offsets count from the flag byte, so the area is filled from its start
                // and copied without its first byte, whose place the flag pushed below takes. The
                // reference is the memo's index in Blobs, read before the memo is added: 0 for the
                // first, 1 for the second.
                uint8_t area[BlobParamAreaSize] = {};
                TImageWriter writer(area, BlobParamAreaSize);
                writer.I32(BlobParamLengthOffset, static_cast<int32_t>(value.Text.size()));
                writer.I32(BlobParamReferenceOffset, static_cast<int32_t>(params.Blobs.size()));
                bytes.assign(area + 1, area + BlobParamAreaSize);
            }
            params.Blobs.emplace_back(value.Text.begin(), value.Text.end());
            break;
        }
        definition.DataSize = static_cast<uint16_t>(bytes.size());
        params.Values.push_back(value.Of == ParamValue::IsNull ? 0 : 1);
        params.Values.insert(params.Values.end(), bytes.begin(), bytes.end());
        params.Definitions.push_back(definition);
    }
    return params;
}

void StatementTest::SetUp() {
    JoinTest::SetUp();
    FSession->SetPrivateDirectory(FPrivate.Path());
}

void StatementTest::TearDown() {
    // The statement was made on the fixture's database, so it goes before that is torn down.
    FRun.reset();
    JoinTest::TearDown();
}

TQueryStatement &StatementTest::PrepareText(std::string_view Text, bool WantLive, int32_t MaxRows) {
    // Dropping the old statement first keeps two from being alive at once; the assignment alone
    // would build the new one before destroying the old.
    FRun.reset();
    FRun = std::make_unique<TQueryStatement>(Database());
    FRun->SetWantLiveResult(WantLive);
    FRun->SetMaxNumOfRows(MaxRows);
    FRun->PrepareStatement(Text);
    return *FRun;
}

TDataCursor *StatementTest::Execute(const std::vector<ParamValue> &Params, bool Plan) {
    TDataCursor *result = nullptr;
    const TProcedureParams packed = PackParams(Params);
    FCompleted = FRun->ExecuteStatement(result, static_cast<uint16_t>(Params.size()), packed, Plan, FPlanText);
    return result;
}

std::vector<TextRow> StatementTest::Select(std::string_view Text, const std::vector<ParamValue> &Params) {
    PrepareText(Text);
    TDataCursor *result = Execute(Params);
    // A statement without a result cursor and a SELECT without rows both come back as an empty
    // list.
    return result != nullptr ? RowsOf(*result) : std::vector<TextRow>{};
}

namespace {

std::string ValueText(TDataCursor &Cursor, const TFieldDefinition &Field, uint8_t *Record) {
    if (Field.DataType == dtBlob) {
        int32_t size = 0;
        int32_t opened = 0;
        Cursor.OpenBlob(Field.FieldNum, Record, bmReadOnly, false, false, opened);
        Cursor.GetBlobSize(Field.FieldNum, Record, size, false);
        std::string text(static_cast<size_t>(size), '\0');
        int32_t read = 0;
        if (size > 0)
            Cursor.GetBlob(Field.FieldNum, Record, 0, text.data(), size, read, false);
        Cursor.FreeBlob(Field.FieldNum, Record, false, false);
        // Size 0 reads as "NULL", so an empty memo is not told apart from an unset one.
        return size == 0 ? "NULL" : text;
    }
    // The 8 spare zero bytes give the fixed-size copies below enough to read whatever DataSize
    // says, and they end a string that fills its field.
    std::vector<uint8_t> value(static_cast<size_t>(Field.DataSize) + 8, 0);
    bool blank = false;
    Cursor.GetField(Field.FieldNum, Record, value.data(), blank);
    if (blank)
        return "NULL";
    std::ostringstream out;
    switch (Field.DataType) {
    case dtString:
        return reinterpret_cast<const char *>(value.data());
    case dtSmallInt: {
        int16_t v = 0;
        std::memcpy(&v, value.data(), 2);
        out << v;
        break;
    }
    case dtWord:
    case dtBoolean: {
        uint16_t v = 0;
        std::memcpy(&v, value.data(), 2);
        out << v;
        break;
    }
    case dtInteger:
    case dtDate:
    case dtTime: {
        int32_t v = 0;
        std::memcpy(&v, value.data(), 4);
        out << v;
        break;
    }
    case dtLargeInt: {
        int64_t v = 0;
        std::memcpy(&v, value.data(), 8);
        out << v;
        break;
    }
    case dtFloat:
    case dtTimestamp: {
        double v = 0;
        std::memcpy(&v, value.data(), 8);
        // The stream keeps six significant digits by default: 2.0 gives 2, 0.25 gives 0.25 and
        // 1234567.0 gives 1.23457e+06. A timestamp prints as its raw number.
        out << v;
        break;
    }
    default:
        out << "?";
    }
    return out.str();
}

} // namespace

void StatementTest::ChangeIn(TDataDirectory &Database, const std::string &Sql) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Sql);
    TDataCursor *none = nullptr;
    std::string plan;
    statement.ExecuteStatement(none, 0, {}, false, plan);
}

void StatementTest::ChangeInAnotherProcess(const std::vector<std::string> &Changes) {
    // The child starts a session of its own instead of using FSession, and Join waits for its exit
    // code, so the changes are finished when the caller goes on.
    ChildProcess child(FComponent, [&](ChildProcess &) {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        TDataDirectory &database = Database(session);
        for (const std::string &sql : Changes)
            ChangeIn(database, sql);
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
}

std::vector<TextRow> StatementTest::RowsOf(TDataCursor &Cursor) {
    std::vector<TextRow> rows;
    std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        TextRow row;
        // Columns are walked by position, from 1, but read by FieldNum, so a row follows the
        // column order even where the numbers do not.
        for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
            const TFieldDefinition &field = *Cursor.GetFieldDefinitionByPos(i);
            if (!field.Hidden)
                row.push_back(ValueText(Cursor, field, record.data()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> StatementTest::ColumnNames(TDataCursor &Cursor) {
    std::vector<std::string> names;
    for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
        if (!Cursor.GetFieldDefinitionByPos(i)->Hidden)
            names.push_back(Cursor.GetFieldDefinitionByPos(i)->FieldName);
    return names;
}

void StatementTest::MakeMemoTable(const std::string &Name, const std::vector<std::string> &Memos) {
    SqlTable table;
    table.Fields = {Field("k", dtInteger), Field("m", dtBlob, 0, sdtMemo)};
    table.Indexes[0].KeyFields[0] = 1;
    table.Indexes[0].KeyFieldCount = 1;
    CreateTable(Name, table);
    std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
    cursor->OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    int32_t key = 0;
    for (const std::string &memo : Memos) {
        cursor->InitRecord(record.data());
        ++key;
        cursor->PutField(1, record.data(), &key);
        // An empty text never opens the BLOB, which leaves the column as InitRecord set it. The
        // memos "a", "" and "b" give the keys 1, 2 and 3, with m NULL in the second record.
        if (!memo.empty()) {
            int32_t opened = 0;
            cursor->OpenBlob(2, record.data(), bmReadWrite, false, false, opened);
            cursor->PutBlob(2, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
        }
        cursor->AppendRecord(record.data(), false, true, false, false, false);
    }
    cursor->CloseCursor(false);
}

std::vector<std::string> StatementTest::PrivateFiles() {
    std::vector<std::string> files;
    // The order of a directory walk is unspecified, so callers cannot rely on the order of the
    // names.
    for (const auto &entry : std::filesystem::directory_iterator(FPrivate.Path()))
        if (entry.path().filename().string() != FComponent.Engine().LockFileName())
            files.push_back(entry.path().filename().string());
    return files;
}

void StatementTest::ActAsServer(std::function<std::string(const std::string &Name)> Path,
                                std::function<void(uint8_t Right)> Check) {
    // The callbacks hold copies of Path and Check, as they run after this call has returned.
    FSession->SetGetPathCallback(0, [Path](TCallbackClientData, const std::string &Name, std::string &Folder) {
        Folder = Path(Name);
        return true;
    });
    FSession->SetGetRightsCallback(0, [](TCallbackClientData, std::string &, int32_t &Rights) {
        Rights = 0x7F;
        return true;
    });
    FSession->SetCheckRightsCallback(0, [Check](TCallbackClientData, TDataDirectory *, uint8_t Right) {
        Check(Right);
        return true;
    });
    // Server mode goes on last, once the three callbacks are in place.
    Engine().SetIsServer(true);
}

} // namespace engine::testing
