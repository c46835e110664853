/*
 * Turns a declaration of columns, lookups and calculated fields into field objects of a dataset.
 * Data fields come first, built from the dataset's field definitions, then the lookup and the
 * calculated ones; each is attached to the dataset only once its name, size and kind are set. Text
 * rules are then hung on the finished fields by name, and the caller's hook runs last, when
 * everything it may want to change exists.
 */
#include "app/purchasing/module_datasets.h"

#include <algorithm>

#include "platform/db/database_error.h"

namespace app {

namespace {

bool SameName(const std::string &A, const std::string &B) {
    return rtl::UpperAscii(A) == rtl::UpperAscii(B);
}

// A field of DataSet's class for Type, owned and added by the dataset.
db::TField *NewField(db::TDataSet &DataSet, const std::string &Name, db::TFieldType Type, int Size) {
    const db::TFieldClass fieldClass = DataSet.GetFieldClass(Type);
    db::TField *field = fieldClass ? fieldClass(&DataSet, Type) : nullptr;
    if (!field)
        db::DatabaseErrorFmt("Field '%s' is of an unknown type", {Name}, &DataSet);
    // Text and byte fields get their size even when it is 0; a field of another type is given one
    // only when it is positive.
    if (Size > 0 || dynamic_cast<db::TStringField *>(field) || dynamic_cast<db::TBytesField *>(field))
        field->SetSize(Size);
    field->SetFieldName(Name);
    return field;
}

void MakeDataField(db::TDataSet &DataSet, const db::TFieldDef &Def) {
    db::TField *field = NewField(DataSet, Def.Name(), Def.DataType(), Def.Size());
    if (auto *text = dynamic_cast<db::TStringField *>(field); text && Def.Attributes().Contains(db::faFixed))
        text->SetFixedChar(true);
    field->SetDataSet(&DataSet);
}

} // namespace

void MakeDeclaredFields(db::TDataSet &DataSet, const TFieldDeclarations &Declarations) {
    db::TFieldDefs &defs = DataSet.FieldDefs();
    // The comparison ignores ASCII case. With AllBut and an empty column list this is false for
    // every name, so each column gets a field.
    const auto declared = [&](const std::string &Name) {
        return std::any_of(Declarations.Columns.begin(), Declarations.Columns.end(),
                           [&](const std::string &Column) { return SameName(Column, Name); });
    };
    if (Declarations.AllBut) {
        for (int i = 0; i < defs.Count(); ++i)
            if (!declared(defs.Items(i)->Name()))
                MakeDataField(DataSet, *defs.Items(i));
    } else {
        // Here the fields follow the order of the declaration, not that of the table.
        for (const std::string &name : Declarations.Columns)
            MakeDataField(DataSet, *defs.Find(name));
    }
    for (const TLookupSpec &spec : Declarations.Lookups) {
        db::TField *field = NewField(DataSet, spec.Field.Name, spec.Field.Type, spec.Field.Size);
        field->SetFieldKind(db::TFieldKind::fkLookup);
        field->SetLookupDataSet(spec.Source);
        field->KeyFields = spec.KeyField;
        field->LookupKeyFields = spec.LookupKeyField;
        field->LookupResultField = spec.ResultField;
        field->SetDataSet(&DataSet);
    }
    for (const TFieldSpec &spec : Declarations.Calculated) {
        db::TField *field = NewField(DataSet, spec.Name, spec.Type, spec.Size);
        field->SetFieldKind(db::TFieldKind::fkCalculated);
        field->SetDataSet(&DataSet);
    }
    // A rule whose name matches no field is passed over.
    for (const auto &[name, rule] : Declarations.TextRules)
        if (db::TField *field = DataSet.FindField(name))
            field->OnGetText = rule;
    if (Declarations.FieldsMade)
        Declarations.FieldsMade(DataSet);
}

} // namespace app
