// Statements run end to end: prepared from their text on the tables of a
// join fixture, executed with parameters packed as a caller packs them, and
// their result read back as text, row by row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/procedure_params.h"
#include "join_fixture.h"

namespace engine::testing {

// One parameter as a caller hands it over: NULL, an integer, a float, a
// text (a string of its length) or a memo BLOB.
struct ParamValue {
    enum Kind { IsNull, IsInteger, IsFloat, IsText, IsMemo } Of = IsNull;
    int32_t Integer = 0;
    double Float = 0;
    std::string Text;
    // A text packed with its terminator after it, or filling its size.
    bool Terminated = true;
};
ParamValue IntParam(int32_t Value);
ParamValue TextParam(std::string Value);
// A text packed to its length, without a terminator.
ParamValue BareTextParam(std::string Value);
ParamValue FloatParam(double Value);
ParamValue MemoParam(std::string Value);

// The definitions, value area and BLOB bytes of the parameters, laid out
// one after another.
TProcedureParams PackParams(const std::vector<ParamValue> &Values);

// A result row, each value as text: "NULL", integers and floats in the C
// locale's shortest form, texts as they stand.
using TextRow = std::vector<std::string>;

class StatementTest : public JoinTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new statement prepared from Text (errors propagate).
    TQueryStatement &PrepareText(std::string_view Text, bool WantLive = false, int32_t MaxRows = -1);
    // Executes the last prepared statement; the result cursor of a SELECT.
    TDataCursor *Execute(const std::vector<ParamValue> &Params = {}, bool Plan = false);
    // Prepare and execute: the rows in the result's order.
    std::vector<TextRow> Select(std::string_view Text, const std::vector<ParamValue> &Params = {});
    // The visible rows of a result cursor, from its first.
    static std::vector<TextRow> RowsOf(TDataCursor &Cursor);
    static std::vector<std::string> ColumnNames(TDataCursor &Cursor);
    // Sql run once, without a result, in Database (another session's, say).
    static void ChangeIn(TDataDirectory &Database, const std::string &Sql);
    // Each of Changes run in turn by another process, in a session of its
    // own, ended before this returns.
    void ChangeInAnotherProcess(const std::vector<std::string> &Changes);
    // A table of a key k = 1, 2, ... and a memo column m holding each text
    // in turn (an empty one NULL).
    void MakeMemoTable(const std::string &Name, const std::vector<std::string> &Memos);
    // The files of the session's private folder but its lock file, which
    // stays as every database folder's does.
    std::vector<std::string> PrivateFiles();
    // The engine acts as a server: each database name is looked up in the
    // folder Path gives, the rights fetched are all of them, and every right
    // checked goes to Check (which raises to refuse it).
    void ActAsServer(std::function<std::string(const std::string &Name)> Path,
                     std::function<void(uint8_t Right)> Check);

    std::unique_ptr<TQueryStatement> FRun;
    std::string FPlanText;
    bool FCompleted = true;
    TempFolder FPrivate;
};

} // namespace engine::testing
