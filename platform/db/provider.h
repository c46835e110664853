// The provider interface: how a data provider reads and writes a dataset in
// packets. A provider resolves the changes of a packet one record at a time
// (PSUpdateRecord with the record's old and new values), runs statements and
// transactions through the dataset, and asks it for its table, keys, order
// and parameters. Every operation has the plain answer here; a dataset that
// can do more overrides it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/variant.h"

namespace db {

class TDataSet;
class TIndexDefs;
class TParams;

// An order a provider sorts by: fields separated by ";", those of them in
// descending order, and the index's name when an index gives it.
struct TIndexOrder {
    std::string Name{};
    std::string Fields{};
    std::string DescFields{};
};

// The table an SQL text reads or changes: the name after FROM, INTO or
// UPDATE, without its quotes; empty when the text names several tables or
// none.
std::string GetTableNameFromSQL(std::string_view SQL);
// The order of an SQL text's ORDER BY clause (without a name); none when
// it has no such clause.
std::optional<TIndexOrder> GetIndexForOrderBy(std::string_view SQL);

enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// One changed record of a packet: each field's value before the change and
// its new value, Unassigned when the change left the field as it was.
class TUpdateDelta {
public:
    virtual ~TUpdateDelta() = default;
    virtual std::vector<std::string> FieldNames() const = 0;
    // Unassigned for a field the record does not have.
    virtual Variant OldValue(const std::string &FieldName) const = 0;
    virtual Variant NewValue(const std::string &FieldName) const = 0;
};

// A failure to resolve one record, as the provider reports it.
class EUpdateError : public EDatabaseError {
public:
    EUpdateError(const std::string &Message, std::exception_ptr Context, int ErrorCode, int PreviousError,
                 int NativeError = 0)
        : EDatabaseError(Message), FContext(std::move(Context)), FErrorCode(ErrorCode), FPreviousError(PreviousError),
          FNativeError(NativeError) {}
    // The exception the failure came from.
    const std::exception_ptr &Context() const { return FContext; }
    int ErrorCode() const { return FErrorCode; }
    int PreviousError() const { return FPreviousError; }
    int NativeError() const { return FNativeError; }

private:
    std::exception_ptr FContext;
    int FErrorCode;
    int FPreviousError;
    int FNativeError;
};

class IProviderSupport {
public:
    using TAttributes = std::vector<std::pair<std::string, Variant>>;

    virtual ~IProviderSupport() = default;

    // The failure as the provider reports it: an EUpdateError with its
    // message, code 0 and the previous error's code (0 without one).
    virtual EUpdateError PSGetUpdateException(const std::exception_ptr &E, const EUpdateError *Prev);
    virtual bool PSIsSQLSupported() { return false; }
    virtual void PSReset() {}
    // True when the dataset wrote the record itself.
    virtual bool PSUpdateRecord(TUpdateKind, TUpdateDelta &) { return false; }
    virtual TAttributes PSGetAttributes() { return {}; }
    virtual bool PSIsSQLBased() { return false; }
    virtual std::string PSGetQuoteChar() { return ""; }
    virtual bool PSInTransaction() { return false; }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool) {}
    // The rows the statement changed; a result set, when one is asked for,
    // goes to ResultSet.
    virtual int PSExecuteStatement(const std::string &, const TParams *, std::unique_ptr<TDataSet> * = nullptr) {
        return 0;
    }
    virtual std::string PSGetTableName() { return ""; }
    // Field names separated by ";".
    virtual std::string PSGetKeyFields() { return ""; }
    virtual void PSGetIndexDefs(TIndexDefs &) {}
    virtual std::optional<TIndexOrder> PSGetDefaultOrder() { return std::nullopt; }
    virtual void PSGetParams(TParams &) {}
    virtual void PSSetParams(const TParams &) {}
    virtual void PSExecute() {}
    virtual void PSSetCommandText(const std::string &) {}
};

} // namespace db
