// Delimited-text import and export, against Python's csv module as an
// independent reader and writer (tests/data/engine/delimited_text/
// csv_oracle.py), with the scanner's and the transfers' edge cases.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "engine/cursors/import_parser.h"
#include "record_changes_fixture.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// One row of the random table: Code, Name, Amount (a float), Day (a date),
// Hour (a time); nullopt for NULL.
struct TextRow {
    int32_t Code = 0;
    std::optional<std::string> Name{};
    std::optional<double> Amount{};
    std::optional<int32_t> Day{};  // day number, 0001-01-01 = 1
    std::optional<int32_t> Hour{}; // milliseconds since midnight
    // Calendar parts of Day, kept for writing its text. They must be set together with Day; rows
    // read back from a table leave them empty, and ExpectSame does not compare them.
    std::optional<int32_t> Year{}, Month{}, Date{};
};

constexpr uint16_t CodeField = 1, NameField = 2, AmountField = 3, DayField = 4, HourField = 5;

// Days from 0001-01-01 (day 1) to the civil date.
int32_t DayNumber(int32_t Y, int32_t M, int32_t D) {
    // Counts years from March, so that the leap day comes last and January and February belong to
    // the year before. For 0001-01-01 the year becomes 0, the day of the year 306, and the result
    // 306 - 719468 + 719163 = 1. Dates before that are not meant: the division would round the
    // wrong way for negative years.
    Y -= M <= 2;
    const int32_t era = Y / 400;
    const int32_t yoe = Y - era * 400;
    const int32_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. The subtraction moves the start to 1970-01-01,
    // and the addition is that day's own number when 0001-01-01 is 1.
    return era * 146097 + doe - 719468 + 719163;
}

std::string TwoDigits(int32_t Value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", Value);
    return text;
}

struct Format {
    char Delimiter;
    char DecSeparator;
    const char *DateFormat;
};

std::string DateText(const TextRow &Row, const std::string &Pattern) {
    // Reads the three calendar parts without checking them, so the row must have a day. The year
    // is not padded, which is enough for the four-digit years used here.
    const std::string y = std::to_string(*Row.Year), m = TwoDigits(*Row.Month), d = TwoDigits(*Row.Date);
    if (Pattern == "dd/mm/yyyy")
        return d + "/" + m + "/" + y;
    if (Pattern == "yyyy-mm-dd")
        return y + "-" + m + "-" + d;
    // Any pattern other than the two above is written as mm.dd.yyyy, so a new date format needs a
    // branch of its own.
    return m + "." + d + "." + y;
}

// The texts a reader must see for a row.
std::vector<std::string> Texts(const TextRow &Row, const Format &F) {
    std::vector<std::string> texts{std::to_string(Row.Code), Row.Name.value_or("")};
    if (Row.Amount) {
        // The sign is set aside first, because cutting -0.25 to a whole number gives 0 and the
        // minus would be lost.
        const double magnitude = *Row.Amount < 0 ? -*Row.Amount : *Row.Amount;
        const auto whole = static_cast<int64_t>(magnitude);
        // Amounts in these tests are whole quarters, so the fraction times 4 picks its text: 12.75
        // gives quarter 3 and "75". Other fractions would be rounded to a quarter.
        const int quarter = static_cast<int>((magnitude - double(whole)) * 4 + 0.5);
        static const char *const fractions[] = {"", "25", "5", "75"};
        texts.push_back((*Row.Amount < 0 ? "-" : "") + std::to_string(whole) +
                        (quarter == 0 ? "" : std::string(1, F.DecSeparator) + fractions[quarter]));
    } else {
        texts.emplace_back();
    }
    texts.push_back(Row.Day ? DateText(Row, F.DateFormat) : "");
    if (Row.Hour) {
        // 45296000 milliseconds are 45296 seconds, written 12:34:56. Parts of a second are
        // dropped, as the time format has no place for them.
        const int32_t seconds = *Row.Hour / 1000;
        texts.push_back(TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60));
    } else {
        texts.emplace_back();
    }
    return texts;
}

// Values travel to and from the Python script as hex digits, so a comma, quote or line break
// inside one cannot be taken for the commas and line ends that separate values and rows.
std::string Hex(const std::string &Text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters for Latin-1 letters: as a signed char, 0xe7 would be negative and
    // the shift would give an index before the table.
    for (const unsigned char c : Text) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string Unhex(const std::string &Text) {
    std::string out;
    // Takes the digits in pairs; an empty text gives an empty value, and a single digit left over
    // at the end is ignored.
    for (size_t i = 0; i + 1 < Text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(Text.substr(i, 2), nullptr, 16)));
    return out;
}

// The oracle's command; a missing python3 fails the test that runs it.
std::string Oracle(const std::string &Arguments) {
    return "python3 " + testsupport::TestDataPath("engine/delimited_text/csv_oracle.py") + " " + Arguments;
}

// The rows csv.reader reads from the file.
std::vector<std::vector<std::string>> CsvRead(const std::string &Path, char Delimiter) {
    std::vector<std::vector<std::string>> rows;
    // The delimiter is passed as its character code, 59 for a semicolon, since the shell would act
    // on the character itself.
    FILE *pipe = ::popen(Oracle("read " + Path + " " + std::to_string(int(Delimiter))).c_str(), "r");
    // A fatal assertion can be used only in a function that returns nothing, so this one records
    // the failure and then leaves by hand.
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return rows;
    std::string output;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    // The script's exit status arrives only with pclose, after the output has been read to its
    // end.
    EXPECT_EQ(::pclose(pipe), 0) << "python3 and its csv module must be installed (scripts/install-deps)";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            row.push_back(Unhex(field));
        // getline reports no empty field after a last comma: "31," yields one value. The missing
        // one is added here, or rows that end in NULL would come out a column short.
        if (!line.empty() && line.back() == ',')
            row.emplace_back();
        rows.push_back(row);
    }
    return rows;
}

void WriteBytes(const std::string &Path, const std::string &Bytes) {
    // Binary mode keeps CR and LF as given. The stream is a temporary, so the file is flushed and
    // closed by the end of the statement and can be read at once.
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// csv.writer writes the rows into Path.
void CsvWrite(const std::string &Path, char Delimiter, bool CrLf, const std::vector<std::vector<std::string>> &Rows) {
    std::string input;
    for (const auto &row : Rows) {
        for (size_t i = 0; i < row.size(); ++i)
            input += (i > 0 ? "," : "") + Hex(row[i]);
        input += "\n";
    }
    // The rows go through a side file that the shell feeds to the script's standard input.
    WriteBytes(Path + ".rows", input);
    const std::string command = Oracle("write " + Path + " " + std::to_string(int(Delimiter)) +
                                       (CrLf ? " crlf" : " lf") + " < " + Path + ".rows");
    // A failure here ends this helper but not the test that called it, which goes on to import and
    // reports further errors.
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 and its csv module must be installed (scripts/install-deps)";
}

class DelimitedText : public RecordChangeTest {
protected:
    // Makes a table with one field of each type the transfers convert, keyed by Code, and returns
    // its open cursor. The fixture keeps that cursor, so the reference is good only until the test
    // clears FCursors.
    TDataCursor &MakeTextTable(const std::string &Name = "texto") {
        TableDescription description;
        description.Fields = Numbered({Field("Code", dtInteger), Field("Name", dtString, 30), Field("Amount", dtFloat),
                                       Field("Day", dtDate), Field("Hour", dtTime)});
        description.Indexes[0].KeyFields[0] = CodeField;
        Create(Name, description, true);
        return OpenKept(Name, true);
    }
    std::vector<const TFieldDefinition *> AllFields(TDataCursor &Cursor) {
        std::vector<const TFieldDefinition *> fields;
        for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
            fields.push_back(Cursor.GetFieldDefinition(i));
        return fields;
    }
    int32_t Import(TDataCursor &Cursor, const std::string &File, const Format &F, bool Headers = false) {
        // With headers the field list is empty and its count 0, so the columns must come from the
        // file's first line; without them each field is passed in table order.
        const std::vector<const TFieldDefinition *> fields =
            Headers ? std::vector<const TFieldDefinition *>{} : AllFields(Cursor);
        return Cursor.ImportTable(PathOf(File), F.Delimiter, uint16_t(fields.size()), fields, F.DateFormat, "hh:mm:ss",
                                  F.DecSeparator, Headers, false);
    }
    int32_t Export(TDataCursor &Cursor, const std::string &File, const Format &F, bool Headers = false) {
        const std::vector<const TFieldDefinition *> fields = AllFields(Cursor);
        return Cursor.ExportTable(PathOf(File), F.Delimiter, uint16_t(fields.size()), fields, F.DateFormat, "hh:mm:ss",
                                  F.DecSeparator, Headers, false);
    }
    void Put(TDataCursor &Cursor, const TextRow &Row) {
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        // The record is initialised before the fields are set; the fields a row lacks are then
        // written as NULL through a null pointer.
        Cursor.InitRecord(record.data());
        Cursor.PutField(CodeField, record.data(), &Row.Code);
        Cursor.PutField(NameField, record.data(), Row.Name ? Row.Name->c_str() : nullptr);
        Cursor.PutField(AmountField, record.data(), Row.Amount ? &*Row.Amount : nullptr);
        Cursor.PutField(DayField, record.data(), Row.Day ? &*Row.Day : nullptr);
        Cursor.PutField(HourField, record.data(), Row.Hour ? &*Row.Hour : nullptr);
        Cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The records in physical order as rows.
    std::vector<TextRow> Rows(TDataCursor &Cursor) {
        std::vector<TextRow> rows;
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        // Without an index the records come in the order they were stored, which is what lets
        // ExpectSame compare them with the source rows one by one.
        Cursor.SetIndexPos(NoIndexPos);
        Cursor.SetToBegin();
        // GetNextRecord answers 0 as long as it has filled the record; any other result ends the
        // reading.
        while (Cursor.GetNextRecord(record.data()) == 0) {
            TextRow row;
            bool blank = false;
            // Name holds at most 30 characters, so 40 bytes leave room for the closing zero.
            char name[40] = {};
            double amount = 0;
            int32_t day = 0, hour = 0;
            Cursor.GetField(CodeField, record.data(), &row.Code, blank);
            Cursor.GetField(NameField, record.data(), name, blank);
            if (!blank)
                row.Name = name;
            Cursor.GetField(AmountField, record.data(), &amount, blank);
            if (!blank)
                row.Amount = amount;
            Cursor.GetField(DayField, record.data(), &day, blank);
            if (!blank)
                row.Day = day;
            Cursor.GetField(HourField, record.data(), &hour, blank);
            if (!blank)
                row.Hour = hour;
            rows.push_back(row);
        }
        return rows;
    }
    static void ExpectSame(const std::vector<TextRow> &Actual, const std::vector<TextRow> &Expected) {
        // Stops here when the counts differ, so the loop below cannot index past the end of the
        // shorter list.
        ASSERT_EQ(Actual.size(), Expected.size());
        for (size_t i = 0; i < Actual.size(); ++i) {
            SCOPED_TRACE(Expected[i].Code);
            EXPECT_EQ(Actual[i].Code, Expected[i].Code);
            EXPECT_EQ(Actual[i].Name, Expected[i].Name);
            EXPECT_EQ(Actual[i].Amount, Expected[i].Amount);
            EXPECT_EQ(Actual[i].Day, Expected[i].Day);
            EXPECT_EQ(Actual[i].Hour, Expected[i].Hour);
        }
    }
};

// Names with quotes of both kinds, the delimiters, inner blanks and Latin-1
// letters; never a leading quote or blank, a trailing blank or a doubled
// single quote, which the import reads otherwise (see the known
// differences below).
std::string RandomName(std::mt19937 &Random) {
    static const std::string pieces[] = {"a", "Z", "\xe7", "\xe3", "\xc9", "\xfc", " ", "\"",
                                         "'", ",", ";",    "\t",   "x",    "m",    "7"};
    // Between 1 and 20 characters, which fits the 30 of the Name field and makes the call to
    // back() after the loop valid.
    const size_t length = 1 + Random() % 20;
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        std::string piece = pieces[Random() % std::size(pieces)];
        if ((i == 0 && (piece == " " || piece == "'" || piece == "\"")) ||
            (piece == "'" && !name.empty() && name.back() == '\''))
            piece = "q";
        name += piece;
    }
    // One pass is enough: the letter put in place of the last blank ends the loop, and blanks
    // further in are left alone.
    while (name.back() == ' ')
        name.back() = 'e';
    return name;
}

std::vector<TextRow> RandomRows(std::mt19937 &Random, int32_t Count) {
    std::vector<TextRow> rows;
    // True five times in six, so about one value in six is NULL, independently for each column.
    auto present = [&] { return Random() % 6 != 0; };
    for (int32_t code = 1; code <= Count; ++code) {
        TextRow row;
        row.Code = code;
        if (present())
            row.Name = RandomName(Random);
        // A whole number from -1000000 to 999999 plus 0 to 3 quarters, such as -5 + 0.25 = -4.75.
        // Quarters are exact in a double and in two decimals, so the values can be compared for
        // equality after a trip through text.
        if (present())
            row.Amount = double(int64_t(Random() % 2000000) - 1000000) + double(Random() % 4) / 4;
        if (present()) {
            row.Year = 1900 + int32_t(Random() % 200);
            row.Month = 1 + int32_t(Random() % 12);
            // Days stop at 28 so that each month has them, February included.
            row.Date = 1 + int32_t(Random() % 28);
            row.Day = DayNumber(*row.Year, *row.Month, *row.Date);
        }
        // Whole seconds only, because the time format used for the transfers would lose anything
        // smaller.
        if (present())
            row.Hour = int32_t(Random() % 86400) * 1000;
        rows.push_back(row);
    }
    return rows;
}

// The last entry uses the comma both between values and inside numbers, so amounts with a fraction
// must be quoted to be read back.
const Format Formats[] = {
    {',', '.', "dd/mm/yyyy"}, {';', ',', "yyyy-mm-dd"}, {'\t', ',', "mm.dd.yyyy"}, {',', ',', "yyyy-mm-dd"}};

TEST_F(DelimitedText, CsvReaderReadsTheExport) {
    // A fixed seed gives the same rows on each run. The generator goes on across the formats, so
    // each format gets different rows.
    std::mt19937 random(3);
    for (const Format &format : Formats) {
        SCOPED_TRACE(std::string(1, format.Delimiter) + format.DecSeparator + format.DateFormat);
        TDataCursor &cursor = MakeTextTable();
        const std::vector<TextRow> rows = RandomRows(random, 80);
        for (const TextRow &row : rows)
            Put(cursor, row);
        EXPECT_EQ(Export(cursor, "saida.txt", format), 80);
        const auto read = CsvRead(PathOf("saida.txt"), format.Delimiter);
        ASSERT_EQ(read.size(), rows.size());
        // The comparison is made on text, since the reader knows nothing of types; a NULL must
        // arrive as an empty value in its column.
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(read[i], Texts(rows[i], format)) << "row " << i;
        // The next round makes the table again under the same name, so its cursor is let go first.
        FCursors.clear();
    }
}

TEST_F(DelimitedText, CsvWriterFilesImport) {
    std::mt19937 random(5);
    for (const Format &format : Formats) {
        for (const bool crlf : {true, false}) {
            SCOPED_TRACE(std::string(1, format.Delimiter) + format.DecSeparator + format.DateFormat +
                         (crlf ? " CR LF" : " LF"));
            TDataCursor &cursor = MakeTextTable();
            const std::vector<TextRow> rows = RandomRows(random, 80);
            std::vector<std::vector<std::string>> texts;
            for (const TextRow &row : rows)
                texts.push_back(Texts(row, format));
            // The same texts the export is expected to write are here the input, this time quoted
            // by Python's rules and with either line end.
            CsvWrite(PathOf("entrada.txt"), format.Delimiter, crlf, texts);
            EXPECT_EQ(Import(cursor, "entrada.txt", format), 80);
            // Here the typed values are compared and not the texts, which tests the conversion of
            // numbers, dates and times as well as the splitting of lines.
            ExpectSame(Rows(cursor), rows);
            FCursors.clear();
        }
    }
}

TEST_F(DelimitedText, ExportThenImportGivesTheTableBack) {
    std::mt19937 random(9);
    for (const Format &format : Formats) {
        SCOPED_TRACE(std::string(1, format.Delimiter) + format.DecSeparator + format.DateFormat);
        TDataCursor &source = MakeTextTable("fonte");
        const std::vector<TextRow> rows = RandomRows(random, 60);
        for (const TextRow &row : rows)
            Put(source, row);
        EXPECT_EQ(Export(source, "ida.txt", format, true), 60);
        TDataCursor &target = MakeTextTable("alvo");
        // The header line written by the export is the only thing that tells the import which
        // columns to fill.
        EXPECT_EQ(Import(target, "ida.txt", format, true), 60);
        ExpectSame(Rows(target), rows);
        FCursors.clear();
    }
}

// Floats and dates whose text holds the delimiter (a decimal comma or a
// date separator) are quoted and read back.
TEST_F(DelimitedText, NumbersAndDatesHoldingTheDelimiterReadBack) {
    // The comma stands in "12,25", the slash in "09/03/2024", and the dot in both "12.25" and
    // "03.09.2024". An unquoted value would split there and shift the columns after it.
    const Format formats[] = {{',', ',', "dd/mm/yyyy"}, {'/', '.', "dd/mm/yyyy"}, {'.', '.', "mm.dd.yyyy"}};
    for (const Format &format : formats) {
        SCOPED_TRACE(format.Delimiter);
        TDataCursor &source = MakeTextTable("fonte");
        TextRow row;
        row.Code = 1;
        row.Amount = 12.25;
        row.Year = 2024, row.Month = 3, row.Date = 9;
        row.Day = DayNumber(2024, 3, 9);
        Put(source, row);
        Export(source, "ida.txt", format);
        TDataCursor &target = MakeTextTable("alvo");
        EXPECT_EQ(Import(target, "ida.txt", format), 1);
        ExpectSame(Rows(target), {row});
        FCursors.clear();
    }
}

// Where the import reads a file otherwise than csv.reader, and the export
// leaves two values alike.
TEST_F(DelimitedText, KnownDifferencesFromCsv) {
    struct Case {
        const char *what;
        const char *line;
        // The name expected in the record; nullopt means that it stays NULL.
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"a leading single quote opens a quoted value", "1,'it''s'\r\n", "it's"},
        {"leading blanks of an unquoted value are skipped", "1,   ab c\r\n", "ab c"},
        {"doubled quotes inside an unquoted value are undone", "1,ab\"\"c''d\r\n", "ab\"c'd"},
        {"an empty position keeps the default", "1,\r\n", std::nullopt},
        {"a doubled quote in double quotes stands for one", "1,\"say \"\"hi\"\"\"\r\n", "say \"hi\""},
        {"the last line needs no line end", "1,fim", "fim"},
    };
    const Format format{',', '.', "dd/mm/yyyy"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDataCursor &cursor = MakeTextTable();
        WriteBytes(PathOf("caso.txt"), c.line);
        // Only two fields are imported, so each line has two values and the other columns stay as
        // the new record has them.
        const std::vector<const TFieldDefinition *> fields{cursor.GetFieldDefinition(CodeField),
                                                           cursor.GetFieldDefinition(NameField)};
        EXPECT_EQ(cursor.ImportTable(PathOf("caso.txt"), ',', 2, fields, "dd/mm/yyyy", "hh:mm:ss", '.', false, false),
                  1);
        const std::vector<TextRow> rows = Rows(cursor);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Name, c.name);
        FCursors.clear();
    }
    // Empty text and NULL export alike.
    TDataCursor &cursor = MakeTextTable();
    Put(cursor, {.Code = 1, .Name = ""});
    Put(cursor, {.Code = 2});
    Export(cursor, "vazio.txt", format);
    std::ifstream file(PathOf("vazio.txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Five columns give four commas. The empty name of the first row and the NULL of the second
    // leave the same nothing between them, so an import cannot tell them apart.
    EXPECT_EQ(text, "1,,,,\r\n2,,,,\r\n");
}

// The Part's edge list: errors with their code, text and line.
TEST_F(DelimitedText, BrokenFilesAreRefusedAtTheirLine) {
    // More than the 65536 bytes that a chunk holds, so the line can never be complete in one.
    const std::string longLine = "2," + std::string(70000, 'x') + "\r\n";
    struct Case {
        const char *what;
        std::string text;
        uint16_t code;
        const char *message;
        uint32_t line;
        // The number of records in the table after the error. Rows before the broken line stay, as
        // there is no undoing of the import.
        int32_t kept;
    };
    // Lines count from 1. In the second case the row itself is good but its CR is followed by "2",
    // so it is not stored and nothing is kept. In the third, seven values meet five fields. The
    // last case is valid for csv.reader, but here a value must end on its own line.
    const Case cases[] = {
        {"unterminated quote", "1,ok\r\n2,\"aberto\r\n", DUVUZO_IMPORTERROR, "Missing \" in import data", 2, 1},
        {"CR without LF", "1,ok\r2,x\r\n", DUVUZO_IMPORTERROR, "Expected \n but instead found 2 in import data", 1, 0},
        {"too many values", "1,ok\r\n2,x,,,,,9\r\n", DUVUZO_IMPORTERROR, "Invalid number of fields in import data", 2,
         1},
        {"a value that does not convert", "1,ok\r\nquatro,x\r\n", DUVUZO_IMPORTERROR,
         "Invalid expression quatro found  in import data", 2, 1},
        {"a line over 64 KB", "1,ok\r\n" + longLine, DUVUZO_IMPORTERROR, "Invalid expression", 2, 1},
        {"a line break in a quoted value", "1,\"um\r\ndois\"\r\n", DUVUZO_IMPORTERROR, "Missing \" in import data", 1,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDataCursor &cursor = MakeTextTable();
        WriteBytes(PathOf("caso.txt"), c.text);
        try {
            Import(cursor, "caso.txt", {',', '.', "dd/mm/yyyy"});
            ADD_FAILURE() << "no error";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.ErrorLine(), c.line);
        }
        // Checked after the error: the cursor must still be usable and must hold just the rows
        // from before the broken line.
        EXPECT_EQ(cursor.TotalRecordCount(), c.kept);
        FCursors.clear();
    }
}

TEST_F(DelimitedText, HeaderLines) {
    const Format format{';', '.', "dd/mm/yyyy"};
    TDataCursor &cursor = MakeTextTable();
    // Columns by the header's names, in its order; one the table lacks is 9985.
    WriteBytes(PathOf("cab.txt"), "Name;CODE\r\nprimeiro;1\r\n");
    EXPECT_EQ(Import(cursor, "cab.txt", format, true), 1);
    ASSERT_EQ(Rows(cursor).size(), 1u);
    EXPECT_EQ(Rows(cursor)[0].Name, "primeiro");
    WriteBytes(PathOf("cab.txt"), "Name;Preco\r\nsegundo;2\r\n");
    // The header names a column the table does not have, so the import stops before it stores the
    // row below it.
    EXPECT_EQ(ErrorOf([&] { Import(cursor, "cab.txt", format, true); }), DUVUZO_OUTOFRANGE);
    // The first line is empty and names no columns, which is an import error even though a data
    // line follows.
    WriteBytes(PathOf("cab.txt"), "\r\n1;x\r\n");
    EXPECT_EQ(ErrorOf([&] { Import(cursor, "cab.txt", format, true); }), DUVUZO_IMPORTERROR);
    // An empty table exports only its header line.
    TDataCursor &empty = MakeTextTable("vazia");
    // The header line is not counted in the result, so an empty table gives 0.
    EXPECT_EQ(Export(empty, "so_cab.txt", format, true), 0);
    std::ifstream file(PathOf("so_cab.txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Code;Name;Amount;Day;Hour\r\n");
}

// Lines around the 64 KB chunk boundary are carried into the next chunk,
// with CR LF split across it too.
TEST_F(DelimitedText, LinesAcrossTheChunkBoundary) {
    // The shift changes the lengths of the names, so that the chunk boundary falls on different
    // places of a line, in its text or at its end.
    for (const size_t shift : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(shift);
        TDataCursor &cursor = MakeTextTable();
        std::string text;
        std::vector<TextRow> rows;
        // The text runs past twice the chunk size, so two boundaries are crossed in each round.
        for (int32_t code = 1; text.size() < 65536 * 2 + 100; ++code) {
            // Between 20 and 28 letters: code 1 gives 27 with shift 0 and 20 with shift 2. The
            // letter changes with the code, so pieces of two lines joined wrongly would show.
            const std::string name(size_t(20 + (code * 7 + int32_t(shift)) % 9), char('a' + code % 26));
            text += std::to_string(code) + "," + name + "\r\n";
            rows.push_back({.Code = code, .Name = name});
        }
        WriteBytes(PathOf("longo.txt"), text);
        EXPECT_EQ(Import(cursor, "longo.txt", {',', '.', "dd/mm/yyyy"}), int32_t(rows.size()));
        ExpectSame(Rows(cursor), rows);
        FCursors.clear();
    }
}

TEST_F(DelimitedText, ExportErrors) {
    TDataCursor &cursor = MakeTextTable();
    try {
        // Called directly because the Export helper passes the table's full field list and could
        // not produce an empty one.
        cursor.ExportTable(PathOf("x.txt"), ',', 0, {}, "dd/mm/yyyy", "hh:mm:ss", '.', false, false);
        ADD_FAILURE() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_EXPORTERROR);
        EXPECT_NE(std::string(e.what()).find("No fields specified for export data"), std::string::npos) << e.what();
    }
    // A day number outside the calendar does not convert.
    Put(cursor, {.Code = 1, .Day = -5});
    try {
        Export(cursor, "x.txt", {',', '.', "dd/mm/yyyy"});
        ADD_FAILURE() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_EXPORTERROR);
        EXPECT_NE(std::string(e.what()).find("Error exporting data value"), std::string::npos) << e.what();
    }
}

// The scanner alone: token kinds, values and the column of a token.
TEST(ImportParser, TokensAndColumns) {
    // The scanner needs no cursor for splitting text into tokens, so it gets none.
    TImportParser parser(nullptr);
    parser.SetFieldDelimiter(';');
    parser.SetExpression("  abc ;'x''y'; \"q\"\"r\"\r\n");
    EXPECT_EQ(parser.NextToken(), ImportUnquoted);
    // Columns count from 1, and the two blanks skipped at the start are included.
    EXPECT_EQ(parser.CurColumn(), 3);
    // Blanks before an unquoted value are skipped, but those after it belong to the value.
    EXPECT_EQ(parser.TokenAsString(), "abc ");
    // The delimiter comes back as its own character, while the other tokens have named kinds.
    EXPECT_EQ(parser.NextToken(), ';');
    EXPECT_EQ(parser.NextToken(), ImportSingleQuoted);
    EXPECT_EQ(parser.TokenAsString(), "x'y");
    // The literal form keeps the quotes as they stand in the text; TokenAsString takes them off
    // and turns a doubled quote into one.
    EXPECT_EQ(parser.TokenLiteralString(), "'x''y'");
    EXPECT_EQ(parser.NextToken(), ';');
    EXPECT_EQ(parser.NextToken(), ImportDoubleQuoted);
    EXPECT_EQ(parser.TokenAsString(), "q\"r");
    // The comparison ignores case, which suits header names that are spelled differently from the
    // table's.
    EXPECT_TRUE(parser.CheckTokenString("Q\"R"));
    EXPECT_EQ(parser.NextToken(), ImportCR);
    EXPECT_EQ(parser.NextToken(), ImportLF);
    EXPECT_EQ(parser.NextToken(), ImportEndOfText);
    // Asking again at the end gives the same answer, so a caller may read past the last token
    // without harm.
    EXPECT_EQ(parser.NextToken(), ImportEndOfText);
}

} // namespace
} // namespace engine::testing
