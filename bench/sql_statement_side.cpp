// The engine's side of the SQL benchmark: every query a TQueryStatement,
// prepared once per phase and executed with "?" parameters packed as a
// caller packs them (one definition per parameter and one value area,
// packed once and overwritten per execution), its result read through the
// result cursor the execution hands back. The result is asked for live:
// the engine decides whether it can be.
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/stored_values.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_statement.h"
#include "engine_setup.h"
#include "query_side.h"

namespace bench {

namespace {

using namespace engine;

// The largest parameter value here: a bar code and its terminator.
constexpr uint16_t TextParamSize = 15;

// One prepared query, its packed parameters and the visible columns of its
// result.
class Query {
public:
    // Parameters: one type per "?" (dtInteger, dtFloat or dtString).
    Query(TDataDirectory &Database, const char *Sql, std::vector<uint8_t> ParamTypes) : FText(Sql) {
        FStatement = std::make_unique<TQueryStatement>(Database);
        FStatement->SetWantLiveResult(true);
        FStatement->PrepareStatement(Sql);
        for (uint8_t type : ParamTypes) {
            TFieldDefinition definition;
            definition.DataType = type;
            definition.DataSize = ParamSize(type);
            definition.Offset = static_cast<uint16_t>(FParams.Values.size());
            FParams.Definitions.push_back(definition);
            FParams.Values.resize(FParams.Values.size() + 1 + definition.DataSize, 0);
        }
    }

    Query &Bind(size_t Index, int32_t Value) {
        std::memcpy(Area(Index, dtInteger), &Value, sizeof Value);
        return *this;
    }
    Query &Bind(size_t Index, double Value) {
        std::memcpy(Area(Index, dtFloat), &Value, sizeof Value);
        return *this;
    }
    Query &Bind(size_t Index, const std::string &Value) {
        if (Value.size() >= TextParamSize)
            throw std::invalid_argument("a text parameter longer than the bench packs: " + Value);
        uint8_t *area = Area(Index, dtString);
        std::memset(area, 0, TextParamSize);
        std::memcpy(area, Value.data(), Value.size());
        return *this;
    }

    // Executes with the values bound and calls Row with each result row's
    // record buffer, in the result's order.
    template <class F> void Run(F &&Row) {
        TDataCursor &result = Execute(false);
        result.SetToBegin();
        while (result.GetNextRecord(FRecord.data()) == 0)
            Row(FRecord.data());
    }

    // Executes a statement that gives no result (a change or a
    // transaction's start or end) with the values bound: the rows it
    // changed.
    int32_t Change() {
        if (Launch(false) != nullptr)
            throw std::runtime_error("\"" + FText + "\" gave a result");
        return FStatement->RowsAffected();
    }

    // The value of visible column Column (from 0) of a row, as a number.
    double Number(size_t Column, const uint8_t *Record) const {
        const TFieldDefinition &field = *FColumns.at(Column);
        uint8_t value[8] = {};
        bool blank = false;
        FResult->GetField(field.FieldNum, Record, value, blank);
        if (blank)
            return 0;
        if (IsIntegerType(field.DataType))
            return static_cast<double>(LoadInteger(field.DataType, value));
        if (field.DataType == dtFloat)
            return LoadStored<double>(value);
        throw std::runtime_error("column " + field.FieldName + " of \"" + FText + "\" is not a number");
    }

    // The query's text, the form of its result (where it gives one) and the
    // plan of one more execution with the values last bound.
    std::string Notes() {
        std::string notes = "  " + FText + "\n";
        if (Launch(true) != nullptr)
            notes += std::string("    result: ") + (FStatement->IsLiveResult() ? "live" : "canned") + "\n";
        for (size_t from = 0; from < FPlan.size();) {
            size_t end = FPlan.find_first_of("\r\n", from);
            if (end == std::string::npos)
                end = FPlan.size();
            notes += "    " + FPlan.substr(from, end - from) + "\n";
            from = FPlan.find_first_not_of("\r\n", end);
            if (from == std::string::npos)
                break;
        }
        return notes;
    }

private:
    uint8_t *Area(size_t Index, uint8_t Type) {
        const TFieldDefinition &definition = FParams.Definitions.at(Index);
        if (definition.DataType != Type)
            throw std::invalid_argument("parameter bound with another type than it was packed with");
        FParams.Values[definition.Offset] = 1;
        return FParams.Values.data() + definition.Offset + 1;
    }

    static uint16_t ParamSize(uint8_t Type) {
        return Type == dtString ? TextParamSize : Type == dtFloat ? sizeof(double) : sizeof(int32_t);
    }

    // The result cursor of one execution, or nullptr when it gives none.
    TDataCursor *Launch(bool Plan) {
        TDataCursor *result = nullptr;
        FStatement->ExecuteStatement(result, static_cast<uint16_t>(FParams.Definitions.size()), FParams, Plan, FPlan);
        return result;
    }

    TDataCursor &Execute(bool Plan) {
        TDataCursor *result = Launch(Plan);
        if (result == nullptr)
            throw std::runtime_error("\"" + FText + "\" gave no result");
        if (result != FResult) {
            FResult = result;
            FRecord.assign(static_cast<size_t>(result->RecordSize()), 0);
            FColumns.clear();
            for (uint16_t i = 1; i <= result->FieldCount(); ++i)
                if (!result->GetFieldDefinitionByPos(i)->Hidden)
                    FColumns.push_back(result->GetFieldDefinitionByPos(i));
        }
        return *result;
    }

    std::string FText;
    std::unique_ptr<TQueryStatement> FStatement;
    TProcedureParams FParams;
    TDataCursor *FResult = nullptr;
    std::vector<const TFieldDefinition *> FColumns;
    std::vector<uint8_t> FRecord;
    std::string FPlan;
};

class StatementSide : public QuerySide {
public:
    explicit StatementSide(const std::string &Folder) {
        // Canned results go to the session's private folder.
        const std::string privateFolder = Folder + "/private";
        std::filesystem::create_directories(privateFolder);
        FSession = StartDataSession(Engine());
        FSession->SetPrivateDirectory(privateFolder);
        FDatabase = FSession->OpenDataDirectory("purchasing", Folder, false);
    }

    PhaseResult LookUpCodes(const Workload &Work) override {
        Query &select = Prepare("SELECT Price FROM product WHERE Code = ?", {dtInteger});
        PhaseResult result;
        for (int32_t code : Work.CodeLookups)
            select.Bind(0, code).Run([&](const uint8_t *Row) {
                result.Checksum += select.Number(0, Row);
                ++result.Hits;
            });
        return result;
    }

    PhaseResult LookUpBarCodes(const Workload &Work) override {
        Query &select = Prepare("SELECT Price FROM product WHERE BarCode = ?", {dtString});
        PhaseResult result;
        for (const std::string &barCode : Work.BarCodeLookups)
            select.Bind(0, barCode).Run([&](const uint8_t *Row) {
                result.Checksum += select.Number(0, Row);
                ++result.Hits;
            });
        return result;
    }

    PhaseResult SumRanges(const Workload &Work) override {
        // The engine orders only by selected columns.
        Query &select = Prepare("SELECT Code, Stock * Cost FROM product WHERE Code BETWEEN ? AND ? ORDER BY Code",
                                {dtInteger, dtInteger});
        PhaseResult result;
        for (const auto &[low, high] : Work.Ranges)
            select.Bind(0, low).Bind(1, high).Run([&](const uint8_t *Row) {
                result.Checksum += select.Number(1, Row);
                ++result.Hits;
            });
        return result;
    }

    PhaseResult GroupItems(const Workload &) override {
        Query &select =
            Prepare("SELECT Product, COUNT(*), SUM(Quantity * Cost) FROM purchase_item GROUP BY Product", {});
        PhaseResult result;
        select.Run([&](const uint8_t *Row) {
            result.Hits += static_cast<int64_t>(select.Number(0, Row)) * static_cast<int64_t>(select.Number(1, Row));
            result.Checksum += select.Number(2, Row);
        });
        return result;
    }

    PhaseResult JoinItems(const Workload &Work) override {
        Query &select = Prepare("SELECT i.Quantity * p.Price FROM purchase_item i JOIN product p ON p.Code = i.Product"
                                " WHERE i.Purchase BETWEEN ? AND ?",
                                {dtInteger, dtInteger});
        PhaseResult result;
        for (const auto &[low, high] : Work.PurchaseRanges)
            select.Bind(0, low).Bind(1, high).Run([&](const uint8_t *Row) {
                result.Checksum += select.Number(0, Row);
                ++result.Hits;
            });
        return result;
    }

    PhaseResult UpdateStock(const Workload &Work) override {
        // The notes run each noted statement once more for its plan: the
        // UPDATE sets the values it last set, but a second COMMIT would find
        // no transaction, so the transaction's statements stay out.
        Query start(*FDatabase, "START TRANSACTION", {});
        Query commit(*FDatabase, ForceFlush() ? "COMMIT FLUSH" : "COMMIT", {});
        Query &update =
            Prepare("UPDATE product SET Stock = ?, Cost = ? WHERE Code = ?", {dtInteger, dtFloat, dtInteger});
        PhaseResult result;
        start.Change();
        for (const StockUpdate &u : Work.Updates) {
            const int32_t changed = update.Bind(0, u.Stock).Bind(1, u.Cost).Bind(2, u.Code).Change();
            result.Hits += changed;
            result.Checksum += changed * u.Cost;
        }
        commit.Change();
        return result;
    }

    int64_t CacheBytes() override { return EngineCacheBytes(); }

    std::string Notes() override {
        std::string notes;
        for (Query &query : FQueries)
            notes += query.Notes();
        return notes;
    }

private:
    Query &Prepare(const char *Sql, std::vector<uint8_t> ParamTypes) {
        return FQueries.emplace_back(*FDatabase, Sql, std::move(ParamTypes));
    }

    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    std::deque<Query> FQueries;
};

} // namespace

std::unique_ptr<QuerySide> MakeStatementSide(const std::string &Folder) {
    return std::make_unique<StatementSide>(Folder);
}

} // namespace bench
