/*
 * Translates a query's kind into its public statement type and the right it needs, and the
 * enumerations of the query model into plan words or calculations. Both kind lookups read the same
 * table behind the same range test, so a kind's type and right are kept in one row. The rest are
 * plain switches without shared state.
 */
#include "engine/sql/query_kinds.h"

#include <array>

#include "engine/sql/sql_messages.h"

namespace engine {

namespace {

// One row per kind. The table is needed because the two numberings differ: kind 6 is ALTER TABLE,
// but statement type 6 is stCreateIndex. Rows must follow the order of TQueryKind.
struct KindRow {
    TSQLStatementType Statement;
    std::optional<TDatabaseRight> Right;
};

// Indexed by kind - 1.
constexpr std::array<KindRow, QueryKindCount> KindTable{{
    {stSelect, drRead},
    {stInsert, drInsert},
    {stUpdate, drUpdate},
    {stDelete, drDelete},
    {stCreateTable, drCreate},
    {stAlterTable, drAlter},
    {stEmptyTable, drDelete},
    {stOptimizeTable, drMaintain},
    {stExportTable, drRead},
    {stImportTable, drInsert},
    {stVerifyTable, drMaintain},
    {stRepairTable, drMaintain},
    {stUpgradeTable, drMaintain},
    {stDropTable, drDrop},
    {stRenameTable, drRename},
    {stCreateIndex, drCreate},
    {stDropIndex, drDrop},
    {stStartTransaction, std::nullopt},
    {stRollbackTransaction, std::nullopt},
    {stCommitTransaction, std::nullopt},
    {stBackup, drBackup},
    {stRestore, drRestore},
}};

} // namespace

TSQLStatementType QueryKindToStatementType(std::uint8_t QueryType) {
    // Tested before the subtraction: 0 would index before the table, while 22 reads the last row,
    // 21.
    if (QueryType < 1 || QueryType > QueryKindCount)
        return stUnknown;
    return KindTable[QueryType - 1].Statement;
}

std::optional<TDatabaseRight> QueryKindRight(std::uint8_t QueryType) {
    // An unknown kind gives the same answer as a transaction statement; only the statement type
    // tells them apart.
    if (QueryType < 1 || QueryType > QueryKindCount)
        return std::nullopt;
    return KindTable[QueryType - 1].Right;
}

std::string OptimizeLevelToStr(TOptimizeLevel Value) {
    switch (Value) {
    case olNone:
        return std::string(sqltext::UnOptimized);
    case olPartial:
        return std::string(sqltext::PartiallyOptimized);
    case olFull:
        return std::string(sqltext::Optimized);
    }
    return {};
}

std::string JoinTypeToStr(TJoinType Value) {
    switch (Value) {
    case jtNone:
        return std::string(sqltext::CartesianJoin);
    case jtInner:
        return std::string(sqltext::InnerJoin);
    case jtLeftOuter:
        return std::string(sqltext::LeftOuterJoin);
    // Right and full outer joins end here with the empty text.
    default:
        return {};
    }
}

std::string MergeTypeToStr(TMergeType Value) {
    switch (Value) {
    case mtUnion:
        return std::string(sqltext::Union);
    case mtUnionAll:
        return std::string(sqltext::UnionAll);
    case mtIntersect:
        return std::string(sqltext::Intersect);
    case mtIntersectAll:
        return std::string(sqltext::IntersectAll);
    case mtExcept:
        return std::string(sqltext::Except);
    case mtExceptAll:
        return std::string(sqltext::ExceptAll);
    default:
        return {};
    }
}

TResultCalculation AggregateCalculation(TExpOperator Operator) {
    switch (Operator) {
    case eoSUM:
        return rcSum;
    case eoRUNSUM:
        return rcRunSum;
    case eoCOUNT:
        return rcCount;
    case eoMIN:
        return rcMin;
    case eoMAX:
        return rcMax;
    case eoAVG:
        return rcAvg;
    case eoSTDDEV:
        return rcStdDev;
    case eoLIST:
        return rcList;
    // IsAggregateColumn reads rcNone as no aggregate, so a new aggregate operator needs a case
    // above.
    default:
        return rcNone;
    }
}

} // namespace engine
