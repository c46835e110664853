// The filters of a cursor: adding them from a text, a tree or a callback,
// activating, deactivating, resetting and dropping them; the record-by-record
// evaluation of what indexes do not answer; the range bitmap, the combined
// bitmap and its count, the key list of a small view; and the upkeep of all
// of it when one record changes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/cursors/index_switch_scope.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

constexpr size_t MaxFilters = 64;

bool IsComparisonNode(const TExpToken *Node) {
    // Null counts as no comparison, so the walk in NormalizeFilterComparison may run off the end
    // of the tree.
    return Node != nullptr && Node->FTokenType == etBINARY && IsComparisonOperator(Node->FTokenOperator);
}

// 10 < Qty becomes Qty > 10: a column on the right of the top comparison
// (through NOT and the signs only) goes to the left.
void NormalizeFilterComparison(TExpToken *Node) {
    while (Node != nullptr && Node->FTokenType == etUNARY)
        Node = Node->FLeftExpToken;
    // With a field on both sides, as in A < B, the comparison is left as it stands.
    if (IsComparisonNode(Node) && ContainsField(Node->FRightExpToken) && !ContainsField(Node->FLeftExpToken))
        ReverseComparison(*Node);
}

} // namespace

// Adding -----------------------------------------------------------------------------------------

void TDataCursor::AddFilter(TCallbackClientData ClientData, const char *FilterExpr, TExpToken *NextToken,
                            bool FreeTokens, pFilterFunction FilterCallBack, bool UseExisting, bool CalculateCosts,
                            bool CaseInsensitive, bool NoPartialMatch, TFilter *&FilterHandle) {
    // Cleared first, so a call that raises leaves the caller with null and not with a stale
    // handle.
    FilterHandle = nullptr;
    if (FFilters.size() >= MaxFilters) {
        // A tree given to be owned goes even when no filter takes it.
        if (FreeTokens)
            FreeExpression(NextToken);
        Raise(DUVUZO_INTERNALLIMIT);
    }
    TExpToken *tree = NextToken;
    bool owns = FreeTokens;
    // A text takes precedence over a tree, and a tree over a callback. The tree made from a text
    // belongs to the filter whatever FreeTokens says.
    if (FilterExpr != nullptr) {
        tree = FilterTree(FilterExpr, CaseInsensitive, NoPartialMatch).release();
        owns = true;
    } else if (NextToken == nullptr && !FilterCallBack) {
        DataEngine().RaiseError(DUVUZO_INVALIDFILTER, {.DatabaseName = ProperDataDirectoryName(),
                                                       .TableName = ProperTableName(),
                                                       .Message = "invalid filter specified"});
    }
    auto filter = std::make_unique<TFilter>(*this, FilterExpr, tree, owns, UseExisting, CalculateCosts, ClientData,
                                            tree != nullptr ? pFilterFunction{} : std::move(FilterCallBack));
    // The server keeps a remote cursor's filters; the client keeps the handle.
    if (FRemote && tree != nullptr)
        FRemote->AddExpressionFilter(*filter, owns, UseExisting, CalculateCosts);
    else if (FRemote)
        FRemote->AddCallbackFilter(*filter, UseExisting, CalculateCosts);
    // Filters that narrow the bitmaps of those before them come after them.
    auto at = FFilters.end();
    // UpdateFilter narrows a filter only by those listed before it, so the list keeps plain
    // filters first. With A plain and B and C narrowing, a new plain D gives A, D, B, C, while a
    // new narrowing D goes to the end.
    if (!UseExisting)
        at = std::find_if(FFilters.begin(), FFilters.end(),
                          [](const std::unique_ptr<TFilter> &F) { return F->UseExistingBitmaps(); });
    // Taken before the move empties the local pointer. The list holds filters by pointer, so the
    // handle stays valid while the list grows, until DropFilter removes the filter.
    FilterHandle = filter.get();
    FFilters.insert(at, std::move(filter));
    FiltersListed();
}

void TDataCursor::FiltersListed() {
    // One counter serves all cursors, so no two list states share a stamp, not even those of
    // different cursors. It is atomic because cursors may be used on several threads. A stamp
    // noted earlier that differs from the present one shows that the list was touched since.
    static std::atomic<uint64_t> stamps{0};
    FFilterListStamp = ++stamps;
}

TExpTree TDataCursor::FilterTree(const char *FilterExpr, bool CaseInsensitive, bool NoPartialMatch) {
    // Parser and verifier are kept between calls, so their error details are set anew each time.
    // The path is text to tree, binding to the table's fields, a check for a boolean result, and
    // the optimized tree that the filter evaluates.
    TExpressionParser &parser = *FFilterExpressionParser;
    parser.FErrorCode = DUVUZO_INVALIDFILTER;
    parser.FErrorDBName = ProperDataDirectoryName();
    parser.FErrorTableName = ProperTableName();
    parser.FErrorContext = "filter expression";
    parser.SetExpression(FilterExpr, 1, 1);
    parser.NextToken();
    TExpTree parsed(parser.ParseExpression1(TParseOptions{pmAllowExtPredicates}));
    // Refuses text left over after a complete expression, which ParseExpression1 alone would leave
    // unread.
    parser.ErrorIfNotToken(tkEnd);

    TExpressionVerifier &verifier = *FFilterExpressionVerifier;
    verifier.FErrorCode = DUVUZO_INVALIDFILTER;
    verifier.FErrorDBName = ProperDataDirectoryName();
    verifier.FErrorTableName = ProperTableName();
    verifier.FErrorContext = "filter expression";
    verifier.SetFieldCallback(0, [this](std::uintptr_t, TExpToken *Node) {
        const int32_t number = GetPhysicalFieldNumber(Node->FFieldName);
        // Returning false tells the verifier that the table has no such column. Names are looked
        // up among the table's fields, not the cursor's, because GetFilterFieldValue later reads
        // the value by this physical number.
        if (number <= 0)
            return false;
        const TFieldDefinition &field = *GetPhysicalFieldDefinition(uint16_t(number));
        Node->FFieldNumber = uint16_t(number);
        Node->FDataType = field.DataType;
        Node->FSubType = field.SubType;
        Node->SetDataSize(field.DataSize);
        Node->FDataDecimals = field.Decimals;
        Node->FSourceAlias.clear();
        Node->FDataSource = this;
        return true;
    });
    // NULL stands untyped wherever a value may.
    verifier.VerifyExpression(parsed.get(), true, true);
    // Can be tested only now, since verification settles the types: an expression such as Qty + 1
    // parses and verifies, and fails here.
    if (parsed->FDataType != dtBoolean)
        DataEngine().RaiseError(DUVUZO_INVALIDFILTER, {.DatabaseName = ProperDataDirectoryName(),
                                                       .TableName = ProperTableName(),
                                                       .Message = "filter expression must be a boolean expression"});
    // Has to come before the optimized tree is built, so that the builder already finds the column
    // on the left.
    NormalizeFilterComparison(parsed.get());
    return BuildOptimizedExpression(parsed.get(), reinterpret_cast<std::uintptr_t>(this), FilterFieldCallback(),
                                    NoPartialMatch, CaseInsensitive, FLocaleID);
}

pEvaluateFieldCallback TDataCursor::FilterFieldCallback() {
    return [this](std::uintptr_t, const uint8_t *RecordBuffer, TExpToken *FieldToken) {
        GetFilterFieldValue(RecordBuffer, FieldToken);
    };
}

// Activating, deactivating, dropping, resetting -----------------------------------------------------

int32_t TDataCursor::FilterIndex(const TFilter *FilterHandle) const {
    for (size_t i = 0; i < FFilters.size(); ++i)
        if (FFilters[i].get() == FilterHandle)
            return int32_t(i);
    // Null and an unknown handle both give -1. Callers for which null means all filters therefore
    // test the handle as well before they raise.
    return -1;
}

void TDataCursor::UpdateFiltersInEffect() {
    // Physical navigation counts even without an active filter, so that CombineFilterBitmaps still
    // prepares the bitmap and the count for it. A range alone does not set this flag. Being a kept
    // value, it must be brought up to date after each activation, deactivation or drop.
    FFiltersInEffect =
        IsPhysicalNavigation() ||
        std::any_of(FFilters.begin(), FFilters.end(), [](const std::unique_ptr<TFilter> &F) { return F->IsActive(); });
}

bool TDataCursor::HasActiveFilter() const {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [](const std::unique_ptr<TFilter> &F) { return F->IsActive(); });
}

bool TDataCursor::HasActiveCallbackFilter() const {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [](const std::unique_ptr<TFilter> &F) { return F->IsActive() && F->IsCallbackFilter(); });
}

TOptimizeLevel TDataCursor::GetFilterOptimizeLevel() const {
    if (FFilters.empty())
        return olNone;
    TOptimizeLevel level = FFilters.front()->OptimizeLevel();
    // Inactive filters count too: the level describes the whole list, not just what currently
    // narrows the view.
    for (size_t i = 1; i < FFilters.size(); ++i)
        level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
    return level;
}

int32_t TDataCursor::SetFiltersActive(TFilter *FilterHandle, bool Active) {
    const int32_t index = FilterIndex(FilterHandle);
    // A null handle addresses the whole list. An unknown one has index -1, which matches no entry,
    // so no filter changes state before the error below.
    for (size_t i = 0; i < FFilters.size(); ++i)
        if (FilterHandle == nullptr || int32_t(i) == index)
            Active ? FFilters[i]->Activate() : FFilters[i]->Deactivate();
    UpdateFiltersInEffect();
    if (FilterHandle != nullptr && index < 0)
        Raise(DUVUZO_NOSUCHFILTER);
    return index;
}

void TDataCursor::ActivateFilter(TFilter *FilterHandle) {
    const int32_t index = SetFiltersActive(FilterHandle, true);
    if (FRemote)
        return FRemote->ActivateFilter(FilterHandle != nullptr ? FilterHandle->RemoteID() : 0);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // Set after CheckForChanges, so a refresh made there may still rebuild the filters. From here
    // on RefreshRangeAndFilters updates only the range bounds, and no second build starts inside
    // this one.
    rtl::TScopedValue building(FBuildingFilters, true);
    // The bitmaps' walks and the key list below share this hold of the
    // table: the key list may take the entries a walk met.
    FWalkedRange.Kept = false;
    FWalkedRange.FirstStands = false;
    rtl::TScopedValue keepWalked(FWalkedRange.Wanted, true);
    // The entries a walk met hold only under this hold of the table, so every way out, the early
    // return below included, forgets them.
    rtl::TAtExit forgetWalked([this] { FWalkedRange.Kept = false; });
    RefreshRangeBounds();
    // A single filter may be answered by a key look-up; true ends the activation before any bitmap
    // is built here. Activating all filters at once does not try this.
    if (FilterHandle != nullptr && ActivateKeyLookup(*FilterHandle))
        return;
    // Kept in milliseconds, as the kernel's last tick gives them.
    const auto start = OsCoarseSteadyNow();
    if (FilterHandle == nullptr) {
        BuildAllFilterBitmaps();
    } else {
        BuildFilterBitmap(*FilterHandle);
        // Later filters that narrow by existing bitmaps may have been built without this one, so
        // they follow after it.
        RebuildFollowingFilters(index);
    }
    NoteFilterBuilt(start);
    BuildFilterKeys();
    RepositionCurrentRecord();
}

// Expects the filter's own bitmap to be ready: only the narrowing filters after it are rebuilt
// before all are combined. A null handle gives index -1, and the rebuilding then starts at the
// head of the list.
void TDataCursor::ActivateBuiltFilter(TFilter *FilterHandle) {
    if (FRemote)
        return ActivateFilter(FilterHandle);
    const int32_t index = SetFiltersActive(FilterHandle, true);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    rtl::TScopedValue building(FBuildingFilters, true);
    RefreshRangeBounds();
    RebuildFollowingFilters(index);
    CombineFilterBitmaps();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::DeactivateFilter(TFilter *FilterHandle) {
    const int32_t index = SetFiltersActive(FilterHandle, false);
    if (FRemote)
        return FRemote->DeactivateFilter(FilterHandle != nullptr ? FilterHandle->RemoteID() : 0);
    // A deactivated filter keeps its place, so rebuilding starts one past its index. DropFilter
    // passes index - 1 instead, because the next filter moves into the freed place: dropping entry
    // 2 passes 1, and rebuilding starts at 2 again.
    AfterFilterRemoved(FilterHandle == nullptr ? -1 : index);
}

void TDataCursor::DropFilter(TFilter *FilterHandle, bool NoRemoteCall) {
    const int32_t index = FilterIndex(FilterHandle);
    // Read before the erase, which destroys the filter and its number with it. The server gets 0
    // when all filters are dropped.
    const int32_t remoteID = index >= 0 ? FFilters[size_t(index)]->RemoteID() : 0;
    if (FilterHandle == nullptr)
        FFilters.clear();
    else if (index >= 0)
        FFilters.erase(FFilters.begin() + index);
    FiltersListed();
    UpdateFiltersInEffect();
    // An unknown handle has removed nothing by now, so the error leaves the filters as they were.
    if (FilterHandle != nullptr && index < 0)
        Raise(DUVUZO_NOSUCHFILTER);
    // A closed cursor only changes its own list: neither the server is told nor a bitmap rebuilt.
    if (FRemote && !NoRemoteCall && IsOpen())
        FRemote->DropFilter(remoteID);
    if (FRemote || !IsOpen())
        return;
    // The filters after the dropped one now start from the one before it.
    AfterFilterRemoved(FilterHandle == nullptr ? -1 : index - 1);
}

void TDataCursor::AfterFilterRemoved(int32_t Index) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    rtl::TScopedValue building(FBuildingFilters, true);
    RefreshRangeBounds();
    if (Index >= -1 && FFiltersInEffect)
        RebuildFollowingFilters(Index);
    CombineFilterBitmaps();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::ResetFilter(TFilter *FilterHandle, const uint8_t *RecordBuffer, TCallbackClientData ClientData,
                              const pEvaluateFieldCallback &FieldCallback, int32_t LocaleID) {
    const int32_t index = FilterIndex(FilterHandle);
    if (index < 0)
        Raise(DUVUZO_NOSUCHFILTER);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    rtl::TScopedValue building(FBuildingFilters, true);
    FilterHandle->ResetFilterExpression(RecordBuffer, ClientData, FieldCallback, LocaleID);
    // Each step reads what the one before it made: the filter's own bitmap, then those narrowed by
    // it, then the combined bitmap and count, then the keys. For an inactive filter this first
    // step does nothing.
    BuildFilterBitmap(*FilterHandle);
    RebuildFollowingFilters(index);
    CombineFilterBitmaps();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

// A filter that narrows its bitmap by those before it goes stale when one
// of those changes: each active one after Index is built again.
void TDataCursor::RebuildFollowingFilters(int32_t Index) {
    // An Index of -1 starts at the first filter, and 2 starts at entry 3. Fully optimized filters
    // are passed over because UpdateFilter does not narrow them by earlier bitmaps, so they cannot
    // go stale this way.
    for (size_t i = size_t(std::max(Index + 1, 0)); i < FFilters.size(); ++i) {
        TFilter &filter = *FFilters[i];
        if (filter.IsActive() && filter.UseExistingBitmaps() && filter.OptimizeLevel() != olFull)
            BuildFilterBitmap(filter);
    }
}

// Bitmaps ------------------------------------------------------------------------------------------

void TDataCursor::BuildRangeBitmap() {
    if (!FRangeInEffect)
        return;
    // Takes its size from FFilterBitmap, which the caller must therefore have sized first, as
    // PrepareFilterBitmaps and CombineFilterBitmaps do.
    FRangeBitmap.SetNumOfBits(FFilterBitmap.NumOfBits());
    if (IsPhysicalNavigation()) {
        // No keys to bound: a range is kept but not applied.
        FRangeBitmap.SetBits();
        return;
    }
    BuildKeyRangeBitmap(RangeBegin(), RangeEnd(), FRangeBitmap);
}

bool TDataCursor::PrepareFilterBitmaps() {
    const int32_t slots = PhysicalRecordsUsed();
    // A table without records has nothing to build; false makes the callers leave the filters'
    // bitmaps alone.
    if (slots <= 0)
        return false;
    FFilterBitmap.SetNumOfBits(slots);
    BuildRangeBitmap();
    return true;
}

void TDataCursor::BuildFilterBitmap(TFilter &Filter) {
    if (Filter.IsActive() && PrepareFilterBitmaps())
        UpdateFilter(Filter);
}

void TDataCursor::UpdateFilter(TFilter &Filter) {
    const int32_t slots = FFilterBitmap.NumOfBits();
    TRecordsBitmap &bitmap = Filter.FilterBitmap();
    // Tells Update how to read the bitmap it is given. With eoAND the set bits are candidates and
    // only those can remain, as EvaluateFilterRecords shows; with eoNOTDEFINED the build starts
    // from nothing.
    TExpOperator op = eoNOTDEFINED;
    // True while the bitmap still stands for every record. The first earlier bitmap can then be
    // copied instead of ANDed.
    bool allSet = true;
    const bool narrowed = Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps();
    if (FRangeInEffect) {
        bitmap.Assign(FRangeBitmap);
        op = eoAND;
        allSet = false;
    } else {
        bitmap.SetNumOfBits(slots);
        // Setting every record of a large table for a build that overwrites
        // them (one key's record) would cost more than the build.
        if (narrowed || !Filter.UpdateWritesEveryBit())
            bitmap.SetBits();
    }
    // For example, with no range and earlier active filters holding records 1, 3, 5 and 3, 5, 9,
    // the first is copied and the second ANDed. That leaves 3 and 5 as the only candidates for
    // Update.
    if (narrowed) {
        for (const auto &earlier : FFilters) {
            // Filters from this one on are left out: in a pass over the whole list they have not
            // been built yet.
            if (earlier.get() == &Filter)
                break;
            if (!earlier->IsActive())
                continue;
            TRecordsBitmap &before = earlier->FilterBitmap();
            // An earlier bitmap may date from a time when the table had fewer slots; both must
            // span the same ones before they are joined.
            if (before.NumOfBits() != slots)
                before.SetNumOfBits(slots);
            if (allSet)
                bitmap.Assign(before);
            else
                bitmap.AndBits(before);
            allSet = false;
        }
        // Holds even when no earlier filter was active: for a narrowed filter all bits were set
        // above, so every slot is a candidate.
        op = eoAND;
    }
    Filter.Update(op);
}

void TDataCursor::BuildAllFilterBitmaps() {
    if (!FFiltersInEffect || !PrepareFilterBitmaps())
        return;
    // List order matters here, since a narrowing filter reads the bitmaps of those before it,
    // which must be finished by then.
    for (auto &filter : FFilters)
        if (filter->IsActive())
            UpdateFilter(*filter);
}

void TDataCursor::CombineFilterBitmaps() {
    if (!FFiltersInEffect)
        return;
    TDataTable &table = OpenTable();
    const int32_t slots = table.PhysicalRecordsUsed();
    if (slots <= 0) {
        FFilterBitmap.SetNumOfBits(0);
        FFilterRecordCount = 0;
        return;
    }
    // Sized before the range is looked at, because BuildRangeBitmap copies this size.
    FFilterBitmap.SetNumOfBits(slots);
    const bool ranged = FRangeInEffect && !IsPhysicalNavigation();
    if (ranged) {
        // A range bitmap of another size belongs to an earlier state of the table and is made
        // again, not stretched.
        if (FRangeBitmap.NumOfBits() != slots)
            BuildRangeBitmap();
        FFilterBitmap.Assign(FRangeBitmap);
    }
    bool filtered = false;
    for (auto &filter : FFilters) {
        if (!filter->IsActive())
            continue;
        TRecordsBitmap &bitmap = filter->FilterBitmap();
        if (bitmap.NumOfBits() != slots)
            bitmap.SetNumOfBits(slots);
        // Every record ANDed with the first bitmap is that bitmap: copying
        // it touches only the words it spans, not the whole table's.
        if (ranged || filtered)
            FFilterBitmap.AndBits(bitmap);
        else
            FFilterBitmap.Assign(bitmap);
        filtered = true;
    }
    // The count below is also held to the table's record count, as a bitmap may still carry bits
    // of deleted records: 12 bits set in a table of 10 records give 10.
    if (!ranged && !filtered)
        FFilterBitmap.SetBits();
    // Physical order alone shows every slot; deleted ones are passed over.
    FFilterRecordCount =
        ranged || filtered ? std::min(FFilterBitmap.GetTotalBitsSet(), table.RecordCount()) : table.RecordCount();
}

bool TDataCursor::WantsFilterKeys() const {
    const int32_t slots = OpenTable().PhysicalRecordsUsed();
    if (!FFiltersInEffect || slots <= 0 || IsPhysicalNavigation() || FRangeInEffect || FFilterRecordCount <= 0)
        return false;
    // The share is taken of all slots, deleted ones included, and compared in percent. With 20
    // records in view out of 1000 slots it is 2, so a threshold of 5 asks for the list.
    return double(FFilterRecordCount) / double(slots) * 100.0 <= double(DataEngine().FilterIndexThreshhold());
}

void TDataCursor::BuildFilterKeys() {
    if (!FFiltersInEffect)
        return;
    // Freed before the question whether a new list is wanted, so that keys of the former view do
    // not outlive it when the answer is no.
    FreeFilterKeys();
    if (!WantsFilterKeys())
        return;
    // A filter that is one key range of the active index holds every record
    // of the view between its bounds: the tree gives their keys in order
    // without a record read.
    const uint8_t *low = nullptr, *high = nullptr;
    if (FilterKeyBounds(low, high)) {
        // In the tree's order and of the key's size already: SetFilterKeys'
        // check of the order would compare every neighbouring pair again.
        ViewKeysInRange(low, high, FFilterKeys);
        // Ties the list to the index it was made for. UpdateFilterKey and RemoveFilterKey leave it
        // alone while another index is active.
        FFilterKeyIndexPos = FIndexPos;
        FFilterKeyPos = 0;
        return;
    }
    TReadUnlockScope unlock(*this);
    // Into the list's own storage in record order, sorted (as separate
    // keys) only when that is not the key order.
    const int32_t size = KeySize();
    TKeyBuffer key;
    FFilterKeys.Reset(size_t(size));
    int32_t number = 0;
    while (FFilterBitmap.GetNextBitsSet(number, 1)) {
        TRecord *record = FetchSlot(number);
        // The combined bitmap can still have bits for deleted records, so the status decides
        // whether a key goes in.
        if (record->Status() != rsDeleted) {
            GetKeyValues(record->Buffer(), key.data());
            FFilterKeys.Append(key.data());
        }
        PutRecord(record);
    }
    bool sorted = true;
    // Equal neighbours count as in order, and a list of one key or none is sorted. Keys read as B,
    // A, C stop the check at i = 1 and take the path through SetFilterKeys.
    for (size_t i = 1; sorted && i < FFilterKeys.size(); ++i)
        sorted = CompareKeys(FFilterKeys[i - 1].data(), FFilterKeys[i].data(), size) <= 0;
    if (sorted) {
        FFilterKeyIndexPos = FIndexPos;
        FFilterKeyPos = 0;
        return;
    }
    std::vector<std::vector<uint8_t>> keys;
    keys.reserve(FFilterKeys.size());
    for (size_t i = 0; i < FFilterKeys.size(); ++i)
        keys.emplace_back(FFilterKeys[i].begin(), FFilterKeys[i].end());
    SetFilterKeys(std::move(keys));
}

// Evaluation -------------------------------------------------------------------------------------

void TDataCursor::EvaluateFilterRecords(TRecordsBitmap &Bitmap, TExpToken *Tree, const pFilterFunction &Callback,
                                        TCallbackClientData ClientData, TExpOperator Operator) {
    // The scan goes by record number, without an index. This scope brings the caller's index back
    // on every way out, an error from a callback included.
    TIndexSwitchScope restore(*this);
    TReadUnlockScope unlock(*this);
    SelectIndex(NoIndexPos);
    // With eoAND only the set bits are visited: 30 candidates among 1000 slots cost 30 reads.
    // Otherwise all bits are set first and each slot is visited, because evaluation only clears
    // bits.
    const bool candidates = Operator == eoAND;
    if (!candidates)
        Bitmap.SetBits();
    const int32_t total = candidates ? Bitmap.GetTotalBitsSet() : Bitmap.NumOfBits();
    TScanPacing pacing = ScanPacing(total);
    std::vector<uint8_t> buffer(static_cast<size_t>(FRecordSize));
    int32_t number = 0;
    auto next = [&] {
        if (candidates)
            return Bitmap.GetNextBitsSet(number, 1);
        return ++number <= Bitmap.NumOfBits();
    };
    while (next()) {
        TRecord *record = FetchScannedRecord(number, pacing);
        if (record == nullptr) {
            Bitmap.ClearBit(number);
            continue;
        }
        const bool deleted = record->Status() == rsDeleted;
        // The evaluation runs on this copy, after the record has been put back, so no fetched
        // record is held while a callback runs.
        if (!deleted)
            record->CopyToBuffer(buffer.data());
        PutRecord(record);
        if (deleted) {
            if (Bitmap.IsBitSet(number))
                Bitmap.ClearBit(number);
            continue;
        }
        try {
            EvaluateFilterRecord(buffer.data(), number, Callback, ClientData, Tree, Bitmap);
        } catch (const EDUVUZOEngineError &e) {
            // A record that vanishes during its evaluation is treated like a deleted one. Any
            // other error ends the scan.
            if (e.ErrorCode() != DUVUZO_KEYORRECDELETED)
                throw;
            if (Bitmap.IsBitSet(number))
                Bitmap.ClearBit(number);
        }
    }
}

bool TDataCursor::EvaluateFilterRecord(const uint8_t *RecordBuffer, int32_t RecordNumber,
                                       const pFilterFunction &Callback, TCallbackClientData ClientData, TExpToken *Tree,
                                       TRecordsBitmap &Bitmap) {
    // A count and not a flag, so that after a nested evaluation it stays above zero until the
    // outermost one ends.
    rtl::TScopedValue evaluating(FOwnEvaluations, FOwnEvaluations + 1);
    bool passes = false;
    if (Callback) {
        passes = Callback(ClientData, FRecordSize, RecordBuffer, RecordNumber);
    } else if (Tree != nullptr) {
        if (!FFilterFieldCallback)
            FFilterFieldCallback = FilterFieldCallback();
        EvaluateExpression(Tree, RecordBuffer, reinterpret_cast<std::uintptr_t>(this), FLocaleID, FFilterFieldCallback);
        uint16_t word = 0;
        // A result without a value leaves word at 0, and the record does not pass.
        if (Tree->Value() != nullptr)
            std::memcpy(&word, Tree->Value(), sizeof word);
        passes = NormalizeBoolean(word) != 0;
    }
    // This clears bits but never sets one. A record that passes is in the bitmap only if its bit
    // was set beforehand, so callers must start from set bits.
    if (!passes && Bitmap.IsBitSet(RecordNumber))
        Bitmap.ClearBit(RecordNumber);
    return passes;
}

// Like the candidate scan in EvaluateFilterRecords, but only the record's status matters, so
// nothing is copied or evaluated.
void TDataCursor::ClearDeletedBits(TRecordsBitmap &Bitmap) {
    TIndexSwitchScope restore(*this);
    TReadUnlockScope unlock(*this);
    SelectIndex(NoIndexPos);
    TScanPacing pacing = ScanPacing(Bitmap.GetTotalBitsSet());
    int32_t number = 0;
    while (Bitmap.GetNextBitsSet(number, 1)) {
        TRecord *record = FetchScannedRecord(number, pacing);
        if (record == nullptr) {
            Bitmap.ClearBit(number);
            continue;
        }
        const bool deleted = record->Status() == rsDeleted;
        PutRecord(record);
        if (deleted)
            Bitmap.ClearBit(number);
    }
}

TDataCursor::TScanPacing TDataCursor::ScanPacing(int32_t Records) const {
    TScanPacing pacing;
    // With 10000 records and a MaxReadLockCount of 100, the pace is 100. The inner max prevents a
    // division by zero; the outer one keeps small scans from a pace of 0, which FetchScannedRecord
    // could not use as a divisor.
    pacing.Pace = std::max<int32_t>(1, Records / std::max<int32_t>(DataEngine().MaxReadLockCount(), 1));
    pacing.LastPause = std::chrono::steady_clock::now();
    return pacing;
}

TRecord *TDataCursor::FetchScannedRecord(int32_t Number, TScanPacing &Pacing) {
    // Writers get their turn every so often; the next read locks again.
    if (Pacing.Visited > 0 && Pacing.Visited % Pacing.Pace == 0) {
        // The clock is read only at every Pace-th record, and the lock is given up only if
        // FScanPauseGap has also passed since the last pause. With a pace of 100, a fast scan may
        // go by records 100 and 200 without pausing.
        const auto now = std::chrono::steady_clock::now();
        if (now - Pacing.LastPause >= FScanPauseGap) {
            Pacing.LastPause = now;
            PauseReadLock();
        }
    }
    ++Pacing.Visited;
    TRecord *record = nullptr;
    // A failed read is tried once more, and null is returned only when both fail; the scans then
    // clear the record's bit. A record that is returned must be handed back by the caller with
    // PutRecord.
    if (!GetRecord(Number, true, 1, false, record) && !GetRecord(Number, true, 1, false, record))
        return nullptr;
    return record;
}

void TDataCursor::GetFilterFieldValue(const uint8_t *RecordBuffer, TExpToken *FieldToken) {
    // Trees that did not come through FilterTree may have fields without a source; they are bound
    // to this cursor at their first evaluation.
    if (FieldToken->FDataSource == nullptr)
        FieldToken->FDataSource = this;
    ReadFieldIntoToken(*GetPhysicalFieldDefinition(FieldToken->FFieldNumber), RecordBuffer, *FieldToken);
}

// Refreshes --------------------------------------------------------------------------------------

void TDataCursor::RefreshRangeAndFilters() {
    RefreshRangeBounds();
    // The range bounds are renewed in any case. During a build the rest is skipped, as it would
    // replace the bitmaps being worked on.
    if (!FFiltersInEffect || FBuildingFilters)
        return;
    rtl::TScopedValue building(FBuildingFilters, true);
    BuildAllFilterBitmaps();
    CombineFilterBitmaps();
    BuildFilterKeys();
}

void TDataCursor::RefreshRangeAndFilterUpdate(bool RecordUpdated, const uint8_t *RecordBuffer,
                                              const uint8_t *OldRecordBuffer) {
    RefreshRangeBounds();
    if (!FFiltersInEffect)
        return;
    const int32_t slots = PhysicalRecordsUsed();
    // Without a single changed record to follow, or with neither filter nor range to test it
    // against, the view is put together from the bitmaps as they stand.
    if (!RecordUpdated || RecordBuffer == nullptr || slots <= 0 || (!HasActiveFilter() && !FRangeInEffect)) {
        CombineFilterBitmaps();
        return;
    }
    const int32_t number = GetRecordNo(RecordBuffer);
    // An insert may have added a slot: when the table goes from 100 to 101, the bitmaps must grow
    // before bit 101 is tested or set.
    FFilterBitmap.SetNumOfBits(slots);
    if (FRangeInEffect)
        FRangeBitmap.SetNumOfBits(slots);
    const bool wasVisible = FFilterBitmap.IsBitSet(number);
    // This brings the range bitmap and each active filter's bitmap in line with the record. The
    // combined bitmap is left to the lines below.
    const bool visible = CheckRecordInView(number, RecordBuffer);
    if (number >= 1 && number <= slots) {
        if (visible)
            FFilterBitmap.SetBit(number);
        else if (wasVisible)
            FFilterBitmap.ClearBit(number);
    }
    FFilterRecordCount = std::min(FFilterBitmap.GetTotalBitsSet(), OpenTable().RecordCount());
    // Comes after the bitmap and the count, since both decide whether the record's new key belongs
    // in the list.
    UpdateFilterKey(number, RecordBuffer, OldRecordBuffer);
    FollowFilterKeyRule();
}

void TDataCursor::RefreshRangeAndFilterDelete(bool RecordDeleted, const uint8_t *RecordBuffer) {
    RefreshRangeBounds();
    if (!FFiltersInEffect)
        return;
    if (!RecordDeleted || RecordBuffer == nullptr || (!HasActiveFilter() && !FRangeInEffect)) {
        CombineFilterBitmaps();
        return;
    }
    // Bits and count go first, then the key, and the rule for the list last, because it judges by
    // the lowered count.
    DeleteRecordFromFilters(GetRecordNo(RecordBuffer));
    RemoveFilterKey(RecordBuffer);
    FollowFilterKeyRule();
}

// The key list as a fresh activation would have it: made when the view
// shrank below the threshold, dropped when it grew past it.
void TDataCursor::FollowFilterKeyRule() {
    const bool wanted = WantsFilterKeys();
    // Nothing to do when a list is wanted and there, or unwanted and absent. Only a crossing of
    // the threshold, in either direction, goes on.
    if (wanted == !FFilterKeys.empty())
        return;
    if (wanted) {
        BuildFilterKeys();
    } else {
        FreeFilterKeys();
    }
}

// Upkeep of one record --------------------------------------------------------------------------

bool TDataCursor::RecordInRange(const uint8_t *RecordBuffer) const {
    // Without a range, or in physical order where a range is not applied, every record counts as
    // inside.
    if (!FRangeInEffect || IsPhysicalNavigation())
        return true;
    std::vector<uint8_t> key(KeyBufferSize);
    GetKeyValues(RecordBuffer, key.data());
    return !BelowRange(key.data()) && !AboveRange(key.data());
}

void TDataCursor::SetRangeBit(int32_t RecordNumber, bool InRange) {
    if (!FRangeInEffect || RecordNumber < 1)
        return;
    // A record just added can lie past the end of the range bitmap, which is then grown to reach
    // it.
    if (RecordNumber > FRangeBitmap.NumOfBits())
        FRangeBitmap.SetNumOfBits(RecordNumber);
    if (InRange)
        FRangeBitmap.SetBit(RecordNumber);
    else if (FRangeBitmap.IsBitSet(RecordNumber))
        FRangeBitmap.ClearBit(RecordNumber);
}

bool TDataCursor::CheckRecordInView(int32_t RecordNumber, const uint8_t *RecordBuffer) {
    if (PhysicalRecordsUsed() <= 0)
        return false;
    const bool filtered = FFiltersInEffect && (HasActiveFilter() || FRangeInEffect);
    if (GetRecordStatus(RecordBuffer) == rsDeleted) {
        // A deleted record is taken out of the range bitmap and of every active filter's, so that
        // no later combination brings it back.
        if (filtered) {
            SetRangeBit(RecordNumber, false);
            for (auto &filter : FFilters)
                if (filter->IsActive())
                    filter->DeleteRecord(RecordNumber);
        }
        return false;
    }
    if (!filtered)
        return true;
    const bool inRange = RecordInRange(RecordBuffer);
    SetRangeBit(RecordNumber, inRange);
    // VerifyRecord stands to the left of && below. The other way round, a record already out of
    // view would skip the remaining filters and leave stale bits in their bitmaps.
    bool visible = inRange;
    // Every filter is asked, so that each bitmap follows the record.
    for (auto &filter : FFilters)
        if (filter->IsActive())
            visible = filter->VerifyRecord(RecordNumber, RecordBuffer) && visible;
    return visible;
}

// Updates the range bitmap and the filters' own, but neither the combined bitmap nor the count;
// those change only when the bitmaps are combined.
void TDataCursor::UpdateRecordInFilters(int32_t RecordNumber, const uint8_t *RecordBuffer) {
    if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0)
        return;
    SetRangeBit(RecordNumber, RecordInRange(RecordBuffer));
    for (auto &filter : FFilters)
        if (filter->IsActive())
            filter->UpdateRecord(RecordNumber, RecordBuffer);
}

void TDataCursor::DeleteRecordFromFilters(int32_t RecordNumber) {
    if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0)
        return;
    SetRangeBit(RecordNumber, false);
    for (auto &filter : FFilters)
        if (filter->IsActive())
            filter->DeleteRecord(RecordNumber);
    // A record made current by number may lie outside the view: only a
    // visible one lowers the count.
    if (FFilterBitmap.IsBitSet(RecordNumber)) {
        FFilterBitmap.ClearBit(RecordNumber);
        FFilterRecordCount = std::max(FFilterRecordCount - 1, 0);
    }
}

void TDataCursor::UpdateFilterKey(int32_t RecordNumber, const uint8_t *NewRecordBuffer,
                                  const uint8_t *OldRecordBuffer) {
    // An empty list is not started here, even for a record in view: FollowFilterKeyRule builds it
    // whole when it is wanted.
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos)
        return;
    std::vector<uint8_t> key(KeyBufferSize);
    int32_t pos = 0;
    if (OldRecordBuffer != nullptr) {
        // The old key goes first, as the change may have moved the record in the order. With keys
        // 3, 5, 9 and a change from 5 to 10, the list becomes 3, 9 and then 3, 9, 10.
        GetKeyValues(OldRecordBuffer, key.data());
        if (FindFilterKey(key.data(), pos))
            FFilterKeys.Erase(size_t(pos));
    }
    if (PhysicalRecordsUsed() > 0 && FFilterRecordCount > 0 && FFilterBitmap.IsBitSet(RecordNumber)) {
        GetKeyValues(NewRecordBuffer, key.data());
        // When the key is missing, pos is the place where it belongs, which keeps the list sorted;
        // a key already present is not added twice.
        if (!FindFilterKey(key.data(), pos))
            FFilterKeys.Insert(size_t(pos), key.data());
    }
    // Keeps the position inside the list after an erase: at position 2 of three keys, losing one
    // moves it to 1. An empty list gives 0.
    FFilterKeyPos = std::clamp<int32_t>(FFilterKeyPos, 0, std::max<int32_t>(int32_t(FFilterKeys.size()) - 1, 0));
}

void TDataCursor::RemoveFilterKey(const uint8_t *RecordBuffer) {
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos)
        return;
    std::vector<uint8_t> key(KeyBufferSize);
    GetKeyValues(RecordBuffer, key.data());
    int32_t pos = 0;
    // A record outside the view has no key in the list, and then nothing is removed.
    if (FindFilterKey(key.data(), pos))
        FFilterKeys.Erase(size_t(pos));
    FFilterKeyPos = std::clamp<int32_t>(FFilterKeyPos, 0, std::max<int32_t>(int32_t(FFilterKeys.size()) - 1, 0));
}

} // namespace engine
