/*
 * Keeps the field and index definitions of a table component and converts them to and from the
 * framework's own definition classes. Items live in a collection tied to a dataset: the
 * collections add, insert and look them up, and the items turn themselves into framework
 * definitions or into fields bound to that dataset. Setting a field's type resets its size, so
 * callers set the type first and the size after it. An index keeps its field list, descending list
 * and options in step through its setters, while constructors and same-class copies store values
 * directly.
 */
#include "engine/components/field_index_defs.h"

#include "engine/components/field_type_map.h"
#include "engine/components/table_component.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

// Size a definition takes when its type is set and no size has been given yet. Types that carry no
// size get 0, which CheckFieldSize expects of them.
int DefaultSize(db::TFieldType type) {
    switch (type) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
        return 20;
    case db::ftBCD:
        return 4;
    case db::ftBytes:
    case db::ftVarBytes:
        return 16;
    case db::ftArray:
        return 10;
    // The text form of a GUID with braces: 32 hex digits, 4 hyphens and 2 braces make 38.
    case db::ftGuid:
        return 38;
    default:
        return 0;
    }
}

// Raises unless the size fits the type. Text, byte and GUID types need 1 to 512, so 512 passes
// while 0 and 513 are refused; types without a case of their own accept nothing but 0.
void CheckFieldSize(db::TFieldType type, int size) {
    bool ok;
    switch (type) {
    case db::ftString:
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid:
        ok = size >= 1 && size <= 512;
        break;
    // For decimals the size is the number of decimal places, so 0 is a valid value here, unlike
    // for strings.
    case db::ftBCD:
        ok = size >= 0 && size <= 32;
        break;
    default:
        ok = size == 0;
        break;
    }
    if (!ok)
        db::DatabaseError("Invalid field size");
}

} // namespace

// ---- field definitions ----

TDUVUZOFieldDef::TDUVUZOFieldDef(TDUVUZOFieldDefs *Owner) : db::TNamedItem(Owner) {}

TDUVUZOFieldDef::TDUVUZOFieldDef(TDUVUZOFieldDefs *Owner, const std::string &Name, db::TFieldType DataType, int Size,
                                 bool Required, const std::string &DefaultValue_, const std::string &MinValue_,
                                 const std::string &MaxValue_, const std::string &Description_,
                                 TFieldCharCase CharCase_, std::uint8_t Compression_, int FieldNo)
    // Checked before the item joins the collection, so a bad size adds nothing.
    : db::TNamedItem((CheckFieldSize(DataType, Size), Owner)) {
    // The values go straight into the fields: SetDataType would replace the checked size by the
    // type's default.
    FFieldNo = FieldNo;
    FSize = Size;
    FDataType = DataType;
    if (Required)
        FAttributes.Include(db::faRequired);
    DefaultValue = DefaultValue_;
    MinValue = MinValue_;
    MaxValue = MaxValue_;
    Description = Description_;
    CharCase = CharCase_;
    Compression = Compression_;
    SetName(Name);
}

// A size of 0 is stored without a check, even for a string, where the full constructor would
// refuse it. As the value is stored before it is checked, a size that raises is still in FSize
// afterwards; Insert deals with that by deleting the item.
void TDUVUZOFieldDef::SetSize(int Value) {
    FSize = Value;
    Changed(false);
    if (FDataType != db::ftUnknown && FSize != 0)
        CheckFieldSize(FDataType, FSize);
}

// Discards the previous size, so SetSize has to follow and not precede it: ftString sets 20, and
// SetSize(50) then makes it 50. In the opposite order the 50 would be lost.
void TDUVUZOFieldDef::SetDataType(db::TFieldType Value) {
    FDataType = Value;
    FSize = DefaultSize(Value);
    Changed(false);
}

void TDUVUZOFieldDef::SetAttributes(db::TFieldAttributes Value) {
    FAttributes = Value;
    Changed(false);
}

// Changes a copy of the set and hands it to SetAttributes, so the other attributes survive and the
// change is signalled.
void TDUVUZOFieldDef::SetRequired(bool Value) {
    db::TFieldAttributes a = FAttributes;
    if (Value)
        a.Include(db::faRequired);
    else
        a.Exclude(db::faRequired);
    SetAttributes(a);
}

db::TFieldClass TDUVUZOFieldDef::FieldClass() const {
    auto *defs = dynamic_cast<TDUVUZOFieldDefs *>(Collection());
    if (!defs)
        return nullptr;
    return defs->DataSet() ? defs->DataSet()->GetFieldClass(FDataType) : db::DefaultFieldClass(FDataType);
}

// Takes either a framework definition or another definition of this class; anything else goes to
// the base class. A framework definition supplies number, name, type, size and attributes, and the
// default, limits, description, character case and compression of this item stay as they were.
void TDUVUZOFieldDef::Assign(const db::TPersistent &Source) {
    if (const auto *def = dynamic_cast<const db::TFieldDef *>(&Source)) {
        // Groups the change notices the setters below would each send to the collection.
        db::TCollectionUpdate update(Collection());
        FFieldNo = def->FieldNo();
        SetName(def->Name());
        // Type before size, because setting the type overwrites the size.
        SetDataType(def->DataType());
        SetSize(def->Size());
        SetAttributes(def->Attributes());
        return;
    }
    if (const auto *def = dynamic_cast<const TDUVUZOFieldDef *>(&Source)) {
        FFieldNo = def->FFieldNo;
        SetName(def->Name());
        // The source is of the same class, so its type and size are copied as a pair, with neither
        // the default size nor the check coming into play. One notice at the end covers all the
        // direct writes.
        FDataType = def->FDataType;
        FSize = def->FSize;
        FAttributes = def->FAttributes;
        DefaultValue = def->DefaultValue;
        MinValue = def->MinValue;
        MaxValue = def->MaxValue;
        Description = def->Description;
        CharCase = def->CharCase;
        Compression = def->Compression;
        Changed(false);
        return;
    }
    db::TNamedItem::Assign(Source);
}

// The counterpart of the first branch in Assign. The engine's extras, such as the default value
// and the limits, are not passed on.
void TDUVUZOFieldDef::AssignTo(db::TPersistent &Dest) const {
    auto *def = dynamic_cast<db::TFieldDef *>(&Dest);
    if (!def) {
        db::TNamedItem::AssignTo(Dest);
        return;
    }
    db::TCollectionUpdate update(def->Collection());
    def->SetFieldNo(FFieldNo);
    def->SetName(Name());
    // Here too the size follows the type, so that a default the type may bring cannot replace the
    // real size.
    def->SetDataType(FDataType);
    def->SetSize(FSize);
    def->SetPrecision(0);
    def->SetAttributes(FAttributes);
    def->SetInternalCalcField(false);
}

// Builds the field through the class FieldClass finds, then copies name, size and flags onto it.
// The caller receives a field owned by Owner.
db::TField *TDUVUZOFieldDef::CreateField(db::TComponent *Owner, db::TField *, const std::string &FieldName,
                                         bool) const {
    const db::TFieldClass fieldClass = FieldClass();
    // No class for the type, or a class that creates nothing, ends in the same error naming the
    // definition.
    db::TField *field = fieldClass ? fieldClass(Owner, FDataType) : nullptr;
    if (!field)
        db::DatabaseErrorFmt("Field '%s' is of an unknown type", {Name()});
    try {
        // String and byte fields take their size even when it is 0; for other kinds a 0 means
        // there is no size to set, and the call is left out.
        if (FSize > 0 || dynamic_cast<db::TStringField *>(field) || dynamic_cast<db::TBytesField *>(field))
            field->SetSize(FSize);
        field->SetFieldName(FieldName.empty() ? Name() : FieldName);
        field->SetRequired(FAttributes.Contains(db::faRequired));
        field->SetReadOnly(FAttributes.Contains(db::faReadonly));
        // Fixed length can come from the attribute or from the type, and either one is enough.
        if (auto *s = dynamic_cast<db::TStringField *>(field);
            s && (FAttributes.Contains(db::faFixed) || FDataType == db::ftFixedChar))
            s->SetFixedChar(true);
        // Binding to the dataset comes last, when name, size and flags are already in place.
        if (auto *defs = dynamic_cast<TDUVUZOFieldDefs *>(Collection()); defs && defs->DataSet())
            field->SetDataSet(defs->DataSet());
    } catch (...) {
        // The caller has no pointer to the field yet, so a failure during setup must delete it
        // here.
        delete field;
        throw;
    }
    return field;
}

// Translates the engine's type codes first, then fills the definition through its setters. A
// string field of length 30 passes through the default size 20 when the type is set and ends at
// 30; a decimal field with 2 decimals ends with size 2.
void AssignEngineFieldDefinition(TDUVUZOFieldDef &Def, const TFieldDefinition &Source) {
    const TFieldTypeAndSize type = FieldTypeOfEngine(Source.DataType, Source.SubType, Source.Length, Source.Decimals);
    Def.SetFieldNo(Source.FieldNum);
    Def.SetName(Source.FieldName);
    Def.SetDataType(type.DataType);
    Def.SetSize(type.Size);
    Def.SetRequired(Source.Required);
    // Converted by number, so the values of TFieldCharCase have to agree with the codes the engine
    // definition holds.
    Def.CharCase = static_cast<TFieldCharCase>(Source.CharCase);
    Def.Compression = Source.Compression;
    Def.MinValue = Source.Minimum;
    Def.MaxValue = Source.Maximum;
    Def.DefaultValue = Source.Default;
    Def.Description = Source.Description;
}

// The new item joins at the end and is then moved to the position asked for.
TDUVUZOFieldDef *TDUVUZOFieldDefs::InsertFieldDef(int InsertPos) {
    TDUVUZOFieldDef *def = AddFieldDef();
    def->SetIndex(InsertPos);
    return def;
}

// Appends: position -1 leaves the item at the end, and the field number is 0.
TDUVUZOFieldDef *TDUVUZOFieldDefs::Add(const std::string &Name, db::TFieldType DataType, int Size, bool Required,
                                       const std::string &DefaultValue, const std::string &MinValue,
                                       const std::string &MaxValue, const std::string &Description,
                                       TFieldCharCase CharCase, std::uint8_t Compression) {
    return Insert(-1, 0, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description, CharCase,
                  Compression);
}

TDUVUZOFieldDef *TDUVUZOFieldDefs::Add(int FieldNo, const std::string &Name, db::TFieldType DataType, int Size,
                                       bool Required, const std::string &DefaultValue, const std::string &MinValue,
                                       const std::string &MaxValue, const std::string &Description,
                                       TFieldCharCase CharCase, std::uint8_t Compression) {
    return Insert(-1, FieldNo, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description, CharCase,
                  Compression);
}

// The common path of both Add overloads. It creates an empty item and fills it through the
// setters, so the size is checked only after the item has joined the collection.
TDUVUZOFieldDef *TDUVUZOFieldDefs::Insert(int InsertPos, int FieldNo, const std::string &Name, db::TFieldType DataType,
                                          int Size, bool Required, const std::string &DefaultValue,
                                          const std::string &MinValue, const std::string &MaxValue,
                                          const std::string &Description, TFieldCharCase CharCase,
                                          std::uint8_t Compression) {
    // Tested before anything is created, so there is nothing to undo.
    if (Name.empty())
        db::DatabaseError("Field name missing");
    db::TCollectionUpdate update(*this);
    TDUVUZOFieldDef *def = AddFieldDef();
    try {
        // A negative position keeps the item where it was added, at the end.
        if (InsertPos >= 0)
            def->SetIndex(InsertPos);
        def->SetFieldNo(FieldNo);
        def->SetName(Name);
        def->SetDataType(DataType);
        def->SetSize(Size);
        def->SetRequired(Required);
        def->DefaultValue = DefaultValue;
        def->MinValue = MinValue;
        def->MaxValue = MaxValue;
        def->Description = Description;
        def->CharCase = CharCase;
        def->Compression = Compression;
    } catch (...) {
        // A refused size or name must not leave a half-filled definition in the collection.
        delete def;
        throw;
    }
    return def;
}

// Raises where the base class lookup gives null, so callers can use the result without a test.
TDUVUZOFieldDef *TDUVUZOFieldDefs::Find(const std::string &Name) const {
    auto *def = static_cast<TDUVUZOFieldDef *>(TDefCollection::Find(Name));
    if (!def)
        db::DatabaseErrorFmt("Field '%s' not found", {Name});
    return def;
}

void TDUVUZOFieldDefs::Update() {
    db::TDataSet *d = DataSet();
    if (!d)
        return;
    d->FieldDefs().SetUpdated(Updated());
    SetUpdated(d->FieldDefs().Updated());
}

// ---- index definitions ----

TDUVUZOIndexDef::TDUVUZOIndexDef(TDUVUZOIndexDefs *Owner) : db::TNamedItem(Owner) {}

// Stores the options and the descending list as given, without bringing them into step;
// TDUVUZOIndexDefs::Add adds ixDescending itself before it comes here.
TDUVUZOIndexDef::TDUVUZOIndexDef(TDUVUZOIndexDefs *Owner, const std::string &Name, const std::string &Fields,
                                 db::TIndexOptions Options, const std::string &DescFields,
                                 TIndexCompression Compression_, bool NoKeyStats)
    : db::TNamedItem(Owner) {
    SetName(Name);
    FFieldExpression = Fields;
    FOptions = Options;
    FDescFields = DescFields;
    Compression = Compression_;
    NoKeyStatistics = NoKeyStats;
}

// A primary index may have no name, and would otherwise show up without a recognisable one.
std::string TDUVUZOIndexDef::DisplayName() const {
    if (Name().empty() && FOptions.Contains(db::ixPrimary))
        return "<Primary>";
    return TNamedItem::DisplayName();
}

std::string TDUVUZOIndexDef::Fields() const {
    return FOptions.Contains(db::ixExpression) ? std::string() : FFieldExpression;
}

// One string holds either the field list or the expression, and ixExpression tells which. The same
// text is therefore still a change when the index was an expression index, since the option has to
// go.
void TDUVUZOIndexDef::SetFields(const std::string &Value) {
    if (Value == FFieldExpression && !FOptions.Contains(db::ixExpression))
        return;
    FOptions.Exclude(db::ixExpression);
    FFieldExpression = Value;
    Changed(false);
}

// A list that is not empty turns ixDescending on. Emptying the list leaves the option alone;
// SetOptions is the way to remove it.
void TDUVUZOIndexDef::SetDescFields(const std::string &Value) {
    if (Value == FDescFields)
        return;
    FDescFields = Value;
    if (!Value.empty())
        FOptions.Include(db::ixDescending);
    Changed(false);
}

// The other half of the link with SetDescFields: descending without a list means all fields. With
// fields "A;B" and no list, setting ixDescending makes the descending list "A;B".
void TDUVUZOIndexDef::SetOptions(db::TIndexOptions Value) {
    if (Value == FOptions)
        return;
    FOptions = Value;
    if (FOptions.Contains(db::ixDescending) && FDescFields.empty())
        FDescFields = FFieldExpression;
    Changed(false);
}

void TDUVUZOIndexDef::Assign(const db::TPersistent &Source) {
    if (const auto *def = dynamic_cast<const db::TIndexDef *>(&Source)) {
        db::TCollectionUpdate update(Collection());
        SetName(def->Name());
        SetFields(def->Fields());
        SetDescFields(def->DescFields());
        // Options come last: SetFields clears ixExpression and SetDescFields may add ixDescending,
        // and this call puts the source's own set in place of both effects.
        SetOptions(def->Options());
        // These two settings are not read from a framework definition, so values left from an
        // earlier use of the item are reset.
        Compression = icNone;
        NoKeyStatistics = false;
        return;
    }
    if (const auto *def = dynamic_cast<const TDUVUZOIndexDef *>(&Source)) {
        db::TCollectionUpdate update(Collection());
        SetName(def->Name());
        // Copied without the setters, which would adjust the options and the lists to each other
        // instead of reproducing the source.
        FFieldExpression = def->FFieldExpression;
        FDescFields = def->FDescFields;
        FOptions = def->FOptions;
        Compression = def->Compression;
        NoKeyStatistics = def->NoKeyStatistics;
        Changed(false);
        return;
    }
    db::TNamedItem::Assign(Source);
}

void TDUVUZOIndexDef::AssignTo(db::TPersistent &Dest) const {
    auto *def = dynamic_cast<db::TIndexDef *>(&Dest);
    if (!def) {
        db::TNamedItem::AssignTo(Dest);
        return;
    }
    def->SetName(Name());
    def->SetFields(Fields());
    def->SetDescFields(FDescFields);
    // Set after the lists, so the options have the final word over anything the list setters
    // change.
    def->SetOptions(FOptions);
}

// Names must be unique, and the test comes before the item is created. A descending list brings
// ixDescending with it, as in SetDescFields.
TDUVUZOIndexDef *TDUVUZOIndexDefs::Add(const std::string &Name, const std::string &Fields, db::TIndexOptions Options,
                                       const std::string &DescFields, TIndexCompression Compression,
                                       bool NoKeyStatistics) {
    if (TDefCollection::Find(Name))
        db::DatabaseErrorFmt("Duplicate index name '%s'", {Name});
    if (!DescFields.empty())
        Options.Include(db::ixDescending);
    return new TDUVUZOIndexDef(this, Name, Fields, Options, DescFields, Compression, NoKeyStatistics);
}

TDUVUZOIndexDef *TDUVUZOIndexDefs::Find(const std::string &Name) const {
    auto *def = static_cast<TDUVUZOIndexDef *>(TDefCollection::Find(Name));
    if (!def)
        db::DatabaseErrorFmt("Index '%s' not found", {Name});
    return def;
}

// Passes false for case insensitivity, so an index qualifies whether or not it ignores case.
TDUVUZOIndexDef *TDUVUZOIndexDefs::FindIndexForFields(const std::string &Fields) {
    TDUVUZOIndexDef *def = GetIndexForFields(Fields, false);
    if (!def)
        db::DatabaseErrorFmt("No index for fields '%s'", {Fields});
    return def;
}

// Does nothing for a dataset that is not a table component, or when there is none.
void TDUVUZOIndexDefs::Update() {
    if (auto *table = dynamic_cast<TDUVUZOTable *>(DataSet()))
        table->UpdateIndexDefs();
}

// Refreshes the definitions and then searches twice, so that an exact match late in the list wins
// over a longer index that stands earlier. Names are compared in ASCII upper case.
TDUVUZOIndexDef *TDUVUZOIndexDefs::GetIndexForFields(const std::string &Fields, bool CaseInsensitive) {
    Update();
    const std::string wanted = rtl::UpperAscii(Fields);
    // Descending and expression indexes never qualify; an index that respects case is passed over
    // only when the caller asked for one that ignores it.
    auto skipped = [CaseInsensitive](const TDUVUZOIndexDef *def) {
        const db::TIndexOptions o = def->Options();
        return o.Contains(db::ixDescending) || o.Contains(db::ixExpression) ||
               (CaseInsensitive && !o.Contains(db::ixCaseInsensitive));
    };
    for (int i = 0; i < Count(); ++i) {
        TDUVUZOIndexDef *def = Items(i);
        if (!skipped(def) && rtl::UpperAscii(def->Fields()) == wanted)
            return def;
    }
    for (int i = 0; i < Count(); ++i) {
        TDUVUZOIndexDef *def = Items(i);
        if (skipped(def))
            continue;
        const std::string list = rtl::UpperAscii(def->Fields());
        // The character after the match must be a separator, so that a field name is not matched
        // by half: NAME finds "NAME;CITY" but not "NAMEX;CITY".
        if (list.compare(0, wanted.size(), wanted) == 0 && (list.size() == wanted.size() || list[wanted.size()] == ';'))
            return def;
    }
    return nullptr;
}

} // namespace engine
