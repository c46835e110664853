/*
 * Builds, copies and looks up the field and index definitions held in a dataset's collections.
 * Setters here store a value and then call Changed(false). The two Add methods create an item,
 * fill it through those setters while a TCollectionUpdate is alive, and delete it again if a step
 * throws. Assign copies the members directly and calls Changed itself at the end. Both Find
 * methods raise a database error where TDefCollection::Find returns null.
 */
#include "platform/db/field_defs.h"

#include "platform/db/database_error.h"

namespace db {

const char *FieldTypeName(TFieldType type) {
    // The enum value is the index, so the names must stay in TFieldType order: ftBCD is 8 and
    // picks "BCD". A name left out would shift the later ones and leave a null pointer at the end.
    static const char *const names[FieldTypeCount] = {
        "Unknown",    "String",    "SmallInt", "Integer",    "Word",      "Boolean",     "Float",   "Currency",
        "BCD",        "Date",      "Time",     "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
        "Memo",       "Graphic",   "FmtMemo",  "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
        "WideString", "Largeint",  "ADT",      "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
        "Variant",    "Interface", "Guid",     "TimeStamp",  "FMTBcd",    "WideMemo"};
    // TFieldType is unsigned, so the upper bound is the only one to test.
    return type < FieldTypeCount ? names[type] : "Unknown";
}

TFieldDef::TFieldDef(TFieldDefs *Owner) : TNamedItem(Owner) {}

void TFieldDef::SetDataType(TFieldType Value) {
    FDataType = Value;
    Changed(false);
}

void TFieldDef::SetSize(int Value) {
    FSize = Value;
    Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
    FAttributes = Value;
    Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
    // Changes a copy and stores it through SetAttributes, so the other attributes survive and
    // Changed is called from one place.
    TFieldAttributes a = FAttributes;
    if (Value)
        a.Include(faRequired);
    else
        a.Exclude(faRequired);
    SetAttributes(a);
}

void TFieldDef::Assign(const TPersistent &Source) {
    const auto *other = dynamic_cast<const TFieldDef *>(&Source);
    if (!other) {
        // Any other kind of source is left to the base class.
        TNamedItem::Assign(Source);
        return;
    }
    SetName(other->Name());
    FFieldNo = other->FFieldNo;
    FDataType = other->FDataType;
    FSize = other->FSize;
    FPrecision = other->FPrecision;
    FAttributes = other->FAttributes;
    FInternalCalcField = other->FInternalCalcField;
    Changed(false);
}

TFieldDef *TFieldDefs::Add(const std::string &Name, TFieldType DataType, int Size, bool Required) {
    if (Name.empty())
        DatabaseError("Field name missing");
    auto *def = new TFieldDef(this);
    try {
        TCollectionUpdate update(*this);
        // The update guard is destroyed during unwinding, before the handler deletes the item.
        def->SetName(Name);
        def->SetDataType(DataType);
        def->SetSize(Size);
        def->SetRequired(Required);
        // Numbers the field by the collection's count at this moment.
        def->SetFieldNo(Count());
    } catch (...) {
        delete def;
        throw;
    }
    return def;
}

TFieldDef *TFieldDefs::Find(const std::string &Name) const {
    auto *def = static_cast<TFieldDef *>(TDefCollection::Find(Name));
    if (!def)
        DatabaseErrorFmt("Field '%s' not found", {Name});
    return def;
}

TIndexDef::TIndexDef(TIndexDefs *Owner) : TNamedItem(Owner) {}

std::string TIndexDef::DisplayName() const {
    // Only an unnamed primary index gets this text; a primary index with a name shows as the base
    // class decides.
    if (Name().empty() && FOptions.Contains(ixPrimary))
        return "<Primary>";
    return TNamedItem::DisplayName();
}

void TIndexDef::SetFields(const std::string &Value) {
    FFields = Value;
    Changed(false);
}
void TIndexDef::SetDescFields(const std::string &Value) {
    FDescFields = Value;
    Changed(false);
}
void TIndexDef::SetExpression(const std::string &Value) {
    FExpression = Value;
    Changed(false);
}
void TIndexDef::SetOptions(TIndexOptions Value) {
    FOptions = Value;
    Changed(false);
}

void TIndexDef::Assign(const TPersistent &Source) {
    const auto *other = dynamic_cast<const TIndexDef *>(&Source);
    if (!other) {
        TNamedItem::Assign(Source);
        return;
    }
    SetName(other->Name());
    FFields = other->FFields;
    FDescFields = other->FDescFields;
    FExpression = other->FExpression;
    FOptions = other->FOptions;
    Changed(false);
}

TIndexDef *TIndexDefs::Add(const std::string &Name, const std::string &Fields, TIndexOptions Options) {
    // The base Find is named explicitly because TIndexDefs::Find raises when the name is absent,
    // which is the normal case here.
    if (TDefCollection::Find(Name))
        DatabaseErrorFmt("Duplicate index name '%s'", {Name});
    auto *def = new TIndexDef(this);
    try {
        TCollectionUpdate update(*this);
        def->SetName(Name);
        // With ixExpression the Fields argument is the expression text and FFields stays empty;
        // otherwise it is the field list and FExpression stays empty.
        if (Options.Contains(ixExpression))
            def->SetExpression(Fields);
        else
            def->SetFields(Fields);
        def->SetOptions(Options);
    } catch (...) {
        delete def;
        throw;
    }
    return def;
}

TIndexDef *TIndexDefs::Find(const std::string &Name) const {
    auto *def = static_cast<TIndexDef *>(TDefCollection::Find(Name));
    if (!def)
        DatabaseErrorFmt("Index '%s' not found", {Name});
    return def;
}

} // namespace db
