// The kinds of SQL statement and the enumerations of the query model, with
// the words they show in plans and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/expressions/expression_token.h"
#include "engine/remote/remote_admin.h"

namespace engine {

// The kind a query holds in QueryType: 1 to 20 are parsed, 21 and 22 exist
// only for the public kinds and the rights.
enum TQueryKind : std::uint8_t {
    qkUnknown = 0,
    qkSelect = 1,
    qkInsert = 2,
    qkUpdate = 3,
    qkDelete = 4,
    qkCreateTable = 5,
    qkAlterTable = 6,
    qkEmptyTable = 7,
    qkOptimizeTable = 8,
    qkExportTable = 9,
    qkImportTable = 10,
    qkVerifyTable = 11,
    qkRepairTable = 12,
    qkUpgradeTable = 13,
    qkDropTable = 14,
    qkRenameTable = 15,
    qkCreateIndex = 16,
    qkDropIndex = 17,
    qkStartTransaction = 18,
    qkRollback = 19,
    qkCommit = 20,
    qkBackup = 21,
    qkRestore = 22,
};
inline constexpr int QueryKindCount = 22;

// The public kind of a statement, as the query component shows it.
enum TSQLStatementType : std::uint8_t {
    stUnknown = 0,
    stSelect = 1,
    stInsert = 2,
    stUpdate = 3,
    stDelete = 4,
    stCreateTable = 5,
    stCreateIndex = 6,
    stAlterTable = 7,
    stEmptyTable = 8,
    stOptimizeTable = 9,
    stExportTable = 10,
    stImportTable = 11,
    stVerifyTable = 12,
    stRepairTable = 13,
    stUpgradeTable = 14,
    stDropIndex = 15,
    stDropTable = 16,
    stRenameTable = 17,
    stStartTransaction = 18,
    stRollbackTransaction = 19,
    stCommitTransaction = 20,
    stBackup = 21,
    stRestore = 22,
};

// stUnknown for a kind outside 1..22.
TSQLStatementType QueryKindToStatementType(std::uint8_t QueryType);
// The right a session needs on a database for the kind; none for the
// transaction statements and for unknown kinds.
std::optional<TDatabaseRight> QueryKindRight(std::uint8_t QueryType);

enum TJoinType : std::uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };
enum TSubSelectType : std::uint8_t { stNone, stInsertSelect, stSubSelect };
enum TMergeType : std::uint8_t { mtNone, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll };

// Words of plan lines; a value without a word gives the empty text.
std::string OptimizeLevelToStr(TOptimizeLevel Value);
std::string JoinTypeToStr(TJoinType Value);
std::string MergeTypeToStr(TMergeType Value);

// The kind an aggregate operator gives a result column; rcNone for others.
TResultCalculation AggregateCalculation(TExpOperator Operator);

} // namespace engine
