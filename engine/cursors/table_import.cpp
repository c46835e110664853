// Records read from a delimited text file into the cursor's table: one line
// a record, split by the import scanner, each value converted by its
// field's type with the caller's date and time formats and decimal
// separator. The file is read in 64 KB chunks; a line left unfinished at a
// chunk's end is carried over to the start of the next.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/import_parser.h"
#include "engine/cursors/progress_steps.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/values/explicit_formats.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

constexpr size_t ImportChunkSize = 65536;
// The characters of a value the conversion reads.
constexpr size_t MaxImportValueLength = 512;
constexpr size_t ImportValueBufferSize = 1024;

// Whether Text holds a line end from Pos on.
bool HoldsLineEnd(std::string_view Text, size_t Pos) {
    return Pos < Text.size() && Text.find('\n', Pos) != std::string_view::npos;
}

} // namespace

int32_t TDataCursor::ImportTable(const std::string &ImportFileName, char Delimiter, uint16_t FieldCount,
                                 std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                                 const std::string &TimeFormat, char DecSeparator, bool ReadHeaders,
                                 bool SendProgress) {
    if (FRemote) {
        FRemote->TransferTable(REQUEST_IMPORTTABLE, ImportFileName, Delimiter,
                               Fields.first(std::min<size_t>(FieldCount, Fields.size())), DateFormat, TimeFormat,
                               DecSeparator, ReadHeaders, SendProgress);
        return 0;
    }
    OpenTable();
    rtl::TAtExit refresh([&] {
        try {
            ForceRefresh();
        } catch (...) {
            // The import's own error is the one to report.
        }
    });
    TEngineFile file(DataEngine());
    file.SetFileName(ImportFileName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    const int64_t fileSize = file.GetSize();
    TProgressSteps progress(*this, SendProgress);

    // The columns by field number of the cursor; 0 ignores a column.
    std::vector<uint16_t> columns;
    if (!ReadHeaders)
        for (uint16_t i = 0; i < FieldCount && i < Fields.size(); ++i)
            columns.push_back(Fields[i] == nullptr ? 0 : FieldNumberByName(Fields[i]->FieldName));

    TImportParser parser(this);
    parser.SetFieldDelimiter(Delimiter);
    parser.SetErrorCode(DUVUZO_IMPORTERROR);
    parser.SetErrorDBName(ProperDataDirectoryName());
    parser.SetErrorTableName(ProperTableName());
    parser.SetErrorContext("import data");

    std::vector<char> buffer(ImportChunkSize);
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    std::vector<char> value(ImportValueBufferSize);
    InitRecord(record.data());
    size_t tail = 0;
    int64_t readTotal = 0;
    int32_t line = 1;
    int32_t imported = 0;
    size_t column = 0;
    bool lineHasValues = false;
    bool onHeader = ReadHeaders;
    bool last = false;

    auto endLine = [&] {
        if (lineHasValues) {
            if (!onHeader) {
                AppendRecord(record.data(), false, true, false, false, false);
                ++imported;
            }
        } else if (onHeader) {
            parser.InvalidError("No fields specified");
        }
        onHeader = false;
        InitRecord(record.data());
        column = 0;
        lineHasValues = false;
    };
    auto storeValue = [&] {
        if (onHeader) {
            if (columns.size() <= column)
                columns.resize(column + 1, 0);
            columns[column] = FieldNumberByName(parser.TokenAsString());
            lineHasValues = true;
            return;
        }
        if (column >= columns.size())
            parser.InvalidError("Invalid number of fields");
        lineHasValues = true;
        const uint16_t number = columns[column];
        if (number == 0)
            return;
        const TFieldDefinition &field = *GetFieldDefinition(number);
        if (field.DataType == dtBlob) {
            PutField(number, record.data(), nullptr);
            return;
        }
        const std::string text = parser.TokenAsString().substr(0, MaxImportValueLength);
        value.assign(std::max<size_t>(ImportValueBufferSize, field.DataSize + 8u), char{0});
        std::memcpy(value.data(), text.data(), text.size());
        const auto type = static_cast<TDataType>(field.DataType);
        bool converted = true;
        if (type == dtDate || type == dtTime || type == dtTimestamp)
            converted = ImportDateTimeValue(value.data(), value.size(), type, DateFormat, TimeFormat);
        else if (type == dtFloat || type == dtBCD)
            converted = ImportNumberValue(value.data(), value.size(), type, field.DataDecimals, DecSeparator);
        else
            converted = ConvertFieldValue(dtString, static_cast<int32_t>(text.size() + 1), 0,
                                          reinterpret_cast<uint8_t *>(value.data()), value.size(), field.DataDecimals,
                                          field.DataSize, field.DataType, rtl::FormatSettings());
        if (!converted)
            parser.InvalidExpressionError();
        if (type == dtString && field.DataSize > 0)
            value[size_t(field.DataSize - 1)] = 0;
        PutField(number, record.data(), value.data());
    };

    while (!last) {
        const auto asked = static_cast<int32_t>(buffer.size() - tail);
        const int32_t got = file.Read(buffer.data() + tail, asked, true);
        readTotal += got;
        last = got < asked || readTotal >= fileSize;
        const std::string_view text(buffer.data(), tail + size_t(got));
        tail = 0;
        parser.SetExpression(text);
        parser.SetCurLine(line);
        if (columns.empty() && !ReadHeaders)
            parser.InvalidError("No fields specified");
        bool chunkDone = false;
        while (!chunkDone) {
            const int token = parser.NextToken();
            if (token == ImportCR || token == ImportLF) {
                // A CR must be followed by LF; a bare LF ends a line too.
                if (token == ImportCR) {
                    const int next = parser.NextToken();
                    // A line end split by the chunk's end: the line does not
                    // fit the buffer.
                    if (next == ImportEndOfText && !last)
                        parser.InvalidExpressionError();
                    if (next != ImportLF)
                        parser.ExpectedTokenError('\n');
                }
                endLine();
                parser.IncLine();
                line = parser.CurLine();
                // A line not wholly in this chunk is read with the next.
                if (!last && !HoldsLineEnd(text, parser.Ptr())) {
                    tail = text.size() - parser.Ptr();
                    std::memmove(buffer.data(), buffer.data() + parser.Ptr(), tail);
                    chunkDone = true;
                }
            } else if (token == ImportEndOfText) {
                if (!last)
                    parser.InvalidExpressionError();
                if (lineHasValues && !onHeader) {
                    AppendRecord(record.data(), false, true, false, false, false);
                    ++imported;
                }
                chunkDone = true;
            } else if (token == static_cast<unsigned char>(Delimiter)) {
                ++column;
            } else {
                storeValue();
            }
        }
        progress.Report(readTotal, fileSize);
    }
    progress.Finish();
    return imported;
}

} // namespace engine
