/*
 * Checks how engine data types map to field types and back, and how field and index definitions
 * validate, copy and look up their contents. The two mapping tests walk tables of cases; the later
 * ones build definitions in a collection, change them through setters or Assign and read the
 * results back. Refusals are compared as message text through ErrorOf, so a changed message fails
 * a test just as a missing exception does. State is shared within a test but not between tests:
 * later expectations often depend on definitions added, or refused, earlier in the same body.
 */
#include <gtest/gtest.h>

#include "error_text.h"

#include "engine/components/field_index_defs.h"
#include "engine/components/field_type_map.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/database_error.h"
#include "vector_dataset.h"

namespace engine {
namespace {

using engine::testing::ErrorOf;

using namespace db;

TEST(FieldTypeMap, EngineTypesBecomeFieldTypes) {
    // A subtype is read relative to its data type: sdtFixedChar turns both dtString and dtBytes
    // into ftFixedChar. Blob subtypes without a mapping of their own, such as 99, fall back to
    // ftBlob, while data types such as 24 and 255 give ftUnknown.
    struct Case {
        std::uint8_t dataType, subType;
        TFieldType expected;
        int size; // for Length 40 and Decimals 2
    } cases[] = {
        {dtUnknown, 0, ftUnknown, 0},
        {dtString, sdtNone, ftString, 40},
        {dtString, sdtFixedChar, ftFixedChar, 40},
        {dtString, sdtWideChar, ftWideString, 40},
        {dtString, sdtGUID, ftGuid, 40},
        {dtDate, 0, ftDate, 0},
        {dtBlob, sdtNone, ftBlob, 0},
        {dtBlob, sdtMemo, ftMemo, 0},
        {dtBlob, 24, ftMemo, 0},
        {dtBlob, 33, ftMemo, 0},
        {dtBlob, sdtGraphic, ftGraphic, 0},
        {dtBlob, 23, ftBlob, 0},
        {dtBlob, 25, ftBlob, 0},
        {dtBlob, 27, ftBlob, 0},
        {dtBlob, 32, ftBlob, 0},
        {dtBlob, 34, ftBlob, 0},
        {dtBlob, 36, ftBlob, 0},
        {dtBlob, 99, ftBlob, 0},
        {dtBoolean, 0, ftBoolean, 0},
        {dtSmallInt, 0, ftSmallint, 0},
        {dtInteger, sdtNone, ftInteger, 0},
        {dtInteger, sdtAutoInc, ftAutoInc, 0},
        {dtFloat, sdtNone, ftFloat, 0},
        {dtFloat, sdtMoney, ftCurrency, 0},
        {dtBCD, 0, ftBCD, 2},
        {dtBytes, sdtNone, ftBytes, 40},
        {dtBytes, sdtFixedChar, ftFixedChar, 40},
        {dtBytes, sdtGUID, ftGuid, 40},
        {dtTime, 0, ftTime, 0},
        {dtTimestamp, 0, ftDateTime, 0},
        {dtWord, 0, ftWord, 0},
        {13, 0, ftInteger, 0},
        {14, 0, ftUnknown, 0},
        {dtVarBytes, sdtNone, ftVarBytes, 40},
        {dtVarBytes, sdtWideChar, ftWideString, 40},
        {16, 0, ftUnknown, 0},
        {17, 0, ftUnknown, 0},
        {dtLargeInt, 0, ftLargeint, 0},
        {19, 0, ftLargeint, 0},
        {20, 0, ftADT, 0},
        {21, 0, ftArray, 0},
        {22, 0, ftReference, 0},
        {23, 0, ftDataSet, 0},
        {24, 0, ftUnknown, 0},
        {255, 0, ftUnknown, 0},
    };
    for (const Case &c : cases) {
        // The length and decimals differ so that the resulting size shows which one was used:
        // string and byte types take 40, dtBCD takes 2, and the remaining rows ignore both and
        // give 0.
        const TFieldTypeAndSize got = FieldTypeOfEngine(c.dataType, c.subType, 40, 2);
        // The casts make the failure text show numbers; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(got.DataType, c.expected) << int(c.dataType) << "/" << int(c.subType);
        EXPECT_EQ(got.Size, c.size) << int(c.dataType) << "/" << int(c.subType);
    }
}

// The mapping loses information, which is why some rows don't round-trip. ftFmtMemo becomes dtBlob
// with sdtMemo, which reads back as ftMemo, and ftCursor becomes 17, which reads back as
// ftUnknown.
TEST(FieldTypeMap, FieldTypesBecomeEngineTypesAndBack) {
    struct Case {
        TFieldType type;
        std::uint8_t dataType, subType;
        bool roundTrips; // the engine type maps back to the same field type
    } cases[] = {
        {ftString, dtString, sdtNone, true},
        {ftFixedChar, dtString, sdtFixedChar, true},
        {ftWideString, dtString, sdtWideChar, true},
        {ftGuid, dtString, sdtGUID, true},
        {ftSmallint, dtSmallInt, sdtNone, true},
        {ftInteger, dtInteger, sdtNone, true},
        {ftAutoInc, dtInteger, sdtAutoInc, true},
        {ftWord, dtWord, sdtNone, true},
        {ftBoolean, dtBoolean, sdtNone, true},
        {ftFloat, dtFloat, sdtNone, true},
        {ftCurrency, dtFloat, sdtMoney, true},
        {ftBCD, dtBCD, sdtNone, true},
        {ftDate, dtDate, sdtNone, true},
        {ftTime, dtTime, sdtNone, true},
        {ftDateTime, dtTimestamp, sdtNone, true},
        {ftBytes, dtBytes, sdtNone, true},
        {ftVarBytes, dtVarBytes, sdtNone, true},
        {ftBlob, dtBlob, sdtNone, true},
        {ftParadoxOle, dtBlob, sdtNone, false},
        {ftDBaseOle, dtBlob, sdtNone, false},
        {ftTypedBinary, dtBlob, sdtNone, false},
        {ftOraBlob, dtBlob, sdtNone, false},
        {ftOraClob, dtBlob, sdtNone, false},
        {ftMemo, dtBlob, sdtMemo, true},
        {ftFmtMemo, dtBlob, sdtMemo, false},
        {ftGraphic, dtBlob, sdtGraphic, true},
        {ftLargeint, dtLargeInt, sdtNone, true},
        {ftCursor, 17, sdtNone, false},
        {ftADT, 20, sdtNone, true},
        {ftArray, 21, sdtNone, true},
        {ftReference, 22, sdtNone, true},
        {ftDataSet, 23, sdtNone, true},
        {ftUnknown, dtUnknown, sdtNone, true},
        {ftVariant, dtUnknown, sdtNone, false},
        {ftIDispatch, dtUnknown, sdtNone, false},
        {ftTimeStamp, dtUnknown, sdtNone, false},
        {ftFMTBcd, dtUnknown, sdtNone, false},
        {ftWideMemo, dtUnknown, sdtNone, false},
    };
    for (const Case &c : cases) {
        const TEngineDataType got = EngineTypeOfField(c.type);
        EXPECT_EQ(got.DataType, c.dataType) << FieldTypeName(c.type);
        EXPECT_EQ(got.SubType, c.subType) << FieldTypeName(c.type);
        if (c.roundTrips) {
            // Length 10 and decimals 2 are arbitrary here, since just the type of the result is
            // compared.
            EXPECT_EQ(FieldTypeOfEngine(got.DataType, got.SubType, 10, 2).DataType, c.type) << FieldTypeName(c.type);
        }
    }
}

// One definition is reused for all rows, so SetDataType has to replace the size left by the row
// before: after ftString accepts 512, switching to ftBCD must give 4.
TEST(FieldDefs, TypeSetsTheDefaultSizeAndSizesAreChecked) {
    TDUVUZOFieldDefs defs;
    TDUVUZOFieldDef *def = defs.AddFieldDef();
    def->SetDataType(ftString);
    EXPECT_EQ(def->Size(), 20);
    EXPECT_EQ(ErrorOf([&] { def->SetSize(600); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { def->SetSize(0); }), "") << "the check needs both values non-zero";
    // The good and bad sizes mark the limits: 512 passes and 513 fails for ftString, 32 and 33 do
    // the same for ftBCD. Types without a size, such as ftDate, accept 0 and refuse 4. The default
    // does not pass through the check in SetSize: ftArray starts at 10, yet SetSize(10) raises.
    struct Case {
        TFieldType type;
        int defaultSize, good, bad;
    } cases[] = {
        {ftString, 20, 512, 513},  {ftBCD, 4, 32, 33},          {ftBytes, 16, 1, -1}, {ftVarBytes, 16, 100, 600},
        {ftFixedChar, 20, 1, 513}, {ftWideString, 20, 40, 513}, {ftArray, 10, 0, 10}, {ftGuid, 38, 38, 513},
        {ftDate, 0, 0, 4},         {ftInteger, 0, 0, 4},
    };
    for (const Case &c : cases) {
        def->SetDataType(c.type);
        EXPECT_EQ(def->Size(), c.defaultSize) << FieldTypeName(c.type);
        EXPECT_EQ(ErrorOf([&] { def->SetSize(c.good); }), "") << FieldTypeName(c.type);
        EXPECT_EQ(ErrorOf([&] { def->SetSize(c.bad); }), "Invalid field size") << FieldTypeName(c.type);
    }
}

TEST(FieldDefs, AddChecksNamesAndSizesAndLeavesNothingOnFailure) {
    TDUVUZOFieldDefs defs;
    TDUVUZOFieldDef *valor = defs.Add("VALOR", ftBCD, 2, true, "0", "0", "999", "Valor", fcNoChange, 0);
    EXPECT_EQ(valor->DataType(), ftBCD);
    EXPECT_EQ(valor->Size(), 2);
    EXPECT_TRUE(valor->Required());
    EXPECT_EQ(valor->MaxValue, "999");
    // Three refused calls follow: 40 is above the ftBCD limit of 32, ftDate takes no size, and the
    // name is empty. The count of 1 afterwards shows that a definition which fails its checks does
    // not stay in the collection.
    EXPECT_EQ(ErrorOf([&] { defs.Add("BIG", ftBCD, 40); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { defs.Add("DATA", ftDate, 4); }), "Invalid field size");
    EXPECT_EQ(ErrorOf([&] { defs.Add("", ftInteger); }), "Field name missing");
    EXPECT_EQ(defs.Count(), 1);
    defs.Add(7, "CODE", ftInteger);
    // The first argument is the position and the second the field number, so the new definition
    // comes first in the list but carries number 3. Position and field number are independent.
    defs.Insert(0, 3, "FIRST", ftString, 10);
    EXPECT_EQ(defs.Items(0)->Name(), "FIRST");
    EXPECT_EQ(defs.Items(0)->FieldNo(), 3);
    // Lookup by name ignores case: "code" finds "CODE".
    EXPECT_EQ(defs.Find("code")->FieldNo(), 7);
    EXPECT_EQ(ErrorOf([&] { defs.Find("NONE"); }), "Field 'NONE' not found");
    // Constructing a definition directly on the collection runs the same size check. The final
    // count of 3 covers VALOR, CODE and FIRST, so the failed constructor left no entry behind.
    EXPECT_EQ(ErrorOf([&] { TDUVUZOFieldDef(&defs, "X", ftDate, 8, false, "", "", "", "", fcNoChange, 0, 1); }),
              "Invalid field size");
    EXPECT_EQ(defs.Count(), 3);
}

TEST(FieldDefs, AssignmentsToAndFromThePlatformsDefinitions) {
    TFieldDefs platform;
    TFieldDef *source = platform.Add("NOME", ftString, 60, true);
    source->SetFieldNo(4);
    TDUVUZOFieldDefs defs;
    TDUVUZOFieldDef *def = defs.Add("OLD", ftInteger, 0, false, "1", "", "", "kept");
    // Assigning from a platform definition overwrites the name, number, type, size and required
    // flag, but not DefaultValue or Description, which were set to non-empty values beforehand to
    // prove it.
    def->Assign(*source);
    EXPECT_EQ(def->Name(), "NOME");
    EXPECT_EQ(def->FieldNo(), 4);
    EXPECT_EQ(def->DataType(), ftString);
    EXPECT_EQ(def->Size(), 60);
    EXPECT_TRUE(def->Required());
    EXPECT_EQ(def->DefaultValue, "1") << "the engine's own values stay";
    EXPECT_EQ(def->Description, "kept");
    // The platform's definition accepts 900 for a string; the limit is enforced when the engine's
    // definition takes the value over.
    source->SetSize(900);
    EXPECT_EQ(ErrorOf([&] { def->Assign(*source); }), "Invalid field size");

    TFieldDefs back;
    TFieldDef *dest = back.AddFieldDef();
    // Precision and the internal-calc flag get non-default values first, so the 0 and false
    // expected below can come from nothing but Assign resetting them.
    dest->SetPrecision(9);
    dest->SetInternalCalcField(true);
    // Sets a known size again after the refused Assign, so the copy below does not depend on what
    // that failure left behind.
    defs.Items(0)->SetSize(60);
    dest->Assign(*defs.Items(0));
    EXPECT_EQ(dest->Name(), "NOME");
    EXPECT_EQ(dest->Size(), 60);
    EXPECT_EQ(dest->Precision(), 0);
    EXPECT_FALSE(dest->InternalCalcField());
    EXPECT_TRUE(dest->Required());

    TDUVUZOFieldDefs other;
    TDUVUZOFieldDef *copy = other.AddFieldDef();
    copy->Assign(*defs.Items(0));
    EXPECT_EQ(copy->Description, "kept");
    EXPECT_EQ(copy->Size(), 60);
    // Names must be unique within one collection, not across collections: copying NOME into other
    // worked, but copying it back into defs meets the NOME already there.
    EXPECT_EQ(ErrorOf([&] { defs.AddFieldDef()->Assign(*copy); }), "Duplicate name 'NOME' in TDUVUZOFieldDefs");
    TIndexDefs wrong;
    EXPECT_EQ(ErrorOf([&] { copy->Assign(*wrong.AddIndexDef()); }), "Cannot assign a TIndexDef to a TDUVUZOFieldDef");
}

TEST(FieldDefs, EngineDefinitionsAndCreatedFields) {
    TFieldDefinition wide;
    wide.FieldNum = 3;
    wide.FieldName = "APELIDO";
    wide.DataType = dtString;
    wide.SubType = sdtWideChar;
    wide.Length = 40;
    wide.Required = true;
    wide.CharCase = fcUpperCase;
    wide.Default = "'X'";
    wide.Description = "nick";
    TDUVUZOFieldDefs defs;
    TDUVUZOFieldDef *def = defs.AddFieldDef();
    // The type and subtype go through the engine-to-field mapping, so dtString with sdtWideChar
    // arrives as ftWideString, and Length 40 becomes the size.
    AssignEngineFieldDefinition(*def, wide);
    EXPECT_EQ(def->DataType(), ftWideString);
    EXPECT_EQ(def->Size(), 40);
    EXPECT_EQ(def->FieldNo(), 3);
    EXPECT_EQ(def->CharCase, fcUpperCase);
    EXPECT_EQ(def->DefaultValue, "'X'");
    TComponent owner;
    TField *field = def->CreateField(&owner);
    EXPECT_EQ(field->FieldName(), "APELIDO");
    EXPECT_EQ(field->Size(), 40);
    EXPECT_TRUE(field->Required());
    EXPECT_EQ(field->DataType(), ftWideString);
    TDUVUZOFieldDef *fixed = defs.Add("UF", ftFixedChar, 2);
    // The third argument replaces the definition's own name, so the field is called ESTADO
    // although the definition is UF. The cast also proves that ftFixedChar yields a string field,
    // with its fixed-length flag set.
    auto *uf = dynamic_cast<TStringField *>(fixed->CreateField(&owner, nullptr, "ESTADO"));
    ASSERT_NE(uf, nullptr);
    EXPECT_TRUE(uf->FixedChar());
    EXPECT_EQ(uf->FieldName(), "ESTADO");
    TDUVUZOFieldDef *odd = defs.Add("V", ftVariant);
    EXPECT_EQ(ErrorOf([&] { odd->CreateField(&owner); }), "Field 'V' is of an unknown type");
    // The owner holds the APELIDO and ESTADO fields; the refused ftVariant definition added
    // nothing to it.
    EXPECT_EQ(owner.ComponentCount(), 2);
}

// A dataset whose integer fields are of a class of its own.
class MarkedInteger : public TIntegerField {
public:
    using TIntegerField::TIntegerField;
};

class OwnClassSet : public db::testing::TVectorDataSet {
public:
    // Overrides the choice for ftInteger and passes other types to the base class, so a test can
    // tell from a field's class whether the dataset was asked. The factory ignores its type
    // argument because the class it creates is fixed.
    TFieldClass GetFieldClass(TFieldType FieldType) const override {
        if (FieldType == ftInteger)
            return [](TComponent *AOwner, TFieldType) -> TField * { return new MarkedInteger(AOwner); };
        return TVectorDataSet::GetFieldClass(FieldType);
    }
};

// Covers two routes to the dataset's choice: the default fields made by Open, and definitions in a
// collection built with the dataset. ftString acts as the control, since its class must stay the
// default one.
TEST(FieldDefs, FieldsComeFromTheClassTheDatasetChooses) {
    OwnClassSet data;
    data.FieldDefs().Add("N", ftInteger);
    data.FieldDefs().Add("S", ftString, 5);
    data.Open();
    EXPECT_NE(dynamic_cast<MarkedInteger *>(data.FieldByName("N")), nullptr) << "default fields";
    EXPECT_EQ(dynamic_cast<MarkedInteger *>(data.FieldByName("S")), nullptr);
    data.Close();

    TDUVUZOFieldDefs defs(&data);
    TDUVUZOFieldDef *n = defs.Add("N", ftInteger);
    TDUVUZOFieldDef *s = defs.Add("S", ftString, 5);
    EXPECT_NE(n->FieldClass(), DefaultFieldClass(ftInteger));
    EXPECT_EQ(s->FieldClass(), DefaultFieldClass(ftString));
    TComponent owner;
    EXPECT_NE(dynamic_cast<MarkedInteger *>(n->CreateField(&owner)), nullptr);
    TDUVUZOFieldDefs alone; // without a dataset: the default classes
    EXPECT_EQ(alone.Add("N", ftInteger)->FieldClass(), DefaultFieldClass(ftInteger));
    // A type without a class gives null here instead of raising; the exception comes from
    // CreateField, as the ftVariant case in the previous test shows.
    EXPECT_EQ(alone.Add("V", ftVariant)->FieldClass(), nullptr);
}

TEST(IndexDefs, DescendingFieldsOptionsAndExpressions) {
    TDUVUZOIndexDefs defs;
    TDUVUZOIndexDef *a = defs.Add("ByA", "A;B", {});
    // The descending field list and ixDescending are kept in step in both directions. Naming a
    // descending field sets the option, and setting the option with no fields named makes the
    // whole list "A;B" descending.
    a->SetDescFields("A");
    EXPECT_TRUE(a->Options().Contains(ixDescending));
    TDUVUZOIndexDef *b = defs.Add("ByB", "A;B", {});
    b->SetOptions({ixDescending});
    EXPECT_EQ(b->DescFields(), "A;B");
    // With ixExpression the second argument is stored as the expression, and Fields reads as
    // empty.
    TDUVUZOIndexDef *e = defs.Add("Expr", "UPPER(NOME)", {ixExpression});
    EXPECT_EQ(e->Fields(), "");
    EXPECT_EQ(e->FieldExpression(), "UPPER(NOME)");
    e->SetFields("UPPER(NOME)");
    EXPECT_FALSE(e->Options().Contains(ixExpression)) << "setting fields makes it a field index";
    EXPECT_EQ(e->Fields(), "UPPER(NOME)");
    TDUVUZOIndexDef *d = defs.Add("Desc", "C", {}, "C");
    EXPECT_TRUE(d->Options().Contains(ixDescending));
    // Index names are compared without regard to case, so "byA" collides with "ByA".
    EXPECT_EQ(ErrorOf([&] { defs.Add("byA", "X", {}); }), "Duplicate index name 'byA'");
    EXPECT_EQ(ErrorOf([&] { defs.Find("None"); }), "Index 'None' not found");
    TDUVUZOIndexDef *primary = defs.Add("", "ID", {ixPrimary, ixUnique});
    EXPECT_EQ(primary->DisplayName(), "<Primary>");
    // An unnamed index without ixPrimary shows its class name, whereas the unnamed primary one
    // above shows "<Primary>".
    EXPECT_EQ(TDUVUZOIndexDefs().AddIndexDef()->DisplayName(), "TDUVUZOIndexDef");

    TIndexDefs platform;
    TIndexDef *p = platform.Add("P", "X;Y", {ixUnique});
    p->SetDescFields("Y");
    TDUVUZOIndexDef *fromPlatform = defs.AddIndexDef();
    // Non-default values are set first so that the checks below prove Assign resets the engine's
    // own settings when the source is a platform index.
    fromPlatform->Compression = icFull;
    fromPlatform->NoKeyStatistics = true;
    fromPlatform->Assign(*p);
    EXPECT_EQ(fromPlatform->Fields(), "X;Y");
    EXPECT_EQ(fromPlatform->DescFields(), "Y");
    EXPECT_TRUE(fromPlatform->Options().Contains(ixUnique));
    EXPECT_EQ(fromPlatform->Compression, icNone);
    EXPECT_FALSE(fromPlatform->NoKeyStatistics);
    TIndexDef *back = platform.AddIndexDef();
    back->Assign(*a);
    EXPECT_EQ(back->Name(), "ByA");
    EXPECT_EQ(back->Fields(), "A;B");
    EXPECT_EQ(back->DescFields(), "A");
    EXPECT_TRUE(back->Options().Contains(ixDescending));
}

TEST(IndexDefs, GetIndexForFieldsPrefersExactListsThenWholePrefixes) {
    TDUVUZOIndexDefs defs;
    defs.Add("Desc", "A", {ixDescending});
    defs.Add("Expr", "A", {ixExpression});
    defs.Add("AB", "AB", {});
    defs.Add("A_B", "a;b", {});
    // Desc and Expr come earlier with the exact list "A" but are passed over as descending and
    // expression indexes. AB fails because "A" is followed by 'B', not ';'. That leaves "a;b",
    // matched without regard to case.
    EXPECT_EQ(defs.GetIndexForFields("A", false)->Name(), "A_B") << "prefix up to a ';'";
    EXPECT_EQ(defs.GetIndexForFields("AB", false)->Name(), "AB");
    // Exact is added last and still wins over A_B, so a full match outranks a prefix match
    // regardless of order.
    defs.Add("Exact", "A", {});
    EXPECT_EQ(defs.GetIndexForFields("a", false)->Name(), "Exact");
    EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr) << "none is case-insensitive";
    defs.Add("CI", "A;C", {ixCaseInsensitive});
    // Asking for case-insensitive use requires ixCaseInsensitive, and the prefix rule still
    // applies: "A" matches the start of "A;C".
    EXPECT_EQ(defs.GetIndexForFields("A", true)->Name(), "CI");
    // A trailing separator is not trimmed: "A;" equals no field list, and in "a;b" it is followed
    // by 'b' instead of ';'.
    EXPECT_EQ(defs.GetIndexForFields("A;", false), nullptr);
    // GetIndexForFields answers null when nothing fits, while FindIndexForFields raises, so
    // callers of the first must check the result.
    EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("Z"); }), "No index for fields 'Z'");
}

} // namespace
} // namespace engine
