// A filter's bitmap: the walk over its tree that answers indexed
// conditions with key ranges and evaluates the others record by record.
#include "engine/cursors/filter.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/cursors/filter_terms.h"
#include "engine/cursors/index_switch_scope.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"

namespace engine {

// Turns a condition tree or a callback into a bitmap with one bit per physical record. Update
// starts a recursive walk in BuildBitmap, where a node is answered by key ranges of an index or
// handed to ScanRecords, and AND, OR and NOT combine their children's work bitmaps. The caller
// must size the bitmap first, and its incoming bits count: under eoAND they are the records still
// in question. A BETWEEN or a pair of comparisons that forms the whole condition also leaves its
// key bounds, which the next Update or a change of constants drops.
TFilter::TFilter(TDataCursor &Owner, const char *Expression, TExpToken *NextToken, bool FreeTokens, bool UseExisting,
                 bool CalculateCosts, TCallbackClientData ClientFilterData, pFilterFunction CallbackFilterFunction)
    : FDataCursor(Owner) {
    // A callback takes precedence: the expression and tokens passed with it are not stored, so
    // FFreeFilterTokens stays false and the destructor leaves them alone.
    if (CallbackFilterFunction) {
        FIsCallbackFilter = true;
        FCallbackFunction = std::move(CallbackFilterFunction);
        FClientData = ClientFilterData;
    } else {
        FFreeFilterTokens = FreeTokens;
        FFilterExpr = Expression != nullptr ? Expression : "";
        FFilterTokens = NextToken;
        // Returning here skips the local rating and rewriting, so the level stays olNone until
        // SetRemote supplies one.
        if (Owner.Remote() != nullptr) {
            FUseExistingBitmaps = UseExisting;
            return;
        }
        // Owned from here on: a rating that fails frees it with the filter.
        FCalculateCosts = CalculateCosts;
        try {
            FOptimizeLevel = Owner.GetExpressionOptimizeLevel(FFilterTokens, CalculateCosts);
            FRewritten = Owner.RewriteExpression(FFilterTokens, CalculateCosts);
            // The first rating was made for the tree before it was rewritten, so a changed tree is
            // rated afresh.
            if (FRewritten)
                FOptimizeLevel = Owner.GetExpressionOptimizeLevel(FFilterTokens, CalculateCosts);
        } catch (...) {
            // A constructor that throws does not get its destructor run, so an owned tree has to
            // be freed here.
            if (FFreeFilterTokens)
                FreeExpression(FFilterTokens);
            throw;
        }
    }
    FUseExistingBitmaps = UseExisting;
}

void TFilter::RateAgain() {
    if (FIsCallbackFilter || FFilterTokens == nullptr || FDataCursor.Remote() != nullptr)
        return;
    FOptimizeLevel = FDataCursor.GetExpressionOptimizeLevel(FFilterTokens, FCalculateCosts);
}

TFilter::~TFilter() {
    if (FFreeFilterTokens)
        FreeExpression(FFilterTokens);
}

void TFilter::Update(TExpOperator UpperOperator) {
    if (FIsCallbackFilter) {
        FOptimizeLevel = olNone;
        // There is no tree to walk, so the scan gets a null node and ScanRecords supplies the
        // callback.
        ScanRecords(FFilterBitmap, nullptr, UpperOperator);
        return;
    }
    // Bounds of an earlier build would be wrong if this one does not end in a single range; only
    // NoteKeyBounds sets them again.
    FHasKeyBounds = false;
    BuildBitmap(FFilterBitmap, FFilterTokens, UpperOperator);
}

bool TFilter::UpdateWritesEveryBit() const {
    if (FIsCallbackFilter)
        return true;
    const TExpToken *root = FFilterTokens;
    // BuildBitmap returns at once without a tree, so the caller's preset bits are the result and
    // must be there.
    if (root == nullptr)
        return false;
    if (root->FOptimizeLevel == olNone)
        return true;
    // A comparison, IN or BETWEEN of one column: the records of its key
    // ranges, or a scan when no index answers it. AND, OR and NOT read the
    // bitmap they are given; a text search is left to the preset.
    if (root->FTokenType == etEXTBINARY)
        return true;
    const bool comparison =
        root->FTokenType == etCOMPARE || (root->FTokenType == etBINARY && IsComparisonOperator(root->FTokenOperator));
    return comparison && !IsTextSearchFunction(root->FLeftExpToken);
}

bool TFilter::KeyBounds(uint8_t &IndexPos, const uint8_t *&Low, const uint8_t *&High) const {
    if (!FHasKeyBounds)
        return false;
    // The pointers lead into the filter's own vectors and hold only until a later build stores new
    // bounds. When the answer is false the outputs are left as they were.
    IndexPos = FBoundsIndexPos;
    Low = FBoundsLow.data();
    High = FBoundsHigh.data();
    return true;
}

bool TFilter::VerifyRecord(int32_t RecordToVerify, const uint8_t *RecordBuffer) {
    const int32_t slots = FDataCursor.PhysicalRecordsUsed();
    // The table may have gained slots since the bitmap was built, so its size is brought into line
    // before a bit is touched.
    if (FFilterBitmap.NumOfBits() != slots)
        FFilterBitmap.SetNumOfBits(slots);
    // Record numbers run from 1 to slots: with 5 slots, 0 and 6 both return false and set no bit.
    if (RecordToVerify < 1 || RecordToVerify > slots)
        return false;
    FFilterBitmap.SetBit(RecordToVerify);
    return FDataCursor.EvaluateFilterRecord(RecordBuffer, RecordToVerify, FCallbackFunction, FClientData, FFilterTokens,
                                            FFilterBitmap);
}

void TFilter::DeleteRecord(int32_t RecordDeleted) {
    if (FFilterBitmap.IsBitSet(RecordDeleted))
        FFilterBitmap.ClearBit(RecordDeleted);
}

// Changes the constants in place and leaves the ratings alone; RateAgain renews those for the new
// values.
void TFilter::ResetFilterExpression(const uint8_t *RecordBuffer, TCallbackClientData ClientData,
                                    const pEvaluateFieldCallback &FieldCallback, int32_t LocaleID) {
    // New constants may move the range; the next build finds its bounds.
    FHasKeyBounds = false;
    if (FFilterTokens == nullptr)
        return;
    // The tree is walked with an explicit stack instead of recursion. Null children may be pushed,
    // as they are dropped when popped.
    std::vector<TExpToken *> pending{FFilterTokens};
    while (!pending.empty()) {
        TExpToken *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        // Only constants that stand for a parameter are evaluated again; literal constants keep
        // their value.
        if (node->FTokenType == etCONST && node->FParamExpToken != nullptr) {
            TExpTree value =
                EvaluateConstantToken(*node, *node->FParamExpToken, RecordBuffer, LocaleID, FieldCallback, ClientData);
            // The result goes into the existing node, so pointers to it held by the tree stay
            // valid. The null and invalid flags are set as well, so that none is left over from
            // the previous value.
            node->CopyValue(*value);
            node->FIsNull = value->FIsNull;
            node->FInvalidValue = value->FInvalidValue;
            continue;
        }
        pending.push_back(node->FLeftExpToken);
        pending.push_back(node->FRightExpToken);
        for (TExpToken *argument : node->Arguments())
            pending.push_back(argument);
    }
}

// The walk ---------------------------------------------------------------------------------------

namespace {

// A work bitmap sized as Source and holding its bits.
void CopyBits(TRecordsBitmap &Work, const TRecordsBitmap &Source) {
    Work.Assign(Source);
}

} // namespace

void TFilter::BuildBitmap(TRecordsBitmap &Bitmap, TExpToken *Node, TExpOperator UpperOperator) {
    if (Bitmap.NumOfBits() == 0 || Node == nullptr)
        return;
    // A comparison mostly has its column on the left: found there, the
    // tree need not be searched.
    const bool column =
        Node->FTokenType == etFIELD || (Node->FLeftExpToken != nullptr && Node->FLeftExpToken->FTokenType == etFIELD);
    // Without a field the condition has the same answer for each record, so one evaluation settles
    // the whole bitmap.
    if (!column && !ContainsField(Node)) {
        EvaluateExpression(Node, nullptr, 0, FDataCursor.LocaleID(), nullptr);
        // Starting from 0 makes a NULL result, or one without a value, count as false.
        uint16_t word = 0;
        if (!Node->FIsNull && Node->Value() != nullptr)
            std::memcpy(&word, Node->Value(), sizeof word);
        if (NormalizeBoolean(word) == 0) {
            // A false constant empties the bitmap under any operator. A true one under eoAND
            // changes nothing, because the incoming bits are already the answer; otherwise all
            // bits are set and deleted slots taken out again.
            Bitmap.ClearBits();
        } else if (UpperOperator != eoAND) {
            Bitmap.SetBits();
            ClearDeletedRecords(Bitmap);
        }
        return;
    }
    // An unrated subtree is scanned as one condition, not taken apart into a bitmap for each
    // child.
    if (Node->FOptimizeLevel == olNone) {
        ScanRecords(Bitmap, Node, UpperOperator);
        return;
    }
    switch (Node->FTokenType) {
    case etUNARY: {
        TRecordsBitmap work;
        CopyBits(work, Bitmap);
        if (Node->FTokenOperator == eoNOT) {
            BuildBitmap(work, Node->FLeftExpToken, eoNOT);
            Bitmap.Assign(work);
            // Inverting also turns on the bits of deleted slots. With four slots, slot 3 deleted
            // and only slot 1 passing the child, 1000 becomes 0111, and clearing slot 3 gives
            // 0101.
            Bitmap.NotBits();
            ClearDeletedRecords(Bitmap);
        } else if (Node->FTokenOperator == eoMINUS || Node->FTokenOperator == eoPLUS) {
            BuildBitmap(work, Node->FLeftExpToken, UpperOperator);
            Bitmap.Assign(work);
        }
        return;
    }
    case etBINARY:
        if (Node->FTokenOperator == eoAND) {
            // The single walk is tried first; when it declines, Bitmap is still unchanged and the
            // two sides are built separately.
            if (BuildRangeOfBoth(Bitmap, *Node))
                return;
            TRecordsBitmap left, right;
            CopyBits(left, Bitmap);
            BuildBitmap(left, Node->FLeftExpToken, eoAND);
            // A child may set bits outside the ones it was given, as a key range or a NOT can, so
            // each side is cut back to its input.
            left.AndBits(Bitmap);
            // The right side starts from the left's survivors. If 1111 comes in and the left
            // leaves 1100, a right range of 0110 ends as 0100.
            CopyBits(right, left);
            BuildBitmap(right, Node->FRightExpToken, eoAND);
            right.AndBits(left);
            Bitmap.Assign(right);
            return;
        }
        if (Node->FTokenOperator == eoOR) {
            TRecordsBitmap left, right;
            CopyBits(left, Bitmap);
            BuildBitmap(left, Node->FLeftExpToken, eoOR);
            CopyBits(right, left);
            // The copy is made for its size only. All bits are set again because the right side
            // must also consider records the left one turned down.
            right.SetBits();
            BuildBitmap(right, Node->FRightExpToken, eoOR);
            right.OrBits(left);
            Bitmap.Assign(right);
            return;
        }
        // This test must come before the plain comparison, which would look for a keyed column and
        // an ordinary index instead.
        if (IsComparisonOperator(Node->FTokenOperator) && IsTextSearchFunction(Node->FLeftExpToken)) {
            BuildTextSearchBitmap(Bitmap, *Node, UpperOperator);
            return;
        }
        if (IsComparisonOperator(Node->FTokenOperator)) {
            const TExpToken *column = KeyedColumn(*Node);
            if (column == nullptr) {
                ScanRecords(Bitmap, Node, UpperOperator);
                return;
            }
            // Must stand before the index switch, so that its scope spans the switch, the range
            // build and the early return.
            TIndexSwitchScope restore(FDataCursor);
            if (!FDataCursor.ChangeToIndexForFields(column->FFieldNumber, Node->FCaseInsensitive, false)) {
                ScanRecords(Bitmap, Node, UpperOperator);
                return;
            }
            // Works on the index made active just above. The partial length is 0 here; only an
            // etCOMPARE node passes its own.
            BuildCompareBitmap(Bitmap, Node->FTokenOperator, 0, Node->FRightExpToken, *column);
            return;
        }
        ScanRecords(Bitmap, Node, UpperOperator);
        return;
    case etCOMPARE: {
        if (IsTextSearchFunction(Node->FLeftExpToken)) {
            BuildTextSearchBitmap(Bitmap, *Node, UpperOperator);
            return;
        }
        const TExpToken *column = KeyedColumn(*Node);
        TIndexSwitchScope restore(FDataCursor);
        if (column == nullptr ||
            !FDataCursor.ChangeToIndexForFields(column->FFieldNumber, Node->FCaseInsensitive, false)) {
            ScanRecords(Bitmap, Node, UpperOperator);
            return;
        }
        BuildCompareBitmap(Bitmap, Node->FTokenOperator, Node->FPartialLength, Node->FRightExpToken, *column);
        return;
    }
    case etEXTBINARY: {
        const TExpOperator op = Node->FTokenOperator;
        const TExpToken *column = KeyedColumn(*Node);
        const bool in = op == eoIN || op == eoNOTIN;
        // Argument 0 is the tested expression, and 1 and 2 are the lower and upper limits.
        const bool between = (op == eoBETWEEN || op == eoNOTBETWEEN) && Node->ArgumentCount() == 3;
        TIndexSwitchScope restore(FDataCursor);
        if (column == nullptr || (!in && !between) ||
            !FDataCursor.ChangeToIndexForFields(column->FFieldNumber, Node->FCaseInsensitive, false)) {
            ScanRecords(Bitmap, Node, UpperOperator);
            return;
        }
        if (between) {
            BuildBetweenBitmap(Bitmap, *Node, Node->GetArgument(1), Node->GetArgument(2), *column);
            return;
        }
        TRecordsBitmap result, work;
        // Each listed value gets a fresh copy of the incoming bits, as BuildCompareBitmap
        // overwrites what it is given. IN (3, 5) joins the records equal to 3 with those equal to
        // 5; NOT IN keeps the records that differ from 3 and also from 5.
        for (int i = 1; i < Node->ArgumentCount(); ++i) {
            CopyBits(work, Bitmap);
            BuildCompareBitmap(work, op == eoIN ? eoEQ : eoNE, 0, Node->GetArgument(i), *column);
            // The result has no size yet, so the first value is assigned and only later ones are
            // combined with it.
            if (i == 1)
                result.Assign(work);
            else if (op == eoIN)
                result.OrBits(work);
            else
                result.AndBits(work);
        }
        Bitmap.Assign(result);
        return;
    }
    default:
        return;
    }
}

void TFilter::BuildTextSearchBitmap(TRecordsBitmap &Bitmap, const TExpToken &Node, TExpOperator UpperOperator) {
    std::string_view words;
    const TExpToken *column = TextSearchColumn(Node, words);
    if (column == nullptr) {
        // The cast is needed because ScanRecords takes a node that is not const.
        ScanRecords(Bitmap, const_cast<TExpToken *>(&Node), UpperOperator);
        return;
    }
    FDataCursor.BuildTextSearchBitmap(Bitmap, column->FFieldNumber, column->FFieldName, words);
}

namespace {

// A comparison that one range of keys answers exactly.
bool IsSingleRange(const TExpToken *Node) {
    // The operator test relies on the order of TExpOperator's values, so reordering them changes
    // what passes. Not-equal is excluded since it needs two ranges, and a partial length because
    // BuildRangeOfBoth builds its keys with length 0.
    return Node != nullptr && Node->FOptimizeLevel == olFull &&
           (Node->FTokenType == etBINARY || Node->FTokenType == etCOMPARE) && Node->FPartialLength == 0 &&
           Node->FTokenOperator >= eoEQ && Node->FTokenOperator <= eoLE && Node->FTokenOperator != eoNE;
}

} // namespace

// Two comparisons of one column joined by AND (Code >= 10 AND Code < 20)
// are the keys both ranges hold: one walk of the index instead of two.
bool TFilter::BuildRangeOfBoth(TRecordsBitmap &Bitmap, const TExpToken &Node) {
    const TExpToken *left = Node.FLeftExpToken, *right = Node.FRightExpToken;
    // Each refusal in this method comes before Bitmap is written, which lets the caller fall back
    // to the general AND.
    if (!IsSingleRange(left) || !IsSingleRange(right))
        return false;
    const TExpToken *column = KeyedColumn(*left);
    const TExpToken *other = KeyedColumn(*right);
    // One index has to serve both comparisons, so the column and the case sensitivity must agree.
    if (column == nullptr || other == nullptr || column->FFieldNumber != other->FFieldNumber ||
        left->FCaseInsensitive != right->FCaseInsensitive)
        return false;
    TIndexSwitchScope restore(FDataCursor);
    if (!FDataCursor.ChangeToIndexForFields(column->FFieldNumber, left->FCaseInsensitive, false))
        return false;
    const TFieldDefinition &field = *FDataCursor.GetPhysicalFieldDefinition(column->FFieldNumber);
    const int32_t size = GetFieldKeySize(field);
    std::vector<uint8_t> low(KeyBufferSize), high(KeyBufferSize), low2(KeyBufferSize), high2(KeyBufferSize);
    // Both constants are checked before a key is built: one NULL or unkeyable side is enough to
    // give up the single walk.
    for (const TExpToken *side : {left, right}) {
        const TExpToken *constant = side->FRightExpToken;
        const bool isNull = constant == nullptr || constant->FIsNull;
        if (isNull || !KeyableConstant(field, constant) ||
            FDataCursor.StrictTextComparison(side->FTokenOperator, field, false, 0))
            return false;
    }
    // The constant's key goes into low, and BuildKeyRange then works out both ends from it in low
    // and high.
    FDataCursor.ConstantToKey(field, left->FRightExpToken, low.data());
    FDataCursor.BuildKeyRange(left->FTokenOperator, field.DataType, false, false, high.data(), low.data(), 0, size);
    FDataCursor.ConstantToKey(field, right->FRightExpToken, low2.data());
    FDataCursor.BuildKeyRange(right->FTokenOperator, field.DataType, false, false, high2.data(), low2.data(), 0, size);
    const int32_t keySize = FDataCursor.KeySize();
    // The overlap runs from the larger low key to the smaller high key. For Code >= 10 AND Code <
    // 20, the first side supplies the lower end and the second the upper end.
    if (FDataCursor.CompareKeys(low2.data(), low.data(), keySize) > 0)
        low.swap(low2);
    if (FDataCursor.CompareKeys(high2.data(), high.data(), keySize) < 0)
        high.swap(high2);
    TRecordsBitmap both;
    both.SetNumOfBits(Bitmap.NumOfBits());
    FDataCursor.BuildKeyRangeBitmap(low.data(), high.data(), both);
    // The range is built apart and then intersected, so records already ruled out in Bitmap stay
    // out.
    Bitmap.AndBits(both);
    NoteKeyBounds(Node, low.data(), high.data());
    return true;
}

void TFilter::NoteKeyBounds(const TExpToken &Node, const uint8_t *Low, const uint8_t *High) {
    // Compared by address, so only the root counts. In "Code BETWEEN 1 AND 5 OR Name = 'x'", the
    // range of Code must not become a bound, as records outside it can pass.
    if (&Node != FFilterTokens)
        return;
    const int32_t keySize = FDataCursor.KeySize();
    FHasKeyBounds = true;
    // Reads the position and key size of the active index, so the call has to come while the
    // caller's index switch is still in force.
    FBoundsIndexPos = FDataCursor.IndexPos();
    // The keys are copied because the callers pass local buffers that end with the call.
    FBoundsLow.assign(Low, Low + keySize);
    FBoundsHigh.assign(High, High + keySize);
}

void TFilter::RangeBitmap(TRecordsBitmap &Bitmap, TExpOperator Operator, const TFieldDefinition &Field, uint8_t *Low,
                          bool IsNull, bool KeepNulls, int32_t PartialLength) {
    FDataCursor.ComparisonBitmap(Operator, Field, Low, IsNull, KeepNulls, PartialLength, Bitmap);
}

void TFilter::BuildCompareBitmap(TRecordsBitmap &Bitmap, TExpOperator Operator, int32_t PartialLength,
                                 const TExpToken *Constant, const TExpToken &Column) {
    const TFieldDefinition &field = *FDataCursor.GetPhysicalFieldDefinition(Column.FFieldNumber);
    const bool isNull = Constant == nullptr || Constant->FIsNull;
    // No record is less than NULL, and outside strings none is greater either. A string column
    // compared with > NULL goes on to the index.
    if (isNull && ((field.DataType != dtString && (Operator == eoGT || Operator == eoLT)) ||
                   (field.DataType == dtString && Operator == eoLT))) {
        Bitmap.ClearBits();
        return;
    }
    // On the stack, and cleared by ConstantToKey as far as a key reaches:
    // one comparison of a look-up allocates and clears no whole buffer.
    TKeyBuffer low;
    FDataCursor.ConstantToKey(field, Constant, low.data());
    // These cases need one range. Not-equal to NULL is among them, with isNull telling the cursor
    // so.
    if (Operator != eoNE || isNull) {
        RangeBitmap(Bitmap, Operator, field, low.data(), isNull, false, PartialLength);
        return;
    }
    if (PartialLength > 0) {
        RangeBitmap(Bitmap, Operator, field, low.data(), false, false, PartialLength);
        // The inversion also marks deleted slots, which are taken out straight after.
        Bitmap.NotBits();
        ClearDeletedRecords(Bitmap);
        return;
    }
    // RangeBitmap takes its key as writable memory, so the second range gets a key of its own
    // instead of reusing low.
    std::vector<uint8_t> low2(KeyBufferSize);
    FDataCursor.ConstantToKey(field, Constant, low2.data());
    TRecordsBitmap above;
    above.SetNumOfBits(Bitmap.NumOfBits());
    // Not-equal is answered as below or above: <> 5 becomes < 5 joined with > 5. Both calls pass
    // KeepNulls as true, unlike the single comparison.
    RangeBitmap(Bitmap, eoLT, field, low.data(), false, true, 0);
    RangeBitmap(above, eoGT, field, low2.data(), false, true, 0);
    Bitmap.OrBits(above);
}

void TFilter::BuildBetweenBitmap(TRecordsBitmap &Bitmap, const TExpToken &Node, const TExpToken *Lower,
                                 const TExpToken *Upper, const TExpToken &Column) {
    const TExpOperator Operator = Node.FTokenOperator;
    const TFieldDefinition &field = *FDataCursor.GetPhysicalFieldDefinition(Column.FFieldNumber);
    const bool lowerNull = Lower == nullptr || Lower->FIsNull;
    const bool upperNull = Upper == nullptr || Upper->FIsNull;
    std::vector<uint8_t> low(KeyBufferSize), high(KeyBufferSize);
    FDataCursor.ConstantToKey(field, Lower, low.data());
    FDataCursor.ConstantToKey(field, Upper, high.data());
    // One NULL limit outside strings leaves no records. The test stands before the branch on the
    // operator, so it holds for NOT BETWEEN too.
    if (field.DataType != dtString && lowerNull != upperNull) {
        Bitmap.ClearBits();
        return;
    }
    const int32_t size = GetFieldKeySize(field);
    // NOT BETWEEN 10 AND 20 is < 10 joined with > 20. Two separate ranges have no single pair of
    // ends, so no key bounds are noted.
    if (Operator == eoNOTBETWEEN) {
        TRecordsBitmap above;
        above.SetNumOfBits(Bitmap.NumOfBits());
        RangeBitmap(Bitmap, eoLT, field, low.data(), lowerNull, true, 0);
        RangeBitmap(above, eoGT, field, high.data(), upperNull, true, 0);
        Bitmap.OrBits(above);
        return;
    }
    std::vector<uint8_t> highOut(high);
    FDataCursor.BuildKeyRange(eoBETWEEN, field.DataType, false, lowerNull && upperNull, highOut.data(), low.data(), 0,
                              size);
    FDataCursor.BuildKeyRangeBitmap(low.data(), highOut.data(), Bitmap);
    // Noted after BuildKeyRange, so that the bounds are the very keys the bitmap was built from.
    NoteKeyBounds(Node, low.data(), highOut.data());
}

void TFilter::ScanRecords(TRecordsBitmap &Bitmap, TExpToken *Node, TExpOperator UpperOperator) {
    // A tree filter passes an empty function along with its node; a callback filter passes its
    // function and a null node.
    FDataCursor.EvaluateFilterRecords(Bitmap, Node, FIsCallbackFilter ? FCallbackFunction : pFilterFunction{},
                                      FClientData, UpperOperator);
}

void TFilter::ClearDeletedRecords(TRecordsBitmap &Bitmap) {
    // Needed wherever a result comes from setting or inverting a whole bitmap, since both mark
    // deleted slots as passing.
    FDataCursor.ClearDeletedBits(Bitmap);
}

} // namespace engine
