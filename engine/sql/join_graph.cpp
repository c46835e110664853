// The join graph of a query: linking the FROM tables, attaching JOIN ... ON
// clauses, turning RIGHT OUTER joins round, dropping redundant cross links,
// the questions planning asks of the graph, and the re-ordering that tries a
// smaller inner-joined table as the driver. Every walk along the graph
// tracks the tables it met, so that a cycle (a planning fault) ends in an
// error instead of an endless walk.
#include <algorithm>
#include <limits>
#include <map>

#include "engine/expressions/condition_rewriting.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// The operator test is a range over the enumeration, so it holds only while the comparison
// operators lie between eoEQ and eoLE with nothing else among them.
bool IsComparison(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etBINARY && Node->FTokenOperator >= eoEQ &&
           Node->FTokenOperator <= eoLE;
}

// The first column of a tree whose table Accept takes; nullptr for none.
template <typename Accept> TExpToken *FindColumn(TExpToken *Token, const Accept &Take) {
    // Left subtree, right subtree, then arguments. Callers also use this as a plain visitor: a
    // Take that records something and returns false is shown every column, since only a true
    // answer ends the search.
    if (Token == nullptr)
        return nullptr;
    if (Token->FTokenType == etFIELD)
        return Take(Token) ? Token : nullptr;
    if (TExpToken *found = FindColumn(Token->FLeftExpToken, Take))
        return found;
    if (TExpToken *found = FindColumn(Token->FRightExpToken, Take))
        return found;
    for (TExpToken *argument : Token->Arguments())
        if (TExpToken *found = FindColumn(argument, Take))
            return found;
    return nullptr;
}

// Visit on every comparison of a condition, through NOT, AND and OR, until
// one returns true; whether one did.
template <typename Visitor> bool ForEachComparison(TExpToken *Tree, const Visitor &Visit) {
    // An explicit stack instead of recursion. The right operand is pushed last and so is visited
    // first, which means a Visit must not count on textual order.
    std::vector<TExpToken *> pending{Tree};
    while (!pending.empty()) {
        TExpToken *node = pending.back();
        pending.pop_back();
        // Operands are pushed without a check, so an absent one is dropped here.
        if (node == nullptr)
            continue;
        if (IsComparison(node)) {
            if (Visit(*node))
                return true;
        } else if (node->FTokenOperator == eoNOT || node->FTokenOperator == eoAND || node->FTokenOperator == eoOR) {
            pending.push_back(node->FLeftExpToken);
            pending.push_back(node->FRightExpToken);
        }
    }
    return false;
}

} // namespace

// The bar is the level of the order being replaced: from olFull only olFull will do, from
// olPartial either olPartial or olFull, and from olNone nothing can be lost, so any result is
// taken.
bool AcceptJoinOrder(TOptimizeLevel Before, TOptimizeLevel After) {
    switch (Before) {
    case olFull:
        return After == olFull;
    case olPartial:
        return After != olNone;
    default:
        return true;
    }
}

// Errors and columns ------------------------------------------------------------------------

void TDataQuery::ExecuteError(std::string_view Message) const {
    // Has to raise and not come back: TakeJoin, for one, ends with this call and has no value to
    // return after it.
    RaiseEngineError(DUVUZO_SQLEXEC,
                     {.DatabaseName = DataDirectory().ProperDataDirectoryName(), .Message = std::string(Message)});
}

// Inserting a table a second time is what reveals a cycle. A table reached by two different joins
// fails in the same way, so a walk using this expects a tree; walks that may meet a table again,
// such as JoinNeeds, insert into the set themselves.
void TDataQuery::MarkVisited(TTableVisits &Visited, const TSourceTable *Table) const {
    if (!Visited.insert(Table).second)
        ExecuteError(sqltext::JoinOptimizationError);
}

TSourceTable *TDataQuery::ColumnTable(const TExpToken *Column) const {
    if (Column == nullptr || Column->FTokenType != etFIELD)
        return nullptr;
    // A column already bound to one of this query's tables is settled by pointer. One that is
    // unbound, or bound to something outside the list, goes on to the lookup by alias and field
    // name.
    for (const auto &table : FSourceTables)
        if (Column->FDataSource == table.get())
            return table.get();
    std::uint16_t number = 0;
    return FindSourceField(Column->FSourceAlias, Column->FFieldName, number, false);
}

// TJoin and TSourceTable's part of the graph ----------------------------------------------

void TJoin::FlipJoinTokens() {
    // The visitor returns false so that the walk does not stop at the first comparison and each
    // one reached through NOT, AND and OR is turned.
    ForEachComparison(FJoinTokens.get(), [](TExpToken &Comparison) {
        ReverseComparison(Comparison);
        return false;
    });
}

bool TJoin::DependsUpon(const TSourceTable &Parent) const {
    TTableVisits visited;
    return DependsUpon(Parent, visited);
}

// True if this join's comparisons read Parent, or if those of a join further down the target's
// tree do. The visit set is shared by the whole recursion, so a table met twice on the way down
// raises the planning error.
bool TJoin::DependsUpon(const TSourceTable &Parent, TTableVisits &Visited) const {
    TDataQuery &query = FSourceTable.DataQuery();
    query.MarkVisited(Visited, FTargetTable);
    auto parentColumn = [&](TExpToken *Column) { return query.ColumnTable(Column) == &Parent; };
    if (ForEachComparison(FJoinTokens.get(), [&](TExpToken &Comparison) {
            return FindColumn(Comparison.FLeftExpToken, parentColumn) != nullptr ||
                   FindColumn(Comparison.FRightExpToken, parentColumn) != nullptr;
        }))
        return true;
    for (const auto &join : FTargetTable->Joins())
        if (join->DependsUpon(Parent, Visited))
            return true;
    return false;
}

// Ownership passes to the caller. A caller that ignores the result thereby destroys the join,
// which is how cross links are dropped, and references to it are dead from then on.
std::unique_ptr<TJoin> TSourceTable::TakeJoin(const TJoin &Join) {
    for (auto it = FJoins.begin(); it != FJoins.end(); ++it) {
        if (it->get() != &Join)
            continue;
        // Moved out before the erase, which would otherwise destroy the join along with its slot.
        std::unique_ptr<TJoin> taken = std::move(*it);
        FJoins.erase(it);
        return taken;
    }
    FDataQuery.ExecuteError(sqltext::JoinOptimizationError);
}

void TSourceTable::SortJoins(const std::function<bool(const TJoin &A, const TJoin &B)> &Before) {
    std::stable_sort(FJoins.begin(), FJoins.end(), [&](const auto &A, const auto &B) { return Before(*A, *B); });
}

// A position past the end is cut back to the end, so the join is appended.
void TSourceTable::InsertJoin(std::size_t Position, std::unique_ptr<TJoin> Join) {
    FJoins.insert(FJoins.begin() + static_cast<std::ptrdiff_t>(std::min(Position, FJoins.size())), std::move(Join));
}

// Each join is visited before the joins of its target, so Visit may rely on what it set for the
// source table. Visit must not add or remove joins of the table being walked, as that would upset
// the loop over its list.
void TSourceTable::WalkJoins(bool CrossLinks, const std::function<void(TJoin &Join)> &Visit) {
    TTableVisits visited;
    std::vector<TSourceTable *> pending{this};
    while (!pending.empty()) {
        TSourceTable *table = pending.back();
        pending.pop_back();
        FDataQuery.MarkVisited(visited, table);
        for (const auto &join : table->FJoins) {
            if (join->FJoinType == jtNone && !CrossLinks)
                continue;
            Visit(*join);
            pending.push_back(join->FTargetTable);
        }
    }
}

bool TSourceTable::ReadsEarlierJoins(std::size_t Position) {
    TJoin &join = *FJoins[Position];
    // A negative value means not worked out yet. The first call stores 0 or 1 and later calls
    // return that without looking again, so the question belongs after the joins have got their
    // order.
    if (join.FReadsEarlierJoins >= 0)
        return join.FReadsEarlierJoins != 0;
    auto reached = [&](TJoin &From) {
        std::set<const TSourceTable *> tables{From.FTargetTable};
        From.FTargetTable->WalkJoins(true, [&](TJoin &Inner) { tables.insert(Inner.FTargetTable); });
        return tables;
    };
    // Everything the joins before Position lead to, cross links included, and not just their
    // direct targets.
    std::set<const TSourceTable *> earlier;
    for (std::size_t i = 0; i < Position; ++i)
        earlier.merge(reached(*FJoins[i]));
    bool reads = false;
    // Returning the collected flag makes each later search stop at its first column once a read
    // was found.
    auto readsEarlier = [&](TExpToken *Column) {
        reads = reads || earlier.contains(FDataQuery.ColumnTable(Column));
        return reads;
    };
    FindColumn(join.FJoinTokens.get(), readsEarlier);
    // The join's own condition is not enough: a table deeper in its tree may read an earlier
    // sibling through its scan condition or through the condition of one of its joins.
    for (const TSourceTable *table : reached(join)) {
        FindColumn(table->FJoinScanTokens.get(), readsEarlier);
        for (const auto &inner : table->FJoins)
            FindColumn(inner->FJoinTokens.get(), readsEarlier);
    }
    join.FReadsEarlierJoins = reads ? 1 : 0;
    return reads;
}

void TSourceTable::BumpJoinOrders() {
    // Numbers are depths, not places in the list: with 1 at this table, its targets get 2 and
    // their targets 3, and siblings share a number. It works in one pass because a source is
    // numbered before its targets are walked.
    WalkJoins(false, [](TJoin &Join) {
        Join.FTargetTable->FJoinOrder = static_cast<std::uint16_t>(Join.FSourceTable.FJoinOrder + 1);
    });
}

// The slot just behind the last sibling the join depends on, or 0 if there is none. With joins to
// A, B and C and a condition reading B, the answer is 2, between B and C. The join itself is
// skipped, so it may already be in the list.
std::size_t TSourceTable::GetJoinPosition(const TJoin &ExistingJoin) const {
    std::size_t position = 0;
    for (std::size_t i = 0; i < FJoins.size(); ++i)
        if (FJoins[i].get() != &ExistingJoin && ExistingJoin.DependsUpon(*FJoins[i]->FTargetTable))
            position = i + 1;
    return position;
}

void TSourceTable::VerifyJoins(bool AllowUntyped) {
    // Cross links carry no condition and have nothing to verify.
    for (const auto &join : FJoins)
        if (join->FJoinTokens != nullptr)
            FDataQuery.VerifyJoinExpression(join->FJoinTokens.get(), AllowUntyped);
}

// Building ------------------------------------------------------------------------------------

void TDataQuery::AddCrossJoins() {
    // Three tables give the links 1 to 2 and 2 to 3. Writing the bound as i + 1 keeps an empty
    // list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < FSourceTables.size(); ++i)
        FSourceTables[i]->AddJoin(jtNone, nullptr, FSourceTables[i + 1].get());
}

void TDataQuery::AttachJoinExpressions(bool AllowUntyped) {
    for (auto &clause : FJoinExpressions) {
        // A clause whose condition was already handed to a join is null here, so it is not
        // attached twice.
        if (clause->FJoinTokens == nullptr)
            continue;
        TSourceTable *target = clause->FTargetTable;
        VerifyJoinExpression(clause->FJoinTokens.get(), AllowUntyped);
        TSourceTable *source = FindJoinSourceTable(clause->FJoinTokens.get(), target);
        if (source == nullptr)
            Verifier().GeneralError(target->FLine, target->FColumn,
                                    std::string(sqltext::JoinClauseFor) + target->AliasName() +
                                        std::string(sqltext::IsInvalid));
        // The source must come before the target, and the condition may read no table after the
        // target. For a target numbered 2, a condition that also reads table 3 is refused, since
        // that table would have no row yet when the join is evaluated.
        if (source->FJoinOrder >= target->FJoinOrder ||
            !ReferencesResolvedBefore(clause->FJoinTokens.get(), target->FJoinOrder))
            Verifier().GeneralError(target->FLine, target->FColumn,
                                    std::string(sqltext::TableCorrelationName) + source->AliasName() +
                                        std::string(sqltext::InJoinClauseInvalid));
        // The release hands the condition over to the new join and leaves the clause without one.
        source->AddJoin(clause->FJoinType, clause->FJoinTokens.release(), target);
    }
}

// Picks the table the join is to start from and may change the condition on the way, turning
// comparisons so that the source's side stands left.
TSourceTable *TDataQuery::FindJoinSourceTable(TExpToken *Condition, const TSourceTable *Target) {
    if (Condition == nullptr)
        return nullptr;
    auto other = [&](TExpToken *Column) {
        TSourceTable *table = ColumnTable(Column);
        return table != nullptr && table != Target;
    };
    switch (Condition->FTokenType) {
    case etBINARY:
        if (Condition->FTokenOperator == eoAND || Condition->FTokenOperator == eoOR) {
            TSourceTable *left = FindJoinSourceTable(Condition->FLeftExpToken, Target);
            TSourceTable *right = FindJoinSourceTable(Condition->FRightExpToken, Target);
            // The later of the two is the one by which both have been met. For target T3 and T3.a
            // = T1.a AND T3.b = T2.b the halves give T1 and T2, and T2 wins.
            if (left != nullptr && right != nullptr)
                return left->FJoinOrder > right->FJoinOrder ? left : right;
            return left != nullptr ? left : right;
        }
        if (IsComparison(Condition) && ContainsField(Condition->FLeftExpToken) &&
            ContainsField(Condition->FRightExpToken)) {
            // With columns on both sides, the first field of each side decides. The left one is
            // preferred because the comparison then already stands the right way round.
            TSourceTable *left = ColumnTable(FindFirstField(Condition->FLeftExpToken));
            if (left != nullptr && left != Target)
                return left;
            TSourceTable *right = ColumnTable(FindFirstField(Condition->FRightExpToken));
            if (right == nullptr || right == Target)
                return nullptr;
            // The target stood on the left: T2.id = T1.id with target T2 becomes T1.id = T2.id,
            // and T1 is the source.
            ReverseComparison(*Condition);
            return right;
        }
        // Columns on one side only, or a binary operator that is no comparison: any column of a
        // table other than the target names the source, and nothing is turned.
        if (TExpToken *column = FindColumn(Condition, other))
            return ColumnTable(column);
        return nullptr;
    case etUNARY:
        return FindJoinSourceTable(Condition->FLeftExpToken, Target);
    case etEXTBINARY:
    case etFUNC:
        if (TExpToken *column = FindColumn(Condition, other))
            return ColumnTable(column);
        return nullptr;
    default:
        return nullptr;
    }
}

bool TDataQuery::ReferencesResolvedBefore(const TExpToken *Tree, std::uint16_t JoinOrder) const {
    bool resolved = true;
    // Stops at the first column that fails. A column with no table counts as unresolved; a table
    // numbered exactly JoinOrder is accepted, since a condition may read its own target. A tree
    // without columns passes.
    FindColumn(const_cast<TExpToken *>(Tree), [&](TExpToken *Column) {
        const TSourceTable *table = ColumnTable(Column);
        if (table == nullptr || table->FJoinOrder > JoinOrder)
            resolved = false;
        return !resolved;
    });
    return resolved;
}

void TDataQuery::ResolveRightOuterJoins() {
    // ReverseJoin replaces the table list, so the inner loop cannot go on after it and the search
    // starts afresh. This ends because every round turns at least one RIGHT OUTER join into a LEFT
    // OUTER one and creates none.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &table : FSourceTables) {
            if (!JoinKindInChain(jtRightOuter, table.get()))
                continue;
            // The first FROM table is the one being changed and has to remain the root of its
            // joins; turning the chain would put another table there. The test comes before the
            // reversal because that changes which table is first.
            if ((FQueryType == qkUpdate || FQueryType == qkDelete) &&
                FindJoinRoot(table.get()) == FSourceTables.front().get())
                Verifier().GeneralError(table->FLine, table->FColumn,
                                        table->TableName() + std::string(sqltext::NotRightOuterTarget));
            ReverseJoin(jtRightOuter, table.get());
            changed = true;
            break;
        }
    }
}

void TDataQuery::ReverseJoin(TJoinType Kind, TSourceTable *Table) {
    TTableVisits visited;
    // No join leads to Table, so it already is a root and the list stays as it is.
    if (!ReverseJoinChain(Kind, Table, visited))
        return;
    // The reversed chain heads the list, each table after the one it is
    // reached from: a walk of the join trees from their roots.
    std::vector<TSourceTable *> order;
    TTableVisits placed;
    auto place = [&](auto &&Self, TSourceTable *From) -> void {
        MarkVisited(placed, From);
        order.push_back(From);
        for (const auto &join : From->Joins())
            if (!placed.contains(join->FTargetTable))
                Self(Self, join->FTargetTable);
    };
    place(place, Table);
    // The remaining trees follow, each from a root: a table that neither a join nor a cross link
    // leads to.
    for (const auto &table : FSourceTables)
        if (!placed.contains(table.get()) && !IsTargetOfJoin(table.get()) &&
            FindJoinSource(jtNone, table.get()) == nullptr)
            place(place, table.get());
    // Tables that only lead to each other in a circle have no root and would be missing from the
    // order. This is checked before the moves below, which would drop them from the list.
    if (order.size() != FSourceTables.size())
        ExecuteError(sqltext::JoinOptimizationError);
    std::vector<std::unique_ptr<TSourceTable>> sorted;
    // Only the owning pointers move, not the tables, so the raw pointers held by joins and by
    // order remain good.
    for (TSourceTable *table : order)
        for (auto &owned : FSourceTables)
            if (owned.get() == table)
                sorted.push_back(std::move(owned));
    FSourceTables = std::move(sorted);
    RenumberJoinOrders();
}

// Turns the path that leads to Table, top end first. With A to B to C and Table C, the call for B
// makes it B to A, then this call makes C to B, which leaves C to B to A. Returns false if nothing
// led to Table.
bool TDataQuery::ReverseJoinChain(TJoinType Kind, TSourceTable *Table, TTableVisits &Visited) {
    MarkVisited(Visited, Table);
    TJoinType found = Kind;
    TSourceTable *source = FindJoinSource(Kind, Table);
    // A RIGHT OUTER join may hang below inner joins or cross links, which then have to be turned
    // too; they keep their own kind. With any other Kind the path ends at the first table not
    // reached by that kind.
    if (source == nullptr && Kind == jtRightOuter) {
        for (TJoinType fallback : {jtInner, jtNone}) {
            source = FindJoinSource(fallback, Table);
            found = fallback;
            if (source != nullptr)
                break;
        }
    }
    if (source == nullptr)
        return false;
    // Must run before this join is turned: afterwards Table would itself be a source of this
    // table, and the search upwards could follow the new join back down.
    ReverseJoinChain(Kind, source, Visited);
    TJoin *join = source->GetJoin(found, Table);
    if (join == nullptr)
        ExecuteError(sqltext::JoinOptimizationError);
    std::unique_ptr<TJoin> taken = source->TakeJoin(*join);
    // A RIGHT OUTER JOIN B keeps all rows of B, just as B LEFT OUTER JOIN A does, so swapping the
    // ends changes the kind. The condition moves over from the old join, which dies at the end of
    // this call.
    auto reversed = std::make_unique<TJoin>(*Table, found == jtRightOuter ? jtLeftOuter : found,
                                            taken->FJoinTokens.release(), source);
    // Source and target have changed places, so each comparison is turned to keep the source's
    // side on the left, as FindJoinSourceTable arranged it.
    reversed->FlipJoinTokens();
    // Behind the siblings whose tables it reads. Worked out in a statement of its own because the
    // next one moves the join away.
    const std::size_t position = Table->GetJoinPosition(*reversed);
    Table->InsertJoin(position, std::move(reversed));
    return true;
}

void TDataQuery::RemoveRedundantJoins() {
    // Whether another real join, from whatever table, leads to the same target. Cross links do not
    // count.
    auto alsoTarget = [&](const TJoin &Join) {
        for (const auto &table : FSourceTables)
            for (const auto &other : table->Joins())
                if (other.get() != &Join && other->FTargetTable == Join.FTargetTable && other->FJoinType != jtNone)
                    return true;
        return false;
    };
    for (const auto &table : FSourceTables) {
        // Backwards, because taking a join out shifts the ones behind it.
        for (std::size_t i = table->Joins().size(); i-- > 0;) {
            TJoin &join = *table->Joins()[i];
            const bool redundant = alsoTarget(join);
            // Two real joins to one table is an error of the statement, not of planning, so it is
            // reported at the table's place in the text.
            if (redundant && join.FJoinType != jtNone)
                Verifier().GeneralError(join.FTargetTable->FLine, join.FTargetTable->FColumn,
                                        std::string(sqltext::TableCorrelationName) + join.FTargetTable->AliasName() +
                                            std::string(sqltext::MultipleJoinTargets));
            // A cross link is needed only to reach a table nothing else leads to. It goes if a
            // real join has the same target, or if the target is numbered 1 and so starts the
            // walk.
            if (join.FJoinType == jtNone && (redundant || join.FTargetTable->FJoinOrder == 1))
                table->TakeJoin(join);
        }
    }
}

void TDataQuery::LinkJoinTrees() {
    // The WHERE split may move a table after the one its FROM successor
    // follows, so a cross link of FROM order can point back or close a
    // cycle: none is kept.
    for (const auto &table : FSourceTables)
        for (std::size_t i = table->Joins().size(); i-- > 0;)
            if (table->Joins()[i]->FJoinType == jtNone)
                table->TakeJoin(*table->Joins()[i]);
    const std::size_t count = FSourceTables.size();
    if (count == 0)
        return;
    // All the vectors below use these places, so FSourceTables must keep its order until the final
    // move.
    std::map<const TSourceTable *, std::size_t> index;
    for (std::size_t i = 0; i < count; ++i)
        index[FSourceTables[i].get()] = i;
    // Per table (by its place in join order): the table its join comes
    // from, the tables its joins lead to, and the other tables its join
    // condition and join scan condition read.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> parent(count, none);
    std::vector<std::vector<std::size_t>> children(count), reads(count);
    for (std::size_t i = 0; i < count; ++i) {
        TSourceTable &table = *FSourceTables[i];
        auto read = [&](std::size_t Into, const TExpToken *Tree) {
            FindColumn(const_cast<TExpToken *>(Tree), [&](TExpToken *Column) {
                const TSourceTable *source = ColumnTable(Column);
                // A table's reads of itself impose no order and are left out.
                if (source != nullptr && index.at(source) != Into)
                    reads[Into].push_back(index.at(source));
                return false;
            });
        };
        for (const auto &join : table.Joins()) {
            const std::size_t target = index.at(join->FTargetTable);
            // A second join to the same table would make the graph no tree.
            if (parent[target] != none)
                ExecuteError(sqltext::JoinOptimizationError);
            parent[target] = i;
            children[i].push_back(target);
            read(target, join->FJoinTokens.get());
        }
        read(i, table.FJoinScanTokens.get());
    }
    // A data change's target drives; a SELECT's first table in join order.
    std::size_t driver = 0;
    // The lowest FOutputOrder marks the target, which need not be first in the list; on a tie the
    // earlier table stays.
    if (FQueryType == qkUpdate || FQueryType == qkDelete)
        for (std::size_t i = 1; i < count; ++i)
            if (FSourceTables[i]->FOutputOrder < FSourceTables[driver]->FOutputOrder)
                driver = i;
    // The walk starts at the driver, so no join may lead to it.
    if (parent[driver] != none)
        ExecuteError(sqltext::JoinOptimizationError);
    std::vector<std::size_t> root(count);
    for (std::size_t i = 0; i < count; ++i) {
        root[i] = i;
        // Climbs from table to table until none leads further up: for A to B to C the root of C is
        // A. A path longer than the number of tables can only be a cycle.
        for (std::size_t steps = 0; parent[root[i]] != none; ++steps) {
            if (steps > count)
                ExecuteError(sqltext::JoinOptimizationError);
            root[i] = parent[root[i]];
        }
    }
    // The nested loops meet the tables in a walk of the join tree, each
    // table's joins in turn, so a table may follow only a table on the
    // walk's current path, once all that the joins of the tables it leaves
    // lead to was met; and it must follow every table its conditions read.
    // A table no join leads to is linked by a cross link from the deepest
    // table of the path that no outer join may miss, so that a missing row
    // takes only the tables joined through it along (Strict; the other walk,
    // for conditions that read tables of two outer joins, takes the last
    // table of the path). Each step takes the first table in join order
    // that fits there and whose tables, with the unlinked trees they read,
    // can all be met before the walk leaves it.
    std::vector<bool> outer(count);
    // True for a LEFT OUTER target and also for tables joined to it by inner joins, since their
    // rows are missing along with its own.
    for (std::size_t i = 0; i < count; ++i)
        outer[i] = JoinKindInChain(jtLeftOuter, FSourceTables[i].get());
    std::vector<std::size_t> met, anchor(count, none);
    auto walk = [&](bool Strict) {
        // open counts the joins of a table whose targets are not met yet. While it is above 0 the
        // walk may not leave that table.
        std::vector<std::size_t> path{driver}, open(count);
        std::vector<bool> done(count, false);
        for (std::size_t i = 0; i < count; ++i)
            open[i] = children[i].size();
        met = {driver};
        done[driver] = true;
        // A joined table hangs only from the table its join comes from. An unlinked one may hang
        // from any table on the path, but under Strict not from one an outer join may miss.
        auto hangs = [&](std::size_t Table, std::size_t From) {
            return parent[Table] != none ? From == parent[Table] : !Strict || !outer[From];
        };
        // Looks ahead before a table is chosen: its whole tree is gathered, along with each
        // unlinked tree that one reads, and so on. It fails if a needed table lies in a tree
        // already begun, because that tree cannot be completed from inside this one.
        auto enclosable = [&](std::size_t Table) {
            std::vector<bool> inside(count, false);
            std::vector<std::size_t> pending{Table}, tables;
            auto take = [&] {
                while (!pending.empty()) {
                    const std::size_t table = pending.back();
                    pending.pop_back();
                    inside[table] = true;
                    tables.push_back(table);
                    pending.insert(pending.end(), children[table].begin(), children[table].end());
                }
            };
            take();
            // An index loop because take appends to tables while it runs.
            for (std::size_t at = 0; at < tables.size(); ++at) {
                for (std::size_t read : reads[tables[at]]) {
                    if (done[read] || inside[read])
                        continue;
                    // A tree no join leads to can be linked in below Table
                    // only from a table there that it may hang from.
                    if (done[root[read]] || (Strict && outer[Table]))
                        return false;
                    pending.push_back(root[read]);
                    take();
                }
            }
            return true;
        };
        while (met.size() < count) {
            std::size_t chosen = none, depth = 0;
            // A candidate must have all its own reads met first; the scan goes in join order, so
            // the earliest fitting table wins.
            for (std::size_t i = 0; i < count && chosen == none; ++i) {
                if (done[i] ||
                    std::any_of(reads[i].begin(), reads[i].end(), [&](std::size_t Read) { return !done[Read]; }))
                    continue;
                // Goes up the path past finished tables only. With path A, B, where C is joined to
                // A and B has no joins left, B is passed and C hangs from A at depth 1; if B still
                // had a join open, the climb would stop there.
                std::size_t at = path.size();
                while (at > 0 && !hangs(i, path[at - 1]) && open[path[at - 1]] == 0)
                    --at;
                // The climb also stops at an unfinished table, so whether the table can hang there
                // is asked again.
                if (at == 0 || !hangs(i, path[at - 1]) || !enclosable(i))
                    continue;
                chosen = i;
                depth = at;
            }
            if (chosen == none)
                return false;
            path.resize(depth);
            anchor[chosen] = path.back();
            done[chosen] = true;
            met.push_back(chosen);
            // Only a real join was counted in open; a table hung by a cross link takes nothing
            // off.
            if (parent[chosen] != none)
                --open[parent[chosen]];
            path.push_back(chosen);
        }
        return true;
    };
    // The second walk starts from scratch: it resets met and writes the anchor of every table it
    // places.
    if (!walk(true) && !walk(false))
        ExecuteError(sqltext::JoinOptimizationError);
    for (std::size_t i = 0; i < count; ++i)
        if (i != driver && parent[i] == none)
            FSourceTables[anchor[i]]->AddJoin(jtNone, nullptr, FSourceTables[i].get());
    // The inverse of met: from a table's old place to its position in the walk.
    std::vector<std::size_t> place(count);
    for (std::size_t i = 0; i < count; ++i)
        place[met[i]] = i;
    // Done after the cross links were added, so that they too are sorted into the order in which
    // the walk met their targets.
    for (const auto &table : FSourceTables)
        table->SortJoins([&](const TJoin &A, const TJoin &B) {
            return place[index.at(A.FTargetTable)] < place[index.at(B.FTargetTable)];
        });
    std::vector<std::unique_ptr<TSourceTable>> ordered;
    for (std::size_t table : met)
        ordered.push_back(std::move(FSourceTables[table]));
    FSourceTables = std::move(ordered);
    RenumberJoinOrders();
}

void TDataQuery::SortSourceTables() {
    // Stable, because numbers can be equal, as among siblings after BumpJoinOrders; such tables
    // keep their present order.
    std::stable_sort(FSourceTables.begin(), FSourceTables.end(),
                     [](const auto &A, const auto &B) { return A->FJoinOrder < B->FJoinOrder; });
}

void TDataQuery::RenumberJoinOrders() {
    // Numbers start at 1, so the first table of the list is the one numbered 1.
    for (std::size_t i = 0; i < FSourceTables.size(); ++i)
        FSourceTables[i]->FJoinOrder = static_cast<std::uint16_t>(i + 1);
}

void TDataQuery::ReduceJoins() {
    for (const auto &table : FSourceTables)
        table->ReduceJoins();
}

void TDataQuery::VerifyJoins(bool AllowUntyped) {
    for (const auto &table : FSourceTables)
        table->VerifyJoins(AllowUntyped);
}

// Questions -----------------------------------------------------------------------------------

TSourceTable *TDataQuery::FindJoinSource(TJoinType Kind, const TSourceTable *Table) const {
    for (const auto &table : FSourceTables)
        if (table->IsJoinedTo(Kind, Table))
            return table.get();
    return nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable *Table) const {
    return FindJoinSource(jtInner, Table) != nullptr;
}

// A cross link does not make a table a target here; ReverseJoin asks about those separately.
bool TDataQuery::IsTargetOfJoin(const TSourceTable *Table) const {
    for (const auto &table : FSourceTables)
        for (const auto &join : table->Joins())
            if (join->FTargetTable == Table && join->FJoinType != jtNone)
                return true;
    return false;
}

// Climbs by inner joins only and asks about Kind at every step. With A LEFT OUTER to B and B INNER
// to C, the answer for C and jtLeftOuter is true by way of B. Any other kind of join ends the
// climb.
bool TDataQuery::JoinKindInChain(TJoinType Kind, const TSourceTable *Table) const {
    TTableVisits visited;
    for (const TSourceTable *current = Table; current != nullptr; current = FindJoinSource(jtInner, current)) {
        MarkVisited(visited, current);
        if (FindJoinSource(Kind, current) != nullptr)
            return true;
    }
    return false;
}

// Cross links are not followed, so this is the top of the tree formed by real joins; a table that
// no such join leads to is its own root.
TSourceTable *TDataQuery::FindJoinRoot(TSourceTable *Table) const {
    TTableVisits visited;
    TSourceTable *current = Table;
    for (;;) {
        MarkVisited(visited, current);
        TSourceTable *source = nullptr;
        for (TJoinType kind : {jtInner, jtLeftOuter, jtRightOuter})
            if (source == nullptr)
                source = FindJoinSource(kind, current);
        if (source == nullptr)
            return current;
        current = source;
    }
}

// Whether Table cannot be read without Other: follows the source of its join and all columns read
// by its join and scan conditions, then the same for each table found. A table needs itself.
bool TDataQuery::JoinNeeds(const TSourceTable *Table, const TSourceTable *Other) const {
    TTableVisits visited;
    std::vector<const TSourceTable *> pending{Table};
    auto push = [&](const TSourceTable *Read) {
        if (Read != nullptr)
            pending.push_back(Read);
    };
    while (!pending.empty()) {
        const TSourceTable *table = pending.back();
        pending.pop_back();
        if (table == Other)
            return true;
        // Several conditions may read the same table, so meeting it again is normal here and only
        // skipped.
        if (!visited.insert(table).second)
            continue;
        for (const auto &source : FSourceTables) {
            for (const auto &join : source->Joins()) {
                if (join->FTargetTable != table || join->FJoinType == jtNone)
                    continue;
                push(source.get());
                FindColumn(join->FJoinTokens.get(), [&](TExpToken *Column) {
                    push(ColumnTable(Column));
                    return false;
                });
            }
        }
        FindColumn(table->FJoinScanTokens.get(), [&](TExpToken *Column) {
            push(ColumnTable(Column));
            return false;
        });
    }
    return false;
}

// Follows real joins downwards from From. From itself is not compared with To, so a table has no
// path to itself unless its joins lead back to it.
bool TDataQuery::JoinPathExists(const TSourceTable *From, const TSourceTable *To) const {
    TTableVisits visited;
    std::vector<const TSourceTable *> pending{From};
    while (!pending.empty()) {
        const TSourceTable *table = pending.back();
        pending.pop_back();
        if (!visited.insert(table).second)
            continue;
        for (const auto &join : table->Joins()) {
            if (join->FJoinType == jtNone)
                continue;
            if (join->FTargetTable == To)
                return true;
            pending.push_back(join->FTargetTable);
        }
    }
    return false;
}

// Re-ordering ----------------------------------------------------------------------------------

void TDataQuery::MakeDriverTable(TSourceTable *Table) {
    // Also serves to undo a move: calling it with the former driver turns the same inner joins
    // back.
    ReverseJoin(jtInner, Table);
}

namespace {

// The tables a smaller driver may come from: reached from the driver along
// inner joins only, not below a LEFT OUTER join, not tried yet, and in an
// UPDATE or DELETE never the target's own chain (all of it).
TSourceTable *SmallestCandidate(TDataQuery &Query) {
    TSourceTable *driver = Query.MasterSourceTable();
    if (driver == nullptr || Query.FQueryType == qkUpdate || Query.FQueryType == qkDelete)
        return nullptr;
    TSourceTable *best = nullptr;
    std::int32_t bestCount = 0;
    for (const auto &table : Query.FSourceTables) {
        TSourceTable *source = Query.FindJoinSource(jtInner, table.get());
        if (source == nullptr || Query.JoinKindInChain(jtLeftOuter, source))
            continue;
        if (std::find(Query.FLastSmallestTable.begin(), Query.FLastSmallestTable.end(), table.get()) !=
            Query.FLastSmallestTable.end())
            continue;
        // Climbs to the top of the table's inner joins. If that is not the driver, the table
        // belongs to another tree, and turning its chain would not replace the driver.
        TSourceTable *root = table.get();
        TTableVisits visited;
        while (TSourceTable *up = Query.FindJoinSource(jtInner, root)) {
            Query.MarkVisited(visited, root);
            root = up;
        }
        if (root != driver)
            continue;
        const std::int32_t count = table->GetDataCursor()->GetRecordCount();
        if (best == nullptr || count < bestCount) {
            best = table.get();
            bestCount = count;
        }
    }
    // Only a strictly smaller table is worth the move: with a driver of 100 rows, a candidate of
    // 40 is returned and one of 100 is not.
    if (best == nullptr || bestCount >= driver->GetDataCursor()->GetRecordCount())
        return nullptr;
    return best;
}

} // namespace

bool TDataQuery::SmallerTableAvailable() {
    if (FNoJoinOptimizations)
        return false;
    // A single join scan condition rules out any re-ordering. Reversing a chain moves join
    // conditions only, and JoinOrderValid looks only at those, so a scan condition could end up
    // reading a table that comes later.
    for (const auto &table : FSourceTables)
        if (table->FJoinScanTokens != nullptr)
            return false;
    return SmallestCandidate(*this) != nullptr;
}

// Returns the driver as it was before the move, which the caller needs to undo it. The chosen
// table is noted first, so that it is not offered again after an undo.
TSourceTable *TDataQuery::MoveSmallestTableFirst() {
    TSourceTable *former = MasterSourceTable();
    TSourceTable *smallest = SmallestCandidate(*this);
    if (smallest != nullptr) {
        FLastSmallestTable.push_back(smallest);
        MakeDriverTable(smallest);
    }
    return former;
}

bool TDataQuery::JoinOrderValid() const {
    for (const auto &table : FSourceTables)
        for (const auto &join : table->Joins())
            if (join->FJoinTokens != nullptr &&
                !ReferencesResolvedBefore(join->FJoinTokens.get(), join->FTargetTable->FJoinOrder))
                return false;
    return true;
}

// Also stores the level in each join that has a condition, so a call matters even when its result
// is ignored. Without any conditions the result is olFull.
TOptimizeLevel TDataQuery::EvaluateJoinOptimizeLevel() {
    TOptimizeLevel level = olFull;
    for (const auto &table : FSourceTables) {
        for (const auto &join : table->Joins()) {
            if (join->FJoinTokens == nullptr)
                continue;
            std::vector<TLinkedConstant> linked;
            TExpTree prepared = join->BuildNextJoinFilter(linked);
            join->FJoinOptimizeLevel =
                join->FTargetTable->GetDataCursor()->GetExpressionOptimizeLevel(prepared.get(), FJoinOptimizeCosts);
            level = TDataCursor::EvaluateAndOptimizeLevels(level, join->FJoinOptimizeLevel);
        }
    }
    return level;
}

void TDataQuery::OptimizeJoinOrder() {
    const TPlanSink sink = [this](std::string_view Entry) { AddPlanLine(Entry); };
    TOptimizeLevel level = EvaluateJoinOptimizeLevel();
    if (FQueryStatement.GeneratePlan())
        WriteJoinOrdering(sink, DescribeJoins(), FNoJoinOptimizations);
    FLastSmallestTable.clear();
    bool changed = false;
    // Each attempt uses up one candidate, so there can be no more of them than tables. The first
    // acceptable order is kept; no search for the best one follows.
    for (std::size_t attempt = 0; attempt < FSourceTables.size() && SmallerTableAvailable(); ++attempt) {
        TSourceTable *former = MoveSmallestTableFirst();
        const TOptimizeLevel tried = EvaluateJoinOptimizeLevel();
        // Every attempt is measured against the level of the starting order, not against the one
        // tried before.
        if (JoinOrderValid() && AcceptJoinOrder(level, tried)) {
            changed = true;
            break;
        }
        MakeDriverTable(former);
        // Reversing builds new join objects, so after the undo their levels have to be worked out
        // again.
        EvaluateJoinOptimizeLevel();
    }
    if (FQueryStatement.GeneratePlan())
        WriteJoinOrderingOutcome(sink, changed, changed ? DescribeJoins() : std::string(), FNoJoinOptimizations);
}

std::string TDataQuery::DescribeJoins() const {
    const TSourceTable *driver = MasterSourceTable();
    if (driver == nullptr)
        return {};
    std::vector<TPlanJoin> joins;
    // Joins appear in the order of the table list; a query over one table yields the driver with
    // no joins.
    for (const auto &table : FSourceTables) {
        for (const auto &join : table->Joins()) {
            TPlanJoin entry;
            entry.SourceTable = table->TableName();
            entry.SourceAlias = table->AliasName();
            entry.TargetTable = join->FTargetTable->TableName();
            entry.TargetAlias = join->FTargetTable->AliasName();
            entry.JoinType = join->FJoinType;
            entry.ConditionText = ExpressionToText(join->FJoinTokens.get());
            entry.ScanText = ExpressionToText(join->FTargetTable->FJoinScanTokens.get());
            joins.push_back(std::move(entry));
        }
    }
    // Qualified because the member function of the same name hides the free one.
    return engine::DescribeJoins(driver->TableName(), driver->AliasName(), joins);
}

} // namespace engine
