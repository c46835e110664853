/*
 * Exercises the rules a table's fields and indexes must meet before a table is made of them, and
 * the helpers that size pages, compare definitions and map key fields. CheckTableDefinitions edits
 * a description in place and throws at the first broken rule; Check turns that exception into an
 * Outcome. The large case table changes a fresh Base in one respect and compares the Outcome or
 * the normalised values. The remaining tests call the helpers directly, some on descriptions that
 * have gone through Check first.
 */
#include "engine/cursors/table_definitions.h"

#include <functional>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "../storage/tables/table_fixture.h"
#include "gtest/gtest.h"

namespace engine {
namespace {

using namespace engine::testing;

// The three names differ, so a case can tell which one an error carries: field and password errors
// report "Itens", key field errors "itens".
const TDefinitionNames Names{.DatabaseName = "/dados/", .ProperTableName = "Itens", .TableName = "itens"};

// A table's description before its checks: Code (integer), Name (string of
// 20), Notes (memo), Price (BCD of 2 places), numbered 1 to 4, the primary
// index on Code.
struct Description {
    bool Encrypted = false;
    std::string Password{};
    int32_t LocaleID = 0;
    // 1024 is also the smallest page size the cases show to pass, which keeps the key limit low
    // enough to reach with one string field.
    int32_t IndexPageSize = 1024;
    int32_t BlobBlockSize = 512;
    std::vector<TFieldDefinition> Fields{};
    // Counts the secondary indexes only. Indexes[0] is the primary index, 1 to IndexCount are the
    // secondary ones, and 31 is the full-text index, which is checked whatever the count.
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
};

// Works on a copy of the field, so the calls can be nested in an initialiser list.
TFieldDefinition Numbered(TFieldDefinition Field, uint16_t Number) {
    Field.FieldNum = Number;
    return Field;
}

Description Base() {
    Description d;
    d.Fields = {Numbered(Field("Code", dtInteger), 1), Numbered(Field("Name", dtString, 20), 2),
                Numbered(Field("Notes", dtBlob, 0, sdtMemo), 3), Numbered(Field("Price", dtBCD), 4)};
    d.Fields[3].Decimals = 2;
    // KeyFieldCount is left unset here; the checks derive it from the key fields, as the first
    // case verifies.
    d.Indexes[0].KeyFields[0] = 1;
    return d;
}

// Fields holds field numbers in key order. An empty list gives a key of no fields, which one of
// the cases relies on.
TIndexDefinition Secondary(const std::string &Name, std::vector<uint16_t> Fields, bool Unique = false) {
    TIndexDefinition index;
    index.IndexName = Name;
    index.KeyUnique = Unique;
    index.KeyFieldCount = static_cast<uint8_t>(Fields.size());
    for (size_t i = 0; i < Fields.size(); ++i)
        index.KeyFields[i] = Fields[i];
    return index;
}

void AddSecondary(Description &D, TIndexDefinition Index) {
    // The count is raised first because place 0 belongs to the primary index, so the first
    // secondary index lands at 1.
    D.Indexes[++D.IndexCount] = std::move(Index);
}

// A Code of 0 means that the checks passed. The order of the members matters, since the cases fill
// them by position: code, field, index, table.
struct Outcome {
    uint16_t Code = 0;
    std::string Field{};
    std::string Index{};
    std::string Table{};
};

Outcome Check(Description &D) {
    try {
        // The description's members are handed over themselves, so changes made before a throw
        // stay visible to the caller.
        CheckTableDefinitions(Names, D.Encrypted, D.Password, D.LocaleID, D.IndexPageSize, D.BlobBlockSize, D.Fields,
                              D.IndexCount, D.Indexes);
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorCode(), e.ErrorFieldName(), e.ErrorIndexName(), e.ErrorTableName()};
    }
    return {};
}

// Change edits a fresh base description and Expected is the result of its check; an empty one
// means that the description passes. Normalised is optional and runs after a pass.
struct Case {
    const char *Name;
    std::function<void(Description &)> Change;
    Outcome Expected;
    // What the normalised description holds when the checks pass.
    std::function<void(const Description &)> Normalised = {};
};

TEST(TableDefinitions, EachRuleRefusesOrNormalises) {
    // The longest password accepted. One case adds a character, another adds blanks around it that
    // are trimmed before the length is checked.
    const std::string password128(128, 'p');
    const std::vector<Case> cases = {
        {"the base description passes",
         [](Description &) {},
         {},
         [](const Description &d) {
             // Offsets after the 25-byte header; each field its data size + 1.
             EXPECT_EQ(d.Fields[0].Offset, 25);
             // Code has 4 bytes of data and one more: 25 + 5 = 30. Name's 20 characters take 21
             // bytes and one more: 30 + 22 = 52. The memo takes 8 + 1 and leads to 61.
             EXPECT_EQ(d.Fields[1].Offset, 30);
             EXPECT_EQ(d.Fields[2].Offset, 52);
             EXPECT_EQ(d.Fields[3].Offset, 61);
             EXPECT_EQ(d.Fields[3].DataSize, 34);
             EXPECT_EQ(d.Fields[3].DataDecimals, 2);
             // Code's 4 bytes and the one extra byte a key field takes; being unique, the key has
             // no suffix.
             EXPECT_EQ(d.Indexes[0].KeySize, 5);
             EXPECT_EQ(d.Indexes[0].KeyFieldCount, 1);
             EXPECT_TRUE(d.Indexes[0].KeyUnique);
             // The full-text index gets its name, key size and settings even though the base
             // description puts no field into it.
             EXPECT_EQ(d.Indexes[31].IndexName, "Sys Text");
             EXPECT_EQ(d.Indexes[31].KeySize, 68);
             EXPECT_EQ(d.Indexes[31].KeyCompressionType, icFull);
             EXPECT_TRUE(d.Indexes[31].NoKeyStatistics);
         }},
        {"an encrypted table without a password",
         [](Description &d) { d.Encrypted = true, d.Password = "   "; },
         {DUVUZO_INVALIDPASSWORD, "", "", "Itens"}},
        {"a password of 129 characters",
         [&](Description &d) { d.Encrypted = true, d.Password = password128 + "x"; },
         {DUVUZO_INVALIDPASSWORD, "", "", "Itens"}},
        {"a password of 128 characters once trimmed",
         [&](Description &d) { d.Encrypted = true, d.Password = " " + password128 + " "; },
         {}},
        {"a locale that is not installed",
         [](Description &d) { d.LocaleID = 0x7777; },
         {DUVUZO_CANNOTLOADLDDRV, "", "", "Itens"}},
        {"no fields", [](Description &d) { d.Fields.clear(); }, {DUVUZO_FLDLIMIT, "", "", "Itens"}},
        {"1025 fields",
         [](Description &d) {
             // Numbers 5 to 1025 add 1021 fields to the base's four.
             for (uint16_t i = 5; i <= 1025; ++i)
                 d.Fields.push_back(Numbered(Field("F" + std::to_string(i), dtBoolean), i));
         },
         {DUVUZO_FLDLIMIT, "", "", "Itens"}},
        {"an index page size of 1016", [](Description &d) { d.IndexPageSize = 1016; }, {DUVUZO_INDEXLIMIT}},
        {"an index page size of 16392", [](Description &d) { d.IndexPageSize = 16392; }, {DUVUZO_INDEXLIMIT}},
        {"31 secondary indexes",
         [](Description &d) {
             // The 31st would fall on place 31, which is the full-text index's.
             for (int i = 1; i <= 31; ++i)
                 AddSecondary(d, Secondary("By" + std::to_string(i), {2}));
         },
         {DUVUZO_INDEXLIMIT}},
        {"30 secondary indexes",
         [](Description &d) {
             // Fills places 1 to 30. The key on Name is 22 bytes, plus the 4-byte suffix of an
             // index that is not unique.
             for (int i = 1; i <= 30; ++i)
                 AddSecondary(d, Secondary("By" + std::to_string(i), {2}));
         },
         {},
         [](const Description &d) { EXPECT_EQ(d.Indexes[30].KeySize, 22 + 4); }},
        {"a BLOB block size of 56", [](Description &d) { d.BlobBlockSize = 56; }, {DUVUZO_BLOBLIMIT}},
        {"a BLOB block size of 65544", [](Description &d) { d.BlobBlockSize = 65544; }, {DUVUZO_BLOBLIMIT}},
        {"a field name with blanks around it",
         [](Description &d) { d.Fields[1].FieldName = "  Name \t"; },
         {},
         [](const Description &d) { EXPECT_EQ(d.Fields[1].FieldName, "Name"); }},
        {"a field name of 70 characters",
         [](Description &d) { d.Fields[1].FieldName = std::string(70, 'n'); },
         {},
         [](const Description &d) { EXPECT_EQ(d.Fields[1].FieldName, std::string(60, 'n')); }},
        {"two names that differ in case only",
         [](Description &d) { d.Fields[1].FieldName = "CODE"; },
         {DUVUZO_INVALIDFIELDNAME, "Code", "", "Itens"}},
        {"two names that differ in the case of an accented letter",
         [](Description &d) {
             // The letters' two forms lie outside ASCII (0xE7 and 0xC7, 0xE3 and 0xC3), so a
             // comparison that folds ASCII letters alone would take the names for different. The
             // error carries the earlier field's spelling.
             d.Fields[0].FieldName = "A\xE7\xE3o";
             d.Fields[1].FieldName = "A\xC7\xC3O";
         },
         {DUVUZO_INVALIDFIELDNAME, "A\xE7\xE3o"}},
        {"two names that differ in an accent",
         [](Description &d) {
             // Case is ignored but accents are not, so these two names may stand side by side.
             d.Fields[0].FieldName = "Acao";
             d.Fields[1].FieldName = "A\xE7\xE3o";
         },
         {}},
        {"the record ID's name in lower case",
         [](Description &d) { d.Fields[1].FieldName = "recordid"; },
         {DUVUZO_INVALIDFIELDNAME, "recordid"}},
        {"the record hash's name",
         [](Description &d) { d.Fields[1].FieldName = "RECORDHASH"; },
         {DUVUZO_INVALIDFIELDNAME, "RECORDHASH"}},
        {"a name starting with a digit",
         [](Description &d) { d.Fields[1].FieldName = "2nd"; },
         {DUVUZO_INVALIDFIELDNAME, "2nd"}},
        {"an empty name", [](Description &d) { d.Fields[1].FieldName = "   "; }, {DUVUZO_INVALIDFIELDNAME, ""}},
        {"a name starting with an underscore or an accented letter",
         [](Description &d) {
             // Two accepted first characters in one case: if either were refused, the whole
             // description would be.
             d.Fields[1].FieldName = "_nome";
             d.Fields[2].FieldName = "\xC9poca";
         },
         {}},
        {"two fields with one number",
         [](Description &d) { d.Fields[2].FieldNum = 1; },
         {DUVUZO_INVALIDFLDTYPE, "Code"}},
        {"two fields numbered as the record ID",
         [](Description &d) {
             // Unlike the number 1 in the case above, the record ID's number may occur more than
             // once.
             d.Fields[2].FieldNum = RecordIDFieldNum;
             d.Fields[3].FieldNum = RecordIDFieldNum;
         },
         {}},
        {"a field without a type",
         [](Description &d) { d.Fields[1].DataType = dtUnknown; },
         {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"a type code no type has", [](Description &d) { d.Fields[1].DataType = 13; }, {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"a string of 512 characters",
         [](Description &d) { d.Fields[1].Length = 512; },
         {},
         [](const Description &d) { EXPECT_EQ(d.Fields[1].DataSize, 513); }},
        {"a string of 513 characters",
         [](Description &d) { d.Fields[1].Length = 513; },
         {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"a string of no characters", [](Description &d) { d.Fields[1].Length = 0; }, {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"a wide string of 256 characters",
         [](Description &d) { d.Fields[1].SubType = sdtWideChar, d.Fields[1].Length = 256; },
         {},
         [](const Description &d) { EXPECT_EQ(d.Fields[1].DataSize, 513); }},
        {"a wide string of 257 characters",
         [](Description &d) { d.Fields[1].SubType = sdtWideChar, d.Fields[1].Length = 257; },
         {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"bytes of 600",
         [](Description &d) { d.Fields.push_back(Numbered(Field("Raw", dtBytes, 600), 5)); },
         {DUVUZO_INVALIDFLDTYPE, "Raw"}},
        {"a length, places and a size on an integer field",
         [](Description &d) { d.Fields[0].Length = 9, d.Fields[0].Decimals = 3, d.Fields[0].DataSize = 99; },
         {},
         [](const Description &d) {
             // What an integer has no use for is cleared, and the size brought along, 99, is
             // replaced by the type's own 4 bytes.
             EXPECT_EQ(d.Fields[0].Length, 0);
             EXPECT_EQ(d.Fields[0].Decimals, 0);
             EXPECT_EQ(d.Fields[0].DataSize, 4);
         }},
        {"a default that is not a number for an integer",
         [](Description &d) { d.Fields[0].Default = "dez"; },
         {DUVUZO_INVALIDVCHKSTRUCT, "Code"}},
        {"a maximum on a BLOB field",
         [](Description &d) { d.Fields[2].Maximum = "x"; },
         {DUVUZO_INVALIDVCHKSTRUCT, "Notes"}},
        {"the keywords of the current moment",
         [](Description &d) {
             // The keywords are accepted in lower and upper case, and beside a default keyword a
             // minimum may be a literal date.
             d.Fields.push_back(Numbered(Field("Stamp", dtTimestamp), 5));
             d.Fields.back().Default = "current_timestamp";
             d.Fields.push_back(Numbered(Field("Day", dtDate), 6));
             d.Fields.back().Default = "CURRENT_DATE";
             d.Fields.back().Minimum = "2000-01-01";
         },
         {}},
        {"compression on an integer",
         [](Description &d) { d.Fields[0].Compression = 1; },
         {DUVUZO_INVALIDFLDTYPE, "Code"}},
        {"compression 10 on a BLOB",
         [](Description &d) { d.Fields[2].Compression = 10; },
         {DUVUZO_INVALIDFLDTYPE, "Notes"}},
        {"compression 9 on a BLOB", [](Description &d) { d.Fields[2].Compression = 9; }, {}},
        {"an expression field in a table",
         [](Description &d) { d.Fields[1].ExpressionField = true; },
         {DUVUZO_INVALIDFLDTYPE, "Name"}},
        {"a record past 65,534 bytes",
         [](Description &d) {
             // Each string takes 513 + 1 bytes, so the 128 of them need 65,792 on top of the
             // base's 96, in all 65,888. With 127 the record would be 65,374 bytes and still fit.
             for (uint16_t i = 5; i < 133; ++i)
                 d.Fields.push_back(Numbered(Field("T" + std::to_string(i), dtString, 512), i));
         },
         {DUVUZO_RECTOOBIG}},
        {"129 BLOB fields",
         [](Description &d) {
             // Fields 5 to 132 are 128 BLOBs, and the base's Notes is the 129th. At 9 bytes each
             // they stay far below the record size limit, so the BLOB count is what fails.
             for (uint16_t i = 5; i < 133; ++i)
                 d.Fields.push_back(Numbered(Field("B" + std::to_string(i), dtBlob), i));
         },
         {DUVUZO_BLOBLIMIT}},
        {"no primary key fields",
         [](Description &d) {
             // The name is set to show that the checks clear it: the primary index ends up without
             // one.
             d.Indexes[0] = {};
             d.Indexes[0].IndexName = "Primeiro";
         },
         {},
         [](const Description &d) {
             // With no key field given, the record ID becomes the key: 4 bytes and one more, and
             // unique.
             EXPECT_EQ(d.Indexes[0].KeyFields[0], RecordIDKeyField);
             EXPECT_EQ(d.Indexes[0].KeySize, 5);
             EXPECT_TRUE(d.Indexes[0].KeyUnique);
             EXPECT_EQ(d.Indexes[0].IndexName, "");
         }},
        {"a primary index over a BLOB",
         [](Description &d) { d.Indexes[0].KeyFields[0] = 3; },
         {DUVUZO_SEARCHCOLREQD, "Notes", "Primary", "itens"}},
        {"a primary key field that is no field",
         [](Description &d) { d.Indexes[0].KeyFields[1] = 9; },
         {DUVUZO_INVALIDIDXDESC, "9", "Primary", "itens"}},
        {"a gap in the key fields",
         [](Description &d) { d.Indexes[0].KeyFields[2] = 2; },
         {DUVUZO_INVALIDIDXDESC, "2", "Primary", "itens"}},
        {"a primary index not unique, over the record hash",
         [](Description &d) {
             // The size expected below is Code's 5 bytes plus 17 for the 16-byte hash and its
             // extra byte. The 4-byte suffix of a non-unique key is missing, although KeyUnique is
             // cleared here.
             d.Indexes[0].KeyUnique = false;
             d.Indexes[0].KeyFields[1] = RecordHashKeyField;
         },
         {},
         [](const Description &d) { EXPECT_EQ(d.Indexes[0].KeySize, 5 + 17); }},
        {"the largest key of a 1024-byte page",
         [](Description &d) {
             // A string key takes its length + 2 bytes, so 335 characters give 337, which a
             // 1024-byte page still accepts.
             d.Fields[1].Length = 335;
             d.Indexes[0].KeyFields[0] = 2;
         },
         {},
         [](const Description &d) { EXPECT_EQ(d.Indexes[0].KeySize, 337); }},
        {"a key one byte larger",
         [](Description &d) {
             // 336 characters give a key of 338 bytes, which is refused.
             d.Fields[1].Length = 336;
             d.Indexes[0].KeyFields[0] = 2;
         },
         {DUVUZO_INVALIDKEY, "", "Primary", "itens"}},
        {"a key past 4106 bytes on the largest page",
         [](Description &d) {
             // The page size is raised so that the fixed limit on keys is met rather than the
             // page's. Eight times the 514-byte field makes 4112 bytes, and Code brings it to
             // 4117. A field may repeat within a key, otherwise another error would come first.
             d.IndexPageSize = 16384;
             d.Fields.push_back(Numbered(Field("Long", dtString, 512), 5));
             for (uint16_t i = 0; i < 8; ++i)
                 d.Indexes[0].KeyFields[i] = 5;
             d.Indexes[0].KeyFields[8] = 1;
         },
         {DUVUZO_INVALIDKEY, "", "Primary", "itens"}},
        {"a secondary index with its key size and suffix",
         [](Description &d) {
             // The blanks around the name are there to be trimmed, and the fields are given in an
             // order other than the table's.
             AddSecondary(d, Secondary("  ByName ", {2, 1}));
         },
         {},
         [](const Description &d) {
             EXPECT_EQ(d.Indexes[1].IndexName, "ByName");
             EXPECT_EQ(d.Indexes[1].KeyFieldCount, 2);
             // Name takes 22 bytes, Code 5, and the suffix of a non-unique index 4, together 31.
             EXPECT_EQ(d.Indexes[1].KeySize, 22 + 5 + 4);
         }},
        {"a unique secondary index over the price",
         [](Description &d) { AddSecondary(d, Secondary("ByPrice", {4}, true)); },
         {},
         [](const Description &d) { EXPECT_EQ(d.Indexes[1].KeySize, 9); }},
        {"a secondary index named with a digit first",
         [](Description &d) { AddSecondary(d, Secondary("1st", {2})); },
         {DUVUZO_INVALIDINDEXNAME, "", "1st", "Itens"}},
        {"a secondary index without a name",
         [](Description &d) { AddSecondary(d, Secondary("", {2})); },
         {DUVUZO_INVALIDINDEXNAME}},
        {"two secondary names that differ in case",
         [](Description &d) {
             // Names are compared without regard to case, and the error reports the earlier of the
             // two, "ByName".
             AddSecondary(d, Secondary("ByName", {2}));
             AddSecondary(d, Secondary("BYNAME", {1}));
         },
         {DUVUZO_INDEXEXISTS, "", "ByName", "Itens"}},
        {"a secondary index without key fields",
         [](Description &d) { AddSecondary(d, Secondary("Empty", {})); },
         {DUVUZO_INVALIDKEY, "", "Empty", "itens"}},
        {"a secondary index over a BLOB",
         [](Description &d) { AddSecondary(d, Secondary("ByNotes", {3})); },
         {DUVUZO_SEARCHCOLREQD, "Notes", "ByNotes", "itens"}},
        {"a full-text index over a memo and a string",
         [](Description &d) {
             // IndexCount stays 0 here, yet the index is checked and its two key fields are
             // counted.
             d.Indexes[31].KeyFields[0] = 3;
             d.Indexes[31].KeyFields[1] = 2;
         },
         {},
         [](const Description &d) { EXPECT_EQ(d.Indexes[31].KeyFieldCount, 2); }},
        {"a full-text index over an integer",
         [](Description &d) { d.Indexes[31].KeyFields[0] = 1; },
         {DUVUZO_SEARCHCOLREQD, "Code", "Sys Text", "itens"}},
        {"a full-text index over no field",
         [](Description &d) { d.Indexes[31].KeyFields[0] = 8; },
         {DUVUZO_INVALIDIDXDESC, "8", "Sys Text", "itens"}},
        {"a full-text index with a gap",
         [](Description &d) {
             // Places 1 to 4 stay 0, so the field at place 5 follows a gap. The error names that
             // field by its number, "2".
             d.Indexes[31].KeyFields[0] = 3;
             d.Indexes[31].KeyFields[5] = 2;
         },
         {DUVUZO_INVALIDIDXDESC, "2", "Sys Text", "itens"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new base for each case, because the checks change the description they are given.
        Description d = Base();
        c.Change(d);
        const Outcome got = Check(d);
        EXPECT_EQ(got.Code, c.Expected.Code);
        if (c.Expected.Code == 0) {
            // A case that should pass but failed has been reported above; its description was left
            // half normalised, so looking at the values would add misleading failures.
            if (got.Code == 0 && c.Normalised)
                c.Normalised(d);
            continue;
        }
        // An empty expected name means that the case leaves it open. Invalid field names are the
        // exception: the case of the empty name expects an empty field in the error, so the
        // comparison is made there too.
        if (!c.Expected.Field.empty() || c.Expected.Code == DUVUZO_INVALIDFIELDNAME) {
            EXPECT_EQ(got.Field, c.Expected.Field);
        }
        // As with the field, an empty index or table name in the case is not compared.
        if (!c.Expected.Index.empty()) {
            EXPECT_EQ(got.Index, c.Expected.Index);
        }
        if (!c.Expected.Table.empty()) {
            EXPECT_EQ(got.Table, c.Expected.Table);
        }
    }
}

// Names, lengths and sizes normalised before a rule fails stay normalised.
TEST(TableDefinitions, ALaterFailureKeepsWhatWasNormalised) {
    Description d = Base();
    d.Fields[0].FieldName = " Code ";
    // The last field breaks the rule, so the three before it have been dealt with when the check
    // throws.
    d.Fields[3].FieldName = "9th";
    EXPECT_EQ(Check(d).Code, DUVUZO_INVALIDFIELDNAME);
    EXPECT_EQ(d.Fields[0].FieldName, "Code");
    // Offsets are assigned field by field during the same pass, so Code already has its own.
    EXPECT_EQ(d.Fields[0].Offset, 25);
    EXPECT_EQ(d.Fields[3].Offset, 0) << "nothing is assigned past the failure";
}

// Result sets keep the offsets they bring and may hold expression fields,
// which take no room in the record.
TEST(TableDefinitions, FieldChecksWithoutOffsetsAllowExpressionFields) {
    std::vector<TFieldDefinition> fields = {Numbered(Field("Code", dtInteger), 1),
                                            Numbered(Field("Twice", dtInteger), 2),
                                            Numbered(Field("Name", dtString, 10), 3)};
    // Offsets that run against the field order, so that a recalculation could not go unnoticed.
    fields[0].Offset = 40;
    fields[1].ExpressionField = true;
    fields[2].Offset = 25;
    // The first flag decides whether offsets are assigned, the second whether expression fields
    // are allowed.
    CheckFieldDefinitions(Names, false, true, fields);
    EXPECT_EQ(fields[0].Offset, 40);
    EXPECT_EQ(fields[2].Offset, 25);

    CheckFieldDefinitions(Names, true, true, fields);
    // Now the offsets are assigned: Code gets 25 and, with 4 + 1 bytes, Name follows at 30. The
    // expression field between them gets 0 and moves nothing.
    EXPECT_EQ(fields[0].Offset, 25);
    EXPECT_EQ(fields[1].Offset, 0);
    EXPECT_EQ(fields[2].Offset, 30);
}

TEST(TableDefinitions, PageSizeFollowsTheLargestKey) {
    struct PageCase {
        uint16_t NameLength;
        bool Unique;
        int32_t Expected;
    };
    // A key on Name takes its length + 2 bytes, and 4 more when not unique.
    const PageCase cases[] = {{254, true, 4096}, {255, true, 8192}, {250, false, 4096}, {251, false, 8192},
                              {298, true, 8192}, {510, true, 8192}, {511, true, 16384}};
    // The rows sit on the edges: 254 + 2 and 250 + 2 + 4 both make 256 bytes and stay at 4096,
    // while 257 bytes need 8192. A key of 512 bytes still fits that page size, and 513 need 16384.
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.NameLength);
        Description d = Base();
        d.Fields[1].Length = c.NameLength;
        AddSecondary(d, Secondary("ByName", {2}, c.Unique));
        EXPECT_EQ(GetMaxPageSize(d.Fields, d.IndexCount, d.Indexes), c.Expected);
    }
    // Indexes past the count do not count; an empty primary is the
    // automatic one.
    Description d = Base();
    d.Indexes[0] = {};
    d.Fields[1].Length = 400;
    // Written to its place without raising IndexCount. Its key of 400 + 2 + 4 = 406 bytes asks for
    // 8192, but counts only in the second call, which passes 1.
    d.Indexes[1] = Secondary("ByName", {2});
    EXPECT_EQ(GetMaxPageSize(d.Fields, 0, d.Indexes), 4096);
    EXPECT_EQ(GetMaxPageSize(d.Fields, 1, d.Indexes), 8192);
}

TEST(TableDefinitions, FieldChangesThatMatterToAStructureChange) {
    TFieldDefinition old = Numbered(Field("Name", dtString, 20), 2);
    old.Default = "abc";
    // Sets the size to 21 bytes, so the row that changes it to 30 is a real difference.
    SetFieldDataSize(old);
    struct FieldCase {
        const char *Name;
        std::function<void(TFieldDefinition &)> Change;
        bool Changed;
    };
    const FieldCase cases[] = {
        {"nothing", [](TFieldDefinition &) {}, false},
        {"the name and description", [](TFieldDefinition &f) { f.FieldName = "Nome", f.Description = "x"; }, false},
        {"the default's case", [](TFieldDefinition &f) { f.Default = "ABC"; }, false},
        {"the default", [](TFieldDefinition &f) { f.Default = "abd"; }, true},
        {"a minimum", [](TFieldDefinition &f) { f.Minimum = "a"; }, true},
        {"the number", [](TFieldDefinition &f) { f.FieldNum = 3; }, true},
        {"the size", [](TFieldDefinition &f) { f.DataSize = 30; }, true},
        {"required", [](TFieldDefinition &f) { f.Required = true; }, true},
        {"the case rule", [](TFieldDefinition &f) { f.CharCase = fcUpperCase; }, true},
        {"the type", [](TFieldDefinition &f) { f.DataType = dtBytes; }, true},
    };
    // Each row changes a copy of the same old field, so a difference comes from that row alone.
    // Name, description and the case of the default are the changes that must not count.
    for (const FieldCase &c : cases) {
        TFieldDefinition changed = old;
        c.Change(changed);
        EXPECT_EQ(FieldDefinitionChanged(old, changed), c.Changed) << c.Name;
    }
    // An integer becoming auto-increment is numbered anew; the other way not.
    TFieldDefinition plain = Numbered(Field("Code", dtInteger), 1);
    // The order of the arguments matters: the old definition comes first, and the same pair gives
    // opposite answers when swapped.
    TFieldDefinition counted = plain;
    counted.SubType = sdtAutoInc;
    EXPECT_TRUE(FieldDefinitionChanged(plain, counted));
    EXPECT_FALSE(FieldDefinitionChanged(counted, plain));
}

TEST(TableDefinitions, IndexChangesFollowTheirFieldsAcrossARenumbering) {
    // The old table: Code (1), Name (2). The new one moves Name first; its
    // definitions still carry the numbers of the fields they come from.
    Description before = Base();
    // Running the checks gives the fields their data sizes, which the comparison with the longer
    // field depends on.
    ASSERT_EQ(Check(before).Code, 0);
    const std::vector<TFieldDefinition> oldFields = before.Fields;
    // The first two fields trade places but keep their FieldNum, so position 1 now holds the field
    // numbered 2.
    std::vector<TFieldDefinition> newFields = {oldFields[1], oldFields[0], oldFields[2], oldFields[3]};
    const TIndexDefinition old = Secondary("ByName", {2, 1});
    // The key fields 2 and 1 still mean Name and Code. Compared by position in the new list they
    // would appear swapped, and the index would wrongly count as changed.
    TIndexDefinition same = old;

    EXPECT_FALSE(IndexDefinitionChanged(Names, old, same, oldFields, newFields));
    TIndexDefinition reversed = old;
    // The direction of the second key field is enough to make a different index.
    reversed.KeyDescendingFields[1] = true;
    EXPECT_TRUE(IndexDefinitionChanged(Names, old, reversed, oldFields, newFields));
    // The same two fields in another order sort differently, so this counts as a change.
    TIndexDefinition other = Secondary("ByName", {1, 2});
    EXPECT_TRUE(IndexDefinitionChanged(Names, old, other, oldFields, newFields));
    TIndexDefinition unique = old;
    unique.KeyUnique = true;
    EXPECT_TRUE(IndexDefinitionChanged(Names, old, unique, oldFields, newFields));

    std::vector<TFieldDefinition> longer = newFields;
    // The index definition is untouched, but Name grows from 21 to 40 bytes and the keys with it,
    // so the index has changed all the same.
    longer[0].DataSize = 40;
    EXPECT_TRUE(IndexDefinitionChanged(Names, old, same, oldFields, longer));

    // The hidden record ID stands for itself in both structures.
    const TIndexDefinition byID = Secondary("ByID", {RecordIDKeyField});
    const TIndexDefinition oldByID = byID;
    EXPECT_FALSE(IndexDefinitionChanged(Names, oldByID, byID, oldFields, newFields));

    TIndexDefinition lost = old;
    // No field in either list has the number 7.
    lost.KeyFields[0] = 7;
    // Caught by hand because the field name in the error is checked along with its code: it holds
    // the number as text.
    try {
        IndexDefinitionChanged(Names, old, lost, oldFields, newFields);
        ADD_FAILURE() << "a key field of no field";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_OUTOFRANGE);
        EXPECT_EQ(e.ErrorFieldName(), "7");
    }
}

TEST(TableDefinitions, KeyFieldsMapToPositions) {
    // The numbers 5, 3 and 9 stand at positions 1, 2 and 3, so number and position differ for each
    // field.
    const std::vector<TFieldDefinition> fields = {
        Numbered(Field("A", dtInteger), 5), Numbered(Field("B", dtInteger), 3), Numbered(Field("C", dtInteger), 9)};
    TIndexDefinition index = Secondary("ByC", {9, RecordIDKeyField, 3, RecordHashKeyField});
    // The index is changed in place: 9 becomes 3 and 3 becomes 2, while the codes for record ID
    // and hash stay. It must not be mapped twice, as the new 3 would then be read as field number
    // 3 and become 2.
    MapKeyFieldsToPositions(Names, index, fields);
    EXPECT_EQ(index.KeyFields[0], 3);
    EXPECT_EQ(index.KeyFields[1], RecordIDKeyField);
    EXPECT_EQ(index.KeyFields[2], 2);
    EXPECT_EQ(index.KeyFields[3], RecordHashKeyField);
    // Places after the last key field remain 0.
    EXPECT_EQ(index.KeyFields[4], 0);

    // A number that no field has raises an error and is not turned into 0, which would read as the
    // end of the key.
    TIndexDefinition unknown = Secondary("ByX", {4});
    EXPECT_EQ(ErrorOf([&] { MapKeyFieldsToPositions(Names, unknown, fields); }), DUVUZO_OUTOFRANGE);
}

} // namespace
} // namespace engine
