// The records of a cursor's view written to a delimited text file, one line
// each, every value by its field's type with the caller's date and time
// formats and decimal separator, so that the import reads the file back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/progress_steps.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/values/explicit_formats.h"
#include "platform/rtl/format_settings.h"

namespace engine {

namespace {

constexpr size_t ExportFlushSize = 65535;
// One more than the 512 characters of a value that can reach the file, leaving room for the
// terminator.
constexpr size_t ExportTextSize = 513;
constexpr size_t ExportValueBufferSize = 1024;

// Text in double quotes, each double quote inside doubled.
std::string Quoted(std::string_view Text) {
    // The text say "hi" becomes "say ""hi""".
    std::string out = "\"";
    for (const char c : Text) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

// A value that would not read back as it stands: it holds the delimiter,
// a quote or a line end, or starts with a blank the import would skip.
bool NeedsQuotes(std::string_view Text, char Delimiter) {
    // With a comma as delimiter the number text 1,5 needs quotes; with a semicolon it does not.
    return (!Text.empty() && Text.front() == ' ') ||
           Text.find_first_of(std::string{Delimiter, '"', '\'', '\r', '\n'}) != std::string_view::npos;
}

} // namespace

// Returns the number of records written, without the header line. A remote cursor hands the whole
// job over and returns 0 instead.
int32_t TDataCursor::ExportTable(const std::string &ExportFileName, char Delimiter, uint16_t FieldCount,
                                 std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                                 const std::string &TimeFormat, char DecSeparator, bool WriteHeaders,
                                 bool SendProgress) {
    if (FRemote) {
        FRemote->TransferTable(REQUEST_EXPORTTABLE, ExportFileName, Delimiter,
                               Fields.first(std::min<size_t>(FieldCount, Fields.size())), DateFormat, TimeFormat,
                               DecSeparator, WriteHeaders, SendProgress);
        return 0;
    }
    OpenTable();
    // The loop below indexes Fields up to FieldCount, so this test has to come first.
    if (FieldCount == 0 || Fields.size() < FieldCount)
        CheckError(DUVUZO_EXPORTERROR, "No fields specified for export data");
    // The caller's definitions supply only names; types and sizes are later taken from the
    // cursor's own definitions through these numbers.
    std::vector<uint16_t> columns;
    for (uint16_t i = 0; i < FieldCount; ++i)
        columns.push_back(FieldNumberByName(Fields[i]->FieldName));

    TEngineFile file(DataEngine());
    file.SetFileName(ExportFileName);
    file.SetExclusive(true);
    file.CreateFile();
    std::string out;
    // Flushes before adding, so a piece is never split between buffers: with 65530 bytes held, a
    // piece of 10 writes those 65530 out and starts the buffer again with 10.
    auto append = [&](std::string_view Piece) {
        if (out.size() + Piece.size() > ExportFlushSize) {
            file.Write(out.data(), static_cast<int32_t>(out.size()));
            out.clear();
        }
        out.append(Piece);
    };

    if (WriteHeaders) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                append(std::string(1, Delimiter));
            append(GetFieldDefinition(columns[i])->FieldName);
        }
        append("\r\n");
    }

    TProgressSteps progress(*this, SendProgress);
    const int32_t total = TotalRecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    std::vector<char> value(ExportValueBufferSize);
    int32_t written = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                append(std::string(1, Delimiter));
            const TFieldDefinition &field = *GetFieldDefinition(columns[i]);
            bool blank = true;
            // Zeroed again for every value, so nothing of a longer earlier value remains behind a
            // shorter one. It grows for wide fields: a data size of 2000 gives 2008 bytes, a small
            // one the usual 1024.
            value.assign(std::max<size_t>(ExportValueBufferSize, field.DataSize + 8u), char{0});
            GetField(columns[i], record.data(), value.data(), blank);
            // The delimiter has already been written, so a null or BLOB still keeps its column:
            // values A, null and C come out as "A",,"C".
            if (blank || field.DataType == dtBlob)
                continue;
            const auto type = static_cast<TDataType>(field.DataType);
            bool converted = true;
            // The value is converted to text inside its own buffer, which is why the buffer's full
            // size is passed along and the text is read back from it below.
            if (type == dtDate || type == dtTime || type == dtTimestamp)
                converted = ExportDateTimeValue(value.data(), value.size(), type, DateFormat, TimeFormat);
            else if (type == dtFloat || type == dtBCD)
                converted = ExportNumberValue(value.data(), value.size(), type, DecSeparator);
            else
                converted = ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals,
                                              reinterpret_cast<uint8_t *>(value.data()), value.size(), 0,
                                              ExportTextSize, dtString, rtl::FormatSettings());
            if (!converted)
                DataEngine().RaiseError(DUVUZO_EXPORTERROR, {.DatabaseName = ProperDataDirectoryName(),
                                                             .TableName = ProperTableName(),
                                                             .FieldName = field.FieldName,
                                                             .Message = "Error exporting data value"});
            // The search for the terminator is bounded, so at most 512 characters are taken even
            // if none is found.
            const std::string text(value.data(), ::strnlen(value.data(), ExportTextSize - 1));
            // Strings are quoted whatever they hold, which keeps a string of digits apart from a
            // number. An empty string writes nothing, exactly like a null.
            if (type == dtString)
                append(text.empty() ? std::string() : Quoted(text));
            else
                append(NeedsQuotes(text, Delimiter) ? Quoted(text) : text);
        }
        append("\r\n");
        ++written;
        progress.Report(written, total);
    }
    // Writes the remainder that never reached the flush size; without it the end of the export
    // would be lost. It must come before the file is closed.
    if (!out.empty())
        file.Write(out.data(), static_cast<int32_t>(out.size()));
    file.CloseFile();
    progress.Finish();
    return written;
}

} // namespace engine
