// The data module's datasets: a table or query component whose fields are
// made once, when it first opens, from what the module declares of it: its
// data columns (named, or every column of the result but some), then its
// lookup and calculated fields, each field with the text rule given for its
// name. Data columns take their kind and size from the table itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/db/dataset.h"
#include "platform/rtl/ascii_text.h"

namespace app {

struct TFieldSpec {
    std::string Name;
    db::TFieldType Type;
    int Size = 0; // texts only
};

// A field holding ResultField of the row of Source whose LookupKeyField
// equals this row's KeyField.
struct TLookupSpec {
    TFieldSpec Field;
    db::TDataSet *Source;
    std::string KeyField;
    std::string LookupKeyField = "codigo";
    std::string ResultField;
};

struct TFieldDeclarations {
    // Data columns: these names, or (AllBut) every column except these.
    std::vector<std::string> Columns;
    bool AllBut = true;
    std::vector<TLookupSpec> Lookups;
    std::vector<TFieldSpec> Calculated;
    struct NameLess {
        bool operator()(const std::string &A, const std::string &B) const {
            return rtl::UpperAscii(A) < rtl::UpperAscii(B);
        }
    };
    std::map<std::string, db::TField::TFieldGetTextEvent, NameLess> TextRules;
    // Runs once the fields are made, for what else the module sets on them.
    std::function<void(db::TDataSet &)> FieldsMade;
};

// Makes the declared fields of DataSet, whose field definitions are read.
void MakeDeclaredFields(db::TDataSet &DataSet, const TFieldDeclarations &Declarations);

template <class Base> class TModuleDataSet : public Base {
public:
    using Base::Base;
    // Nothing of the table but these columns.
    void DeclareColumns(std::vector<std::string> Names) {
        FDeclarations.Columns = std::move(Names);
        FDeclarations.AllBut = false;
    }
    // Every column of the table or result except these.
    void DeclareAllColumnsBut(std::vector<std::string> Names) {
        FDeclarations.Columns = std::move(Names);
        FDeclarations.AllBut = true;
    }
    void AddLookup(const TFieldSpec &Field, db::TDataSet *Source, const std::string &KeyField,
                   const std::string &LookupKeyField, const std::string &ResultField) {
        FDeclarations.Lookups.push_back({Field, Source, KeyField, LookupKeyField, ResultField});
    }
    void AddCalculated(const TFieldSpec &Spec) { FDeclarations.Calculated.push_back(Spec); }
    void SetTextRule(const std::string &FieldName, db::TField::TFieldGetTextEvent Rule) {
        FDeclarations.TextRules[FieldName] = std::move(Rule);
    }
    void SetFieldsMade(std::function<void(db::TDataSet &)> Handler) { FDeclarations.FieldsMade = std::move(Handler); }
    // While this holds the dataset shows no row (a detail whose master
    // has no key to link by).
    std::function<bool()> ShowsNothing;

protected:
    void InternalInitFieldDefs() override {
        Base::InternalInitFieldDefs();
        if (this->FieldCount() == 0)
            MakeDeclaredFields(*this, FDeclarations);
    }
    db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override {
        if (ShowsNothing && ShowsNothing())
            return GetMode == db::gmPrior ? db::grBOF : db::grEOF;
        return Base::GetRecord(Buffer, GetMode, DoCheck);
    }
    int GetRecordCount() const override { return ShowsNothing && ShowsNothing() ? 0 : Base::GetRecordCount(); }

private:
    TFieldDeclarations FDeclarations;
};

using TModuleTable = TModuleDataSet<engine::TDUVUZOTable>;
using TModuleQuery = TModuleDataSet<engine::TDUVUZOQuery>;

} // namespace app
