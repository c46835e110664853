// The WHERE clause split in two stages. Preparation takes join conditions
// and conditions over several tables out of the WHERE tree (they become
// joins and scan conditions) and splits JOIN ... ON conditions the same way;
// each execution places every remaining single-table condition as a filter
// of its table or as a temporary scan condition, by the level and cost the
// table's filter optimiser reports.
#include <algorithm>
#include <cstring>

#include "engine/cursors/filter.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/sql/data_query.h"
#include "engine/sql/kept_where_values.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"

namespace engine {

namespace {

bool IsComparison(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etBINARY && Node->FTokenOperator >= eoEQ &&
           Node->FTokenOperator <= eoLE;
}

bool IsLogical(const TExpToken *Node) {
    return Node != nullptr && (Node->FTokenOperator == eoAND || Node->FTokenOperator == eoOR);
}

// Frees a node whose operands went elsewhere.
void FreeShell(TExpToken *Node) {
    Node->FLeftExpToken = nullptr;
    Node->FRightExpToken = nullptr;
    Node->Arguments().clear();
    FreeExpression(Node);
}

// What is left of Node after its operands were processed: Node itself, one
// operand in its place, or nothing.
TExpToken *Remains(TExpToken *Node, TExpToken *Left, TExpToken *Right) {
    if (Left != nullptr && Right != nullptr) {
        Node->FLeftExpToken = Left;
        Node->FRightExpToken = Right;
        Left->FUpperExpToken = Right->FUpperExpToken = Node;
        return Node;
    }
    TExpToken *upper = Node->FUpperExpToken;
    FreeShell(Node);
    TExpToken *kept = Left != nullptr ? Left : Right;
    if (kept != nullptr)
        kept->FUpperExpToken = upper;
    return kept;
}

} // namespace

// Table sets -----------------------------------------------------------------------------------

bool TDataQuery::GetExpressionTables(TTableSet &Tables, TExpToken *Token) {
    bool separate = false;
    std::vector<TExpToken *> pending{Token};
    while (!pending.empty()) {
        TExpToken *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        if (node->FTokenOperator == eoSUBIN || node->FTokenOperator == eoNOTSUBIN)
            separate = true;
        if (node->FTokenType == etFIELD) {
            if (TSourceTable *table = ColumnTable(node))
                Tables.insert(table);
            continue;
        }
        pending.push_back(node->FLeftExpToken);
        pending.push_back(node->FRightExpToken);
        for (TExpToken *argument : node->Arguments())
            pending.push_back(argument);
    }
    return separate || Tables.size() > 1;
}

bool TDataQuery::IsMultiTableCondition(TExpToken *Token) {
    while (Token != nullptr && Token->FTokenType == etUNARY)
        Token = Token->FLeftExpToken;
    if (Token == nullptr)
        return false;
    if (IsLogical(Token))
        return IsMultiTableCondition(Token->FLeftExpToken) || IsMultiTableCondition(Token->FRightExpToken);
    if (IsComparison(Token) && ContainsField(Token->FLeftExpToken) && ContainsField(Token->FRightExpToken)) {
        TTableSet left, right;
        GetExpressionTables(left, Token->FLeftExpToken);
        GetExpressionTables(right, Token->FRightExpToken);
        return left != right;
    }
    return false;
}

void TDataQuery::AddWhereCondition(TExpToken *Condition) {
    TExpToken *tree = FWhereExpressionTokens.release();
    AddAndCondition(tree, Condition);
    FWhereExpressionTokens.reset(tree);
    FHasWhereExpression = true;
}

void TDataQuery::AddScanCondition(TExpToken *Condition) {
    TExpToken *tree = FScanExpressionTokens.release();
    AddAndCondition(tree, Condition);
    FScanExpressionTokens.reset(tree);
    FHasScanExpressions = true;
}

void TDataQuery::AddTempScanCondition(TExpToken *Condition) {
    TExpToken *tree = FTempScanExpressionTokens.release();
    AddAndCondition(tree, Condition);
    FTempScanExpressionTokens.reset(tree);
    FHasTempScanExpressions = true;
}

// Preparation ------------------------------------------------------------------------------------

void TDataQuery::ExtractJoinConditions() {
    if (FWhereExpressionTokens == nullptr)
        return;
    TExpToken *kept = ExtractJoinCondition(FWhereExpressionTokens.release());
    FWhereExpressionTokens.reset(kept);
    FHasWhereExpression = kept != nullptr;
}

TExpToken *TDataQuery::ExtractJoinCondition(TExpToken *Token) {
    TTableSet tables;
    const bool several = GetExpressionTables(tables, Token);
    auto toScan = [&] {
        Token->FUpperExpToken = nullptr;
        AddScanCondition(Token);
        return static_cast<TExpToken *>(nullptr);
    };
    if (Token->FTokenOperator == eoNOT && Token->FTokenType == etUNARY)
        return several || IsMultiTableCondition(Token->FLeftExpToken) ? toScan() : Token;
    if (Token->FTokenOperator == eoOR &&
        (several || IsMultiTableCondition(Token->FLeftExpToken) || IsMultiTableCondition(Token->FRightExpToken)))
        return toScan();
    if (IsLogical(Token)) {
        TExpToken *left = ExtractJoinCondition(Token->FLeftExpToken);
        TExpToken *right = ExtractJoinCondition(Token->FRightExpToken);
        return Remains(Token, left, right);
    }
    const bool columnLeft = Token->FTokenType == etBINARY && ContainsField(Token->FLeftExpToken);
    const bool columnRight = Token->FTokenType == etBINARY && ContainsField(Token->FRightExpToken);
    if (IsComparison(Token) && columnLeft && columnRight) {
        if (!several)
            return Token;
        TTableSet leftTables, rightTables;
        // A side over several tables (a.x + b.y = c.z) joins no two tables:
        // it is evaluated per candidate row.
        if (GetExpressionTables(leftTables, Token->FLeftExpToken) ||
            GetExpressionTables(rightTables, Token->FRightExpToken))
            return toScan();
        if (leftTables.size() != 1 || rightTables.size() != 1)
            Verifier().GeneralError(Token, sqltext::JoinTablesInvalid);
        TSourceTable *a = *leftTables.begin();
        TSourceTable *b = *rightTables.begin();
        auto turn = [&] {
            ReverseComparison(*Token);
            std::swap(a, b);
        };
        if (b->FJoinOrder < a->FJoinOrder)
            turn();
        if (!a->IsJoinedTo(jtInner, b)) {
            if (a->IsJoinedTo(jtLeftOuter, b) || b->IsJoinedTo(jtLeftOuter, a) || JoinKindInChain(jtLeftOuter, a) ||
                JoinKindInChain(jtLeftOuter, b))
                return toScan();
            if (b->IsJoinedTo(jtInner, a)) {
                turn();
            } else if (IsInnerJoinTarget(b)) {
                if (JoinPathExists(a, b) || IsInnerJoinTarget(a))
                    return toScan();
                if ((FQueryType == qkUpdate || FQueryType == qkDelete) && a == MasterSourceTable()) {
                    ReverseJoin(jtInner, b);
                } else {
                    turn();
                    // B's tree goes under A: not when A's place rests on
                    // B (a JOIN ... ON condition before it reads B).
                    if (JoinNeeds(a, b))
                        return toScan();
                    const std::uint16_t order = static_cast<std::uint16_t>(a->FJoinOrder);
                    for (const auto &table : FSourceTables)
                        if (table.get() != b && table->FJoinOrder > order)
                            ++table->FJoinOrder;
                    b->FJoinOrder = static_cast<std::uint16_t>(order + 1);
                    b->BumpJoinOrders();
                }
            }
        }
        if (Token->FRightExpToken->FTokenType != etCONST && ContainsConstant(Token->FRightExpToken))
            return toScan();
        if (!a->IsJoinedTo(jtInner, b) && JoinNeeds(a, b))
            return toScan();
        Token->FUpperExpToken = nullptr;
        a->AddJoin(jtInner, Token, b);
        FJoinedResult = true;
        return nullptr;
    }
    if (IsComparison(Token) && columnRight && !columnLeft)
        ReverseComparison(*Token);
    if (Token->FTokenType == etBINARY && !IsComparison(Token))
        return Token;
    return several ? toScan() : Token;
}

// JOIN ... ON conditions: the join proper stays, the rest moves to WHERE
// (INNER) or to the target's scan condition (LEFT OUTER).
void TSourceTable::ReduceJoins() {
    TDataQuery &query = FDataQuery;
    for (const auto &join : FJoins) {
        if (join->FJoinTokens == nullptr)
            continue;
        TJoin &current = *join;
        const bool inner = current.FJoinType == jtInner;
        const bool outer = current.FJoinType == jtLeftOuter;
        auto mixesInside = [&](TExpToken *Operand) {
            TTableSet tables;
            return query.GetExpressionTables(tables, Operand);
        };
        auto moveSingle = [&](TExpToken *Node) {
            Node->FUpperExpToken = nullptr;
            if (inner)
                query.AddWhereCondition(Node);
            else
                current.FTargetTable->AddJoinScanTokens(Node);
            return static_cast<TExpToken *>(nullptr);
        };
        auto toScan = [&](TExpToken *Node) {
            Node->FUpperExpToken = nullptr;
            current.FTargetTable->AddJoinScanTokens(Node);
            return static_cast<TExpToken *>(nullptr);
        };
        auto reduce = [&](auto &&Self, TExpToken *Node, bool UnderOr) -> TExpToken * {
            if (IsLogical(Node)) {
                const bool crossing = query.IsMultiTableCondition(Node->FLeftExpToken) ||
                                      query.IsMultiTableCondition(Node->FRightExpToken);
                if (Node->FTokenOperator == eoOR && !crossing &&
                    (mixesInside(Node->FLeftExpToken) || mixesInside(Node->FRightExpToken)))
                    return toScan(Node);
                if (!crossing) {
                    if (UnderOr || (!inner && !outer))
                        return Node;
                    return moveSingle(Node);
                }
                const bool below = UnderOr || Node->FTokenOperator == eoOR;
                TExpToken *left = Self(Self, Node->FLeftExpToken, below);
                TExpToken *right = Self(Self, Node->FRightExpToken, below);
                return Remains(Node, left, right);
            }
            const bool columnLeft = Node->FTokenType == etBINARY && ContainsField(Node->FLeftExpToken);
            const bool columnRight = Node->FTokenType == etBINARY && ContainsField(Node->FRightExpToken);
            if (IsComparison(Node) && columnLeft && columnRight) {
                if (!UnderOr && (mixesInside(Node->FLeftExpToken) || mixesInside(Node->FRightExpToken))) {
                    Node->FUpperExpToken = nullptr;
                    query.AddWhereCondition(Node);
                    return nullptr;
                }
                return Node;
            }
            const bool predicate = IsComparison(Node) || Node->FTokenType == etFUNC ||
                                   Node->FTokenType == etEXTBINARY || Node->FTokenOperator == eoNOT;
            if (!predicate || !ContainsField(Node))
                return Node;
            if (IsComparison(Node) && columnRight)
                ReverseComparison(*Node);
            TTableSet tables;
            if (query.GetExpressionTables(tables, Node))
                return UnderOr ? Node : toScan(Node);
            if (UnderOr || (!inner && !outer))
                return Node;
            return moveSingle(Node);
        };
        current.FJoinTokens.reset(reduce(reduce, current.FJoinTokens.release(), false));
    }
}

// Execution ------------------------------------------------------------------------------------

void TDataQuery::PlanWhereClause() {
    if (!FQueryStatement.GeneratePlan() || FWhereExpressionTokens == nullptr)
        return;
    WriteWhereTitle([this](std::string_view Entry) { AddPlanLine(Entry); },
                    ContainsTextSearch(FWhereExpressionTokens.get()),
                    ContainsNotOperator(FWhereExpressionTokens.get()));
}

void TDataQuery::ApplyWhereConditions(int Pass) {
    if (FWhereExpressionTokens == nullptr)
        return;
    // A kept filter taken up by this execution's first pass is the whole
    // WHERE clause: nothing is left for the second.
    if (Pass != 1 && FKeptWhere != nullptr && FKeptWhere->UsedThisExecution &&
        FKeptWhere->Condition == FWhereExpressionTokens.get())
        return;
    ApplyConditions(Pass, FWhereExpressionTokens.get());
}

void TDataQuery::ApplyConditions(int Pass, TExpToken *Token) {
    // The kept WHERE filter's condition goes to the one table it was placed
    // on before, without collecting its tables again.
    TSourceTable *master = MasterSourceTable();
    if (FKeptWhere != nullptr && FKeptWhere->Condition == Token && FSourceTables.size() == 1 && master != nullptr &&
        master->GetDataCursor() == FKeptWhere->Cursor) {
        OptimizeCondition(Pass, Token, *master);
        return;
    }
    TTableSet tables;
    if (GetExpressionTables(tables, Token)) {
        if (Token->FTokenType == etEXTBINARY || Token->FTokenType == etFUNC)
            ExecuteError(sqltext::TableFilterError);
        ApplyConditions(Pass, Token->FLeftExpToken);
        if (Token->FRightExpToken != nullptr)
            ApplyConditions(Pass, Token->FRightExpToken);
        return;
    }
    TSourceTable *table = tables.empty() ? MasterSourceTable() : *tables.begin();
    if (table == nullptr)
        ExecuteError(std::string(sqltext::TableCorrelationName) + std::string(sqltext::NotInFromClause));
    OptimizeCondition(Pass, Token, *table);
}

namespace {

// The constants of a rewritten condition, in one fixed order of its nodes.
void CollectConstants(TExpToken *Node, std::vector<TExpToken *> &Constants) {
    if (Node == nullptr)
        return;
    if (Node->FTokenType == etCONST)
        Constants.push_back(Node);
    CollectConstants(Node->FLeftExpToken, Constants);
    CollectConstants(Node->FRightExpToken, Constants);
    for (TExpToken *argument : Node->Arguments())
        CollectConstants(argument, Constants);
}

std::size_t TextLength(const TExpToken &Constant) {
    const auto *text = reinterpret_cast<const char *>(Constant.Value());
    return text == nullptr ? 0 : ::strnlen(text, std::size_t(std::max(Constant.DataSize(), 0)));
}

// Whether Fresh, a condition rewritten with new values, is rated and built
// as Kept was: the same nodes in every respect the rating and the bitmap's
// build read, its constants of the same kinds. A constant's value matters to
// them only in whether it can be a key: a text no longer than the kept one
// fits wherever that one did, any other value of the same type always does.
// A truth value is compared whole (TEXTSEARCH ... = TRUE).
bool SameShape(const TExpToken *Kept, const TExpToken *Fresh) {
    if (Kept == nullptr || Fresh == nullptr)
        return Kept == Fresh;
    if (Kept->FTokenType != Fresh->FTokenType || Kept->FTokenOperator != Fresh->FTokenOperator ||
        Kept->FFieldNumber != Fresh->FFieldNumber || Kept->FFieldName != Fresh->FFieldName ||
        Kept->FDataType != Fresh->FDataType || Kept->FSubType != Fresh->FSubType ||
        Kept->FDataDecimals != Fresh->FDataDecimals || Kept->FPartialLength != Fresh->FPartialLength ||
        Kept->FCaseInsensitive != Fresh->FCaseInsensitive || Kept->FIsNull != Fresh->FIsNull ||
        Kept->FInvalidValue != Fresh->FInvalidValue || Kept->FFunctionDefinition != Fresh->FFunctionDefinition ||
        Kept->FSourceObject != Fresh->FSourceObject || Kept->FDataSource != Fresh->FDataSource ||
        Kept->ArgumentCount() != Fresh->ArgumentCount())
        return false;
    if (Kept->FTokenType == etCONST && !Fresh->FIsNull) {
        if (Fresh->FDataType == dtString) {
            if (TextLength(*Fresh) > TextLength(*Kept))
                return false;
        } else if (Kept->DataSize() != Fresh->DataSize()) {
            return false;
        } else if (Fresh->FDataType == dtBoolean &&
                   (Kept->Value() == nullptr || Fresh->Value() == nullptr ||
                    std::memcmp(Kept->Value(), Fresh->Value(), std::size_t(std::max(Fresh->DataSize(), 0))) != 0)) {
            return false;
        }
    }
    if (!SameShape(Kept->FLeftExpToken, Fresh->FLeftExpToken) ||
        !SameShape(Kept->FRightExpToken, Fresh->FRightExpToken))
        return false;
    for (int i = 0; i < Kept->ArgumentCount(); ++i)
        if (!SameShape(Kept->GetArgument(i), Fresh->GetArgument(i)))
            return false;
    return true;
}

// What choosing an index for a column reads of the table's indexes, one
// word at a time.
template <typename Visit> void VisitIndexShape(TDataCursor &Cursor, Visit &&Word) {
    TDataTable *table = Cursor.DataTable();
    if (table == nullptr)
        return;
    const int count = table->IndexCount();
    Word(std::uint32_t(count));
    for (int pos = 0; pos <= count; ++pos) {
        const TIndexDefinition &index = table->GetIndexDefinition(pos);
        Word(std::uint32_t(index.KeyFieldCount) | std::uint32_t(index.KeyCaseInsensitive) << 8 |
             std::uint32_t(index.NoKeyStatistics) << 9 | std::uint32_t(index.KeyDescending) << 10);
        Word(std::uint32_t(index.KeyFields[0]) | std::uint32_t(index.KeySize) << 16);
    }
}

std::uint64_t IndexDefinitionsMark(TDataCursor &Cursor) {
    const TDataTable *table = Cursor.DataTable();
    return table == nullptr ? 0 : table->IndexDefinitionsMark();
}

TIndexShape IndexShape(TDataCursor &Cursor) {
    TIndexShape shape;
    VisitIndexShape(Cursor, [&](std::uint32_t Word) { shape.Words.push_back(Word); });
    shape.Mark = IndexDefinitionsMark(Cursor);
    return shape;
}

// Whether the cursor's indexes still have the shape Kept was taken from:
// without a look at them while the definitions have not moved since the
// shape was last found the same.
bool SameIndexShape(TDataCursor &Cursor, TIndexShape &Kept) {
    const std::uint64_t mark = IndexDefinitionsMark(Cursor);
    if (mark == Kept.Mark)
        return true;
    std::size_t at = 0;
    bool same = true;
    VisitIndexShape(Cursor, [&](std::uint32_t Word) {
        same = same && at < Kept.Words.size() && Kept.Words[at] == Word;
        ++at;
    });
    same = same && at == Kept.Words.size();
    if (same)
        Kept.Mark = mark;
    return same;
}

} // namespace

bool TDataQuery::CanKeepWhere(const TExpToken *Condition) const {
    const bool kind = FQueryType == qkSelect || FQueryType == qkUpdate || FQueryType == qkDelete;
    return kind && IsTopLevelQuery() && FMergeQueries.empty() && !FSimpleFunctionResult && !FJoinedResult &&
           FSourceTables.size() == 1 && FSubQueries.empty() && !FQueryStatement.GeneratePlan() &&
           Condition == FWhereExpressionTokens.get() && !ContainsTextSearch(Condition);
}

namespace {

// Whether Node reads nothing but columns and constants: no function (a
// clock, a random number) whose value an execution may change.
bool ColumnsAndConstantsOnly(const TExpToken *Node) {
    return EveryNode(Node, [](const TExpToken &n) {
        switch (n.FTokenType) {
        case etUNARY:
        case etBINARY:
        case etCOMPARE:
        case etEXTBINARY:
        case etFIELD:
        case etCONST:
            return true;
        default:
            return false;
        }
    });
}

} // namespace

bool TDataQuery::CanKeepTableFilter(const TExpToken *Condition) const {
    // Without parameters the condition's constants are the same at every
    // execution.
    return FKeepTableFilters && FQueryType == qkSelect && FJoinedResult && !FLiveResult && IsTopLevelQuery() &&
           FMergeQueries.empty() && FSubQueries.empty() && FQueryStatement.ConstantParameters().empty() &&
           !FQueryStatement.GeneratePlan() && !ContainsTextSearch(Condition) && ColumnsAndConstantsOnly(Condition);
}

bool TDataQuery::KeptTableFilterStands(TSourceTable &Table) const {
    TSourceTable::TKeptFilter &kept = Table.FKeptFilter;
    TDataCursor *cursor = Table.GetDataCursor();
    return kept.Filter != nullptr && cursor != nullptr && !FQueryStatement.GeneratePlan() && cursor->IsOpen() &&
           (FKeptWhere == nullptr || FKeptWhere->Cursor != cursor) && cursor->FilterListStamp() == kept.ListStamp &&
           cursor->FilterCount() == 1 && cursor->Filter(0) == kept.Filter && TTableMarks::Of(*cursor) == kept.Marks &&
           SameIndexShape(*cursor, kept.Indexes);
}

bool TDataQuery::KeptWhereStands(TDataCursor &Cursor) const {
    return FKeptWhere != nullptr && FKeptWhere->Cursor == &Cursor && Cursor.IsOpen() &&
           Cursor.FilterListStamp() == FKeptWhere->FilterListStamp && Cursor.FilterCount() == 1 &&
           Cursor.Filter(0) == FKeptWhere->Filter && SameIndexShape(Cursor, FKeptWhere->Indexes);
}

bool TDataQuery::ReadWholeForEachRow(const TSourceTable &Table) {
    for (const auto &source : FSourceTables) {
        for (const auto &join : source->Joins()) {
            if (join->FTargetTable != &Table)
                continue;
            if (join->FJoinTokens == nullptr)
                return true;
            std::vector<TLinkedConstant> linked;
            TExpTree prepared = join->BuildNextJoinFilter(linked);
            return Table.GetDataCursor()->GetExpressionOptimizeLevel(prepared.get(), false) == olNone;
        }
    }
    return false;
}

void TDataQuery::OptimizeCondition(int Pass, TExpToken *Condition, TSourceTable &Table) {
    TDataCursor &cursor = *Table.GetDataCursor();
    // The copy's columns are the cursor's own, as its optimiser expects;
    // they keep their table for evaluation per candidate row. The callables
    // are made where they are used: a kept filter taking its new values
    // directly needs neither.
    auto optimised = [&] {
        TExpTree copy = BuildOptimizedExpression(Condition, 0, SourceFieldValueCallback(), true, false, FLocaleID);
        std::vector<TExpToken *> pending{copy.get()};
        while (!pending.empty()) {
            TExpToken *node = pending.back();
            pending.pop_back();
            if (node == nullptr)
                continue;
            if (node->FTokenType == etFIELD)
                node->FSourceObject = nullptr;
            pending.push_back(node->FLeftExpToken);
            pending.push_back(node->FRightExpToken);
            for (TExpToken *argument : node->Arguments())
                pending.push_back(argument);
        }
        return copy;
    };
    const bool plan = FQueryStatement.GeneratePlan();
    auto writePlan = [&](TPlanCondition::Kind How, TOptimizeLevel Level, const TFilter *Filter) {
        if (!plan)
            return;
        TPlanCondition entry;
        entry.How = How;
        entry.Text = ExpressionToText(Condition);
        entry.Level = Level;
        entry.TableName = Table.TableName();
        entry.AliasName = Table.AliasName();
        if (Filter != nullptr) {
            entry.Rewritten = Filter->Rewritten();
            entry.Count = Filter->FilterTokens() != nullptr ? Filter->FilterTokens()->FOptimizeCount : 0;
            entry.Cost = Filter->FilterTokens() != nullptr ? Filter->FilterTokens()->FOptimizeCost : 0;
        }
        WriteCondition([this](std::string_view Entry) { AddPlanLine(Entry); }, entry);
    };
    auto addFilter = [&](TExpTree Copy) {
        TFilter *handle = nullptr;
        cursor.AddFilter(0, nullptr, Copy.release(), true, {}, false, true, false, false, handle);
        return handle;
    };
    auto keepFilter = [&](TFilter *Handle) {
        FWhereCostSet = true;
        if (Handle->FilterTokens() != nullptr)
            FTotalWhereCost += Handle->FilterTokens()->FOptimizeCost;
        writePlan(TPlanCondition::Filter, Handle->OptimizeLevel(), Handle);
        cursor.ActivateFilter(Handle);
    };
    // A condition kept before was keepable then, and stays so but for an
    // execution that writes its plan: the rest of the test reads only what
    // preparation fixed.
    const bool keepable = FKeptWhere != nullptr && FKeptWhere->Condition == Condition ? !FQueryStatement.GeneratePlan()
                                                                                      : CanKeepWhere(Condition);
    // A live result's filter is the result's view: it is made at every
    // execution (and kept for the next) whatever its level.
    const int keepPass = FLiveResult ? 0 : 1;
    if (keepable && Pass == keepPass && FKeptWhere != nullptr && FKeptWhere->Condition == Condition &&
        FKeptWhere->Cursor == &cursor) {
        TKeptWhere &kept = *FKeptWhere;
        const bool stands = kept.StandsThisExecution || KeptWhereStands(cursor);
        // The new values straight from the condition where the rewrite
        // would leave them as they are, else through a rewritten copy.
        if (stands && kept.MappedAtVerification != FParameterVerifications) {
            kept.DirectMapped = MapDirectValues(Condition, kept.Shape.get(), kept.Constants, kept.Direct);
            kept.MappedAtVerification = FParameterVerifications;
        }
        bool same = stands && kept.DirectMapped && TakeDirectValues(kept.Direct);
        if (stands && !same) {
            TExpTree fresh = optimised();
            same = SameShape(kept.Shape.get(), fresh.get());
            if (same) {
                std::vector<TExpToken *> values;
                CollectConstants(fresh.get(), values);
                for (std::size_t i = 0; i < values.size(); ++i)
                    kept.Constants[i]->CopyValue(*values[i]);
                // Rated for these values, with which the next ones are
                // compared from now on. A canned result keeps only a filter
                // an index answers.
                kept.Filter->RateAgain();
                kept.Shape = std::move(fresh);
                kept.MappedAtVerification = -1;
                same = FLiveResult || kept.Filter->OptimizeLevel() != olNone;
            }
        } else if (same)
            ++FWhereValuesDirect;
        if (same) {
            FKeptWhere->UsedThisExecution = true;
            ++FWherePlansKept;
            // The candidates are read from the first: the cursor's old
            // record is not looked for in the new view.
            if (!FLiveResult)
                cursor.LeaveCurrentRecord();
            keepFilter(FKeptWhere->Filter);
            return;
        }
        if (stands)
            cursor.DropFilter(FKeptWhere->Filter);
        FKeptWhere.reset();
    }
    auto keepNew = [&](TExpTree Copy) {
        auto kept = std::make_unique<TKeptWhere>();
        kept->Condition = Condition;
        kept->Cursor = &cursor;
        kept->Shape = optimised();
        CollectConstants(Copy.get(), kept->Constants);
        kept->Filter = addFilter(std::move(Copy));
        ++FWherePlansMade;
        keepFilter(kept->Filter);
        kept->FilterListStamp = cursor.FilterListStamp();
        kept->Indexes = IndexShape(cursor);
        kept->UsedThisExecution = true;
        FKeptWhere = std::move(kept);
    };
    if (FLiveResult || FSimpleFunctionResult) {
        if (keepable && cursor.FilterCount() == 0)
            keepNew(optimised());
        else
            keepFilter(addFilter(optimised()));
        return;
    }
    const bool outer = FJoinedResult && JoinKindInChain(jtLeftOuter, &Table);
    // The scan filter kept from the last execution, found standing, is this
    // execution's as it is (its bitmap holds the same records): only the
    // choice between it and a test of each record is made again.
    TSourceTable::TKeptFilter &kept = Table.FKeptFilter;
    // The first pass leaves a condition no index serves to the second.
    if (Pass == 1 && kept.Stands && kept.Condition == Condition)
        return;
    if (Pass == 0 && kept.Stands && kept.Condition == Condition && FJoinedResult && !outer) {
        kept.Stands = false;
        if (FWhereCostSet && kept.Cost > FTotalWhereCost && !ReadWholeForEachRow(Table)) {
            cursor.DropFilter(kept.Filter);
            Table.FKeptFilter = {};
            Table.AddRecordScanTokens(optimised().release());
            return;
        }
        FWhereCostSet = true;
        FTotalWhereCost += kept.Cost;
        ++Table.FFiltersKept;
        cursor.ActivateBuiltFilter(kept.Filter);
        return;
    }
    TExpTree copy = optimised();
    const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(copy.get(), true);
    if (level != olNone) {
        if (Pass != 1)
            return;
        if (outer) {
            AddTempScanCondition(copy.release());
            writePlan(TPlanCondition::OuterJoinTarget, level, nullptr);
            return;
        }
        if (!keepable || cursor.FilterCount() != 0) {
            keepFilter(addFilter(std::move(copy)));
            return;
        }
        keepNew(std::move(copy));
        return;
    }
    if (Pass == 1)
        return;
    if (!FJoinedResult || outer) {
        AddTempScanCondition(copy.release());
        writePlan(outer ? TPlanCondition::OuterJoinTarget : TPlanCondition::Scan, level, nullptr);
        return;
    }
    TFilter *handle = addFilter(std::move(copy));
    const std::int64_t cost = handle->FilterTokens() != nullptr ? handle->FilterTokens()->FOptimizeCost : 0;
    if (FWhereCostSet && cost > FTotalWhereCost && !ReadWholeForEachRow(Table)) {
        // Cheaper than the filter, and never dearer than a test of every
        // candidate row: a test of each record of the table as it is read,
        // before the tables after it join.
        cursor.DropFilter(handle);
        Table.AddRecordScanTokens(optimised().release());
        writePlan(TPlanCondition::Scan, level, nullptr);
        return;
    }
    if (!CanKeepTableFilter(Condition) || cursor.FilterCount() != 1) {
        keepFilter(handle);
        return;
    }
    // The marks before the bitmap is built: a change met while it is shows
    // at the next execution.
    TSourceTable::TKeptFilter fresh{Condition, handle, TTableMarks::Of(cursor), 0, IndexShape(cursor), cost};
    keepFilter(handle);
    fresh.ListStamp = cursor.FilterListStamp();
    Table.FKeptFilter = std::move(fresh);
}

} // namespace engine
