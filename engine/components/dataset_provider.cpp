// The provider interface of the engine's datasets: their own transactions,
// statements and error codes, and the table's and query's descriptions of
// what they read.
#include <sstream>

#include "engine/components/database_component.h"
#include "engine/components/db_dataset.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Splits at semicolons and drops empty parts: "A;;B;" gives A and B, and an empty string gives no
// names. Spaces around a name are kept.
std::vector<std::string> FieldList(const std::string &Fields) {
    std::vector<std::string> names;
    std::stringstream list(Fields);
    for (std::string name; std::getline(list, name, ';');)
        if (!name.empty())
            names.push_back(name);
    return names;
}

} // namespace

// Any engine dataset ------------------------------------------------------------------------------------

db::EUpdateError TDUVUZODataSet::PSGetUpdateException(const std::exception_ptr &E, const db::EUpdateError *Prev) {
    // Rethrowing is the way to learn the type behind an exception_ptr. A null pointer or any other
    // kind of exception ends at the platform's version below.
    try {
        if (E)
            std::rethrow_exception(E);
    } catch (const EDUVUZOEngineError &Error) {
        // Replaces the low byte with 1, so 0x2A07 becomes 0x2A01 and codes that differ only in
        // that byte are reported alike. The full code still travels as the last argument.
        const int code = (Error.ErrorCode() & ~0xFF) | 1;
        return db::EUpdateError(Error.Message(), E, code, Prev ? Prev->ErrorCode() : 0, Error.ErrorCode());
    } catch (...) {
    }
    return db::IProviderSupport::PSGetUpdateException(E, Prev);
}

void TDUVUZODataSet::PSReset() {
    db::IProviderSupport::PSReset();
    // A closed dataset has no cursor to refresh.
    if (FHandle)
        FHandle->Refresh();
}

bool TDUVUZODataSet::PSUpdateRecord(db::TUpdateKind UpdateKind, db::TUpdateDelta &Delta) {
    if (!OnUpdateRecord)
        return false;
    // Starts as a failure, so a handler that does not set the action leaves the record unapplied
    // and false is returned, as it is without a handler.
    db::TUpdateAction action = db::uaFail;
    OnUpdateRecord(Delta, UpdateKind, action);
    return action == db::uaApplied;
}

// A dataset of a database component -----------------------------------------------------------------------

bool TDUVUZODBDataSet::PSUpdateRecord(db::TUpdateKind UpdateKind, db::TUpdateDelta &Delta) {
    // The event comes first, then the update object's statement for this kind of update. False
    // means that neither applied the record.
    if (TDUVUZODataSet::PSUpdateRecord(UpdateKind, Delta))
        return true;
    if (!UpdateObject() || UpdateObject()->SQL(UpdateKind).empty())
        return false;
    const std::string &sql = UpdateObject()->SQL(UpdateKind);
    TDUVUZOParams found;
    TSQLScanPosition scan;
    // The statement is parsed only to learn its parameter names; the values come from the delta
    // below.
    found.ParseSQL(sql, scan, true);
    db::TParams params;
    for (int i = 0; i < found.Count(); ++i) {
        const std::string &name = found.Items(i)->Name();
        db::Variant value;
        // "OLD_City" in any case takes the old value of City. A name that is just "OLD_" is too
        // short for this and is looked up as it stands.
        if (name.size() > 4 && rtl::UpperAscii(name.substr(0, 4)) == "OLD_") {
            value = Delta.OldValue(name.substr(4));
        } else {
            value = Delta.NewValue(name);
            // A field without a new value falls back to its old one, so the statement writes back
            // what was there.
            if (value.IsEmpty())
                value = Delta.OldValue(name);
        }
        db::TParam *param = params.CreateParam(db::ftUnknown, name, db::ptInput);
        if (value.IsClear())
            param->Clear();
        else
            param->SetValue(value);
    }
    // No row changed means that the statement's conditions matched nothing, which is reported as
    // an error and not as false, since false would say that no update was tried.
    if (PSExecuteStatement(sql, &params) == 0)
        db::DatabaseError("Record not found or changed by another user", this);
    return true;
}

// Any missing link, be it engine, session or database, gives false instead of an error.
bool TDUVUZODBDataSet::PSInTransaction() {
    TDUVUZOEngine *engine = GetGlobalEngine();
    TDUVUZOSession *session = engine ? engine->FindSession(SessionName()) : nullptr;
    TDUVUZODatabase *database = session ? session->LookupDatabase(DatabaseName()) : nullptr;
    return database && database->InTransaction();
}

// On success the provider flag stays set until PSEndTransaction clears it, so the two calls belong
// together. Only a failed start clears it here.
void TDUVUZODBDataSet::PSStartTransaction() {
    SetDBFlag(dbfProvider, true);
    try {
        Database()->StartTransaction();
    } catch (...) {
        SetDBFlag(dbfProvider, false);
        throw;
    }
}

void TDUVUZODBDataSet::PSEndTransaction(bool Commit) {
    SetDBFlag(dbfProvider, true);
    // The flag is cleared whether the commit or rollback succeeds or raises.
    rtl::TAtExit release([this] { SetDBFlag(dbfProvider, false); });
    if (Commit)
        Database()->Commit(true);
    else
        Database()->Rollback();
}

int TDUVUZODBDataSet::PSExecuteStatement(const std::string &ASQL, const db::TParams *AParams,
                                         std::unique_ptr<db::TDataSet> *ResultSet) {
    int rows = 0;
    WithDBFlag(dbfProvider, [&] {
        std::unique_ptr<TDUVUZOParams> params;
        // An empty parameter list is passed on as null, and Execute then leaves the query's
        // parameters alone.
        if (AParams && AParams->Count() > 0) {
            params = std::make_unique<TDUVUZOParams>();
            params->Assign(*AParams);
        }
        std::unique_ptr<TDUVUZOQuery> query;
        // A query is made here only when the caller wants the records; otherwise Execute uses one
        // of its own and frees it. The result is handed over after the call, so an error leaves
        // ResultSet untouched.
        if (ResultSet)
            query = std::make_unique<TDUVUZOQuery>();
        rows = Database()->Execute(ASQL, params.get(), query.get());
        if (ResultSet)
            *ResultSet = std::move(query);
    });
    return rows;
}

// The table component ------------------------------------------------------------------------------------

std::string TDUVUZOTable::PSGetKeyFields() {
    // The inherited answer wins. Otherwise the first unique or primary index whose fields are all
    // in the dataset is taken, and an empty result means that there is none.
    std::string fields = TDUVUZODBDataSet::PSGetKeyFields();
    if (!fields.empty())
        return fields;
    UpdateIndexDefs();
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TDUVUZOIndexDef &index = *FIndexDefs.Items(i);
        if (!index.Options().Contains(db::ixUnique) && !index.Options().Contains(db::ixPrimary))
            continue;
        const std::vector<std::string> names = FieldList(index.Fields());
        // An index without field names does not qualify. One on "ID;Line" is passed over when the
        // dataset has no field Line, since its key could not be formed.
        bool all = !names.empty();
        for (const std::string &name : names)
            all = all && FindField(name) != nullptr;
        if (all)
            return index.Fields();
    }
    return {};
}

void TDUVUZOTable::PSGetIndexDefs(db::TIndexDefs &IndexDefs) {
    UpdateIndexDefs();
    IndexDefs.Clear();
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TDUVUZOIndexDef &index = *FIndexDefs.Items(i);
        // Passes the field expression where PSGetKeyFields uses the plain field list.
        db::TIndexDef *def = IndexDefs.Add(index.Name(), index.FieldExpression(), index.Options());
        def->SetDescFields(index.DescFields());
    }
}

std::optional<db::TIndexOrder> TDUVUZOTable::PSGetDefaultOrder() {
    UpdateIndexDefs();
    auto orderOf = [](const TDUVUZOIndexDef &Index) {
        return db::TIndexOrder{Index.Name(), Index.Fields(), Index.DescFields()};
    };
    // The order in use comes before any default: first the chosen field names, then the chosen
    // index by name without regard to case. A name that matches no index falls through to the
    // search below.
    if (!IndexFieldNames().empty())
        return db::TIndexOrder{"", IndexFieldNames(), ""};
    for (int i = 0; i < FIndexDefs.Count(); ++i)
        if (!IndexName().empty() && rtl::UpperAscii(FIndexDefs.Items(i)->Name()) == rtl::UpperAscii(IndexName()))
            return orderOf(*FIndexDefs.Items(i));
    // The option is the outer loop, so a primary index anywhere in the list comes before a unique
    // one at its head.
    for (db::TIndexOption option : {db::ixPrimary, db::ixUnique})
        for (int i = 0; i < FIndexDefs.Count(); ++i)
            if (FIndexDefs.Items(i)->Options().Contains(option))
                return orderOf(*FIndexDefs.Items(i));
    return std::nullopt;
}

// Turns the parameters into a range whose two ends are equal: a value of 5 selects the records
// with 5 in that field. An empty list removes the range.
void TDUVUZOTable::PSSetParams(const db::TParams &AParams) {
    if (AParams.Count() == 0) {
        if (Active())
            CancelRange();
        return;
    }
    Open();
    auto setKey = [&] {
        // A named parameter goes to the field of that name, an unnamed one to the index field at
        // its own position. With two index fields a third unnamed parameter raises, before the
        // range is applied.
        for (int i = 0; i < AParams.Count(); ++i) {
            const db::TParam &param = *AParams.Items(i);
            db::TField *field = !param.Name().empty()   ? FieldByName(param.Name())
                                : i < IndexFieldCount() ? FieldByNumber(IndexFieldNo(i))
                                                        : nullptr;
            if (!field)
                db::DatabaseError("The parameters outnumber the index's fields", this);
            field->SetValue(param.Value());
        }
    };
    // Each end of the range has its own key values, so they are filled in twice, and ApplyRange
    // must come last.
    SetRangeStart();
    setKey();
    SetRangeEnd();
    setKey();
    ApplyRange();
}

void TDUVUZOTable::PSSetCommandText(const std::string &CommandText) {
    if (!CommandText.empty())
        SetTableName(CommandText);
}

// The query component ------------------------------------------------------------------------------------

std::string TDUVUZOQuery::PSGetTableName() {
    return db::GetTableNameFromSQL(SQL());
}

void TDUVUZOQuery::PSGetParams(db::TParams &Params) {
    Params.Assign(FParams);
}

void TDUVUZOQuery::PSSetParams(const db::TParams &AParams) {
    // An empty list keeps the present values. The query is closed either way, so the next opening
    // runs with the values then set.
    if (AParams.Count() > 0)
        FParams.Assign(AParams);
    Close();
}

std::optional<db::TIndexOrder> TDUVUZOQuery::PSGetDefaultOrder() {
    // The ORDER BY of the query's text is used only when the inherited method names no order.
    if (auto order = TDUVUZODBDataSet::PSGetDefaultOrder())
        return order;
    return db::GetIndexForOrderBy(SQL());
}

void TDUVUZOQuery::PSSetCommandText(const std::string &CommandText) {
    // An empty text leaves the present statement in place.
    if (!CommandText.empty())
        SetSQL(CommandText);
}

} // namespace engine
