// The filter optimiser: how far the table's indexes answer a condition and
// at what cost, the order of AND chains (cheapest first), and one
// comparison turned into a range of keys of the active index, counted from
// the tree's lower-key counts and collected into a record bitmap.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter_terms.h"
#include "engine/cursors/index_switch_scope.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

// Terms ---------------------------------------------------------------------------------------

const TExpToken *KeyedColumn(const TExpToken &Node) {
    const TExpToken *operand = Node.FTokenType == etEXTBINARY ? Node.GetArgument(0) : Node.FLeftExpToken;
    if (operand == nullptr)
        return nullptr;
    if (operand->FTokenType == etFIELD && operand->FSourceObject == nullptr)
        return operand;
    if (Node.FCaseInsensitive && IsCaseFunctionOfField(operand))
        return operand->GetArgument(0);
    return nullptr;
}

bool KeyableConstant(const TFieldDefinition &Field, const TExpToken *Constant, int32_t Partial) {
    if (Constant == nullptr || Constant->FTokenType != etCONST || Constant->FInvalidValue)
        return false;
    if (Constant->FIsNull)
        return true;
    if (Constant->FDataType != Field.DataType || Field.DataType == dtBlob)
        return false;
    if (Field.DataType != dtString)
        return true;
    const auto *text = reinterpret_cast<const char *>(Constant->Value());
    const size_t length = text == nullptr ? 0 : strnlen(text, size_t(std::max(Constant->DataSize(), 0)));
    return int64_t(length) < Field.DataSize && Partial < Field.DataSize;
}

const TExpToken *TextSearchColumn(const TExpToken &Node, std::string_view &Words) {
    const TExpToken *search = Node.FLeftExpToken;
    const TExpToken *truth = Node.FRightExpToken;
    if ((Node.FTokenType != etBINARY && Node.FTokenType != etCOMPARE) || !IsTextSearchFunction(search) ||
        search->ArgumentCount() < 2 || truth == nullptr || truth->FTokenType != etCONST || truth->FIsNull ||
        truth->FDataType != dtBoolean || truth->Value() == nullptr)
        return nullptr;
    uint16_t word = 0;
    std::memcpy(&word, truth->Value(), sizeof word);
    const bool value = NormalizeBoolean(word) != 0;
    if (!((Node.FTokenOperator == eoEQ && value) || (Node.FTokenOperator == eoNE && !value)))
        return nullptr;
    const TExpToken *text = search->GetArgument(0);
    const TExpToken *column = search->GetArgument(1);
    if (text == nullptr || text->FTokenType != etCONST || column == nullptr || column->FTokenType != etFIELD ||
        column->FSourceObject != nullptr)
        return nullptr;
    // A NULL text searches for no words, as its evaluation does.
    const auto *bytes = reinterpret_cast<const char *>(text->Value());
    Words = bytes == nullptr || text->FIsNull
                ? std::string_view{}
                : std::string_view(bytes, ::strnlen(bytes, size_t(std::max(text->DataSize(), 0))));
    return column;
}

namespace {

bool IsAnd(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etBINARY && Node->FTokenOperator == eoAND;
}

// Rates the nodes of a tree for one cursor.
class TRater {
public:
    TRater(TDataCursor &Cursor, bool Costs)
        : FCursor(Cursor), FCosts(Costs), FSlots(std::max(Cursor.PhysicalRecordsUsed(), 0)),
          FRecordSize(Cursor.GetPhysicalRecordSize()) {}

    TOptimizeLevel Rate(TExpToken *Node) {
        if (Node == nullptr)
            return olNone;
        if (!ContainsField(Node)) {
            Set(*Node, olFull, FSlots, ScanCost(FSlots));
            return olFull;
        }
        Set(*Node, olNone, FSlots, ScanCost(FSlots));
        switch (Node->FTokenType) {
        case etUNARY:
            RateUnary(*Node);
            break;
        case etBINARY:
            if (Node->FTokenOperator == eoAND || Node->FTokenOperator == eoOR)
                RateLogical(*Node);
            else if (IsComparisonOperator(Node->FTokenOperator) && IsTextSearchFunction(Node->FLeftExpToken))
                RateTextSearch(*Node);
            else if (IsComparisonOperator(Node->FTokenOperator))
                RateComparison(*Node, 0);
            break;
        case etCOMPARE:
            if (IsTextSearchFunction(Node->FLeftExpToken))
                RateTextSearch(*Node);
            else
                RateComparison(*Node, Node->FPartialLength);
            break;
        case etEXTBINARY:
            RateList(*Node);
            break;
        default:
            break;
        }
        return Node->FOptimizeLevel;
    }

private:
    int64_t ScanCost(int64_t Count) const { return Count * FRecordSize; }
    int64_t IndexCost(int64_t Count) const {
        const int64_t bytes = Count * FCursor.KeySize();
        return bytes + static_cast<int64_t>(double(bytes) * (FCursor.CompressionType() == 0 ? 0.4 : 0.3));
    }
    void Set(TExpToken &Node, TOptimizeLevel Level, int64_t Count, int64_t Cost) const {
        Node.FOptimizeLevel = Level;
        Node.FOptimizeCount = static_cast<int32_t>(std::clamp<int64_t>(Count, 0, FSlots));
        Node.FOptimizeCost = FCosts ? Cost : 0;
    }

    void RateUnary(TExpToken &Node) {
        TExpToken *operand = Node.FLeftExpToken;
        if (Node.FTokenOperator == eoNOT) {
            if (Rate(operand) != olNone)
                Set(Node, olPartial, operand->FOptimizeCount,
                    operand->FOptimizeCost + ScanCost(operand->FOptimizeCount));
        } else if (Node.FTokenOperator == eoMINUS || Node.FTokenOperator == eoPLUS) {
            Rate(operand);
            Set(Node, operand->FOptimizeLevel, operand->FOptimizeCount, operand->FOptimizeCost);
        }
    }

    // The index on the column, made active; the field's definition.
    const TFieldDefinition *Index(const TExpToken &Node, const TExpToken *&Column) {
        Column = KeyedColumn(Node);
        if (Column == nullptr || Column->FFieldNumber == 0 || Column->FFieldNumber > FCursor.GetPhysicalFieldCount())
            return nullptr;
        if (!FCursor.ChangeToIndexForFields(Column->FFieldNumber, Node.FCaseInsensitive, false))
            return nullptr;
        return FCursor.GetPhysicalFieldDefinition(Column->FFieldNumber);
    }

    void RateComparison(TExpToken &Node, int32_t Partial) {
        const TExpToken *column = nullptr;
        const TFieldDefinition *field = Index(Node, column);
        if (field == nullptr || !KeyableConstant(*field, Node.FRightExpToken, Partial))
            return;
        // Under a locale the keys that sort between a prefix's lowest and
        // highest completions include other cases and accents of it, which
        // the comparison of the leading characters rejects.
        if (Partial > 0 && FCursor.LocaleID() != 0)
            return;
        const int64_t count = FCursor.GetOptimizationCount(Node.FTokenOperator, *column, Node.FRightExpToken, Partial);
        if (Node.FTokenOperator == eoNE && Partial > 0)
            Set(Node, olPartial, count, IndexCost(count) + ScanCost(count));
        else
            Set(Node, olFull, count, IndexCost(count));
    }

    // TEXTSEARCH over a field of the full-text index; its count is 0 (the
    // index keeps no key statistics), so it goes first in an AND chain.
    void RateTextSearch(TExpToken &Node) {
        std::string_view words;
        const TExpToken *column = TextSearchColumn(Node, words);
        if (column == nullptr || column->FFieldNumber == 0 || !FCursor.FieldInTextIndex(column->FFieldNumber))
            return;
        FCursor.SelectIndex(FullTextIndexPos);
        const int64_t count = FCursor.GetTextSearchOptimizationCount(column->FFieldNumber, column->FFieldName, words);
        Set(Node, olFull, count, IndexCost(count));
    }

    void RateList(TExpToken &Node) {
        const TExpOperator op = Node.FTokenOperator;
        const bool in = op == eoIN || op == eoNOTIN;
        const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
        if (!in && !between)
            return;
        if (between && Node.ArgumentCount() != 3)
            return;
        if (in && Node.ArgumentCount() < 2)
            return;
        const TExpToken *column = nullptr;
        const TFieldDefinition *field = Index(Node, column);
        if (field == nullptr)
            return;
        for (int i = 1; i < Node.ArgumentCount(); ++i) {
            const TExpToken *constant = Node.GetArgument(i);
            if (!KeyableConstant(*field, constant))
                return;
            // A NULL bound compares as two NULLs on one side and as one on
            // the other: no range of keys selects that.
            if (between && constant->FIsNull)
                return;
        }
        int64_t count = 0;
        if (in) {
            for (int i = 1; i < Node.ArgumentCount(); ++i)
                count += FCursor.GetOptimizationCount(op == eoIN ? eoEQ : eoNE, *column, Node.GetArgument(i), 0);
        } else {
            count = std::min(FCursor.GetOptimizationCount(eoGE, *column, Node.GetArgument(1), 0),
                             FCursor.GetOptimizationCount(eoLE, *column, Node.GetArgument(2), 0));
        }
        Set(Node, olFull, count, IndexCost(count));
    }

    void RateLogical(TExpToken &Node) {
        TExpToken *left = Node.FLeftExpToken;
        TExpToken *right = Node.FRightExpToken;
        Rate(left);
        Rate(right);
        if (left == nullptr || right == nullptr)
            return;
        const bool isAnd = Node.FTokenOperator == eoAND;
        if (!FCosts) {
            Node.FOptimizeLevel =
                isAnd ? TDataCursor::EvaluateAndOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel)
                      : TDataCursor::EvaluateOrOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel);
            return;
        }
        if (!isAnd) {
            const TOptimizeLevel level =
                TDataCursor::EvaluateOrOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel);
            if (level != olNone)
                Set(Node, level, int64_t(left->FOptimizeCount) + right->FOptimizeCount,
                    left->FOptimizeCost + right->FOptimizeCost);
            return;
        }
        const int64_t count = std::min(left->FOptimizeCount, right->FOptimizeCount);
        if (left->FOptimizeCost == right->FOptimizeCost) {
            Set(Node, TDataCursor::EvaluateAndOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel), count,
                left->FOptimizeCost);
            return;
        }
        // The dearer side is evaluated record by record over what the
        // cheaper one leaves when that reads less than its index would.
        TExpToken &cheap = left->FOptimizeCost < right->FOptimizeCost ? *left : *right;
        TExpToken &dear = &cheap == left ? *right : *left;
        if (ScanCost(cheap.FOptimizeCount) < dear.FOptimizeCost)
            Set(dear, olNone, cheap.FOptimizeCount, ScanCost(cheap.FOptimizeCount));
        Set(Node, TDataCursor::EvaluateAndOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel),
            std::min(left->FOptimizeCount, right->FOptimizeCount), left->FOptimizeCost + right->FOptimizeCost);
    }

    TDataCursor &FCursor;
    bool FCosts;
    int64_t FSlots;
    int64_t FRecordSize;
};

} // namespace

// Levels and costs ----------------------------------------------------------------------------

TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken *NextToken, bool CalculateCosts) {
    TIndexSwitchScope restore(*this);
    TRater rater(*this, CalculateCosts);
    return rater.Rate(NextToken);
}

TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel) {
    if (LeftLevel == olFull && RightLevel == olFull)
        return olFull;
    if (LeftLevel == olNone && RightLevel == olNone)
        return olNone;
    return olPartial;
}

TOptimizeLevel TDataCursor::EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel) {
    if (LeftLevel == olNone || RightLevel == olNone)
        return olNone;
    if (LeftLevel == olFull && RightLevel == olFull)
        return olFull;
    return olPartial;
}

bool TDataCursor::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
    const int32_t best = IndexForFields(FieldNum, IsCaseInsensitive, AnyIndex);
    if (best < 0)
        return false;
    SelectIndex(best);
    return true;
}

int32_t TDataCursor::IndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
    TDataTable &table = OpenTable();
    const TFieldDefinition *field = GetPhysicalFieldDefinition(FieldNum);
    const bool text = field != nullptr && field->DataType == dtString;
    int32_t best = -1;
    uint16_t bestSize = 0;
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
        const TIndexDefinition &index = table.GetIndexDefinition(pos);
        if (index.KeyFieldCount == 0 || index.KeyFields[0] != FieldNum)
            continue;
        if (!AnyIndex && text && index.KeyCaseInsensitive != IsCaseInsensitive)
            continue;
        if (best < 0 || index.KeySize < bestSize) {
            best = pos;
            bestSize = index.KeySize;
        }
    }
    return best;
}

// Order of AND chains ---------------------------------------------------------------------------

TExpToken *TDataCursor::CompareCosts(TExpToken *Left, TExpToken *Right, bool UseCosts) {
    if (UseCosts && Left->FOptimizeCost != Right->FOptimizeCost) {
        if (Left->FOptimizeCost > Right->FOptimizeCost &&
            (Right->FOptimizeLevel != olNone || Left->FOptimizeLevel == olNone))
            return Right;
        return Left;
    }
    if ((Left->FOptimizeLevel == olNone && Right->FOptimizeLevel != olNone) ||
        (Left->FOptimizeLevel == olPartial && Right->FOptimizeLevel == olFull))
        return Right;
    return Left;
}

TExpToken *TDataCursor::GetSmallestCost(TExpToken *UpperToken, TExpToken *NextToken, bool UseCosts) {
    NextToken->FUpperExpToken = UpperToken;
    NextToken->FLevel = UpperToken != nullptr ? UpperToken->FLevel + 1 : 1;
    if (!IsAnd(NextToken) || NextToken->FLeftExpToken == nullptr || NextToken->FRightExpToken == nullptr)
        return NextToken;
    TExpToken *left = GetSmallestCost(NextToken, NextToken->FLeftExpToken, UseCosts);
    TExpToken *right = GetSmallestCost(NextToken, NextToken->FRightExpToken, UseCosts);
    return CompareCosts(left, right, UseCosts);
}

bool TDataCursor::RewriteExpression(TExpToken *NextToken, bool UseCosts) {
    if (NextToken == nullptr)
        return false;
    NextToken->FLevel = 1;
    if (!IsAnd(NextToken) || NextToken->FLeftExpToken == nullptr || NextToken->FRightExpToken == nullptr)
        return false;
    TExpToken *left = GetSmallestCost(NextToken, NextToken->FLeftExpToken, UseCosts);
    TExpToken *right = GetSmallestCost(NextToken, NextToken->FRightExpToken, UseCosts);
    bool moved = false;
    if (CompareCosts(left, right, UseCosts) == left) {
        if (right->FLevel < left->FLevel) {
            SwapTokens(*left, *right);
            SwapOperands(*NextToken);
            moved = true;
        }
    } else {
        if (left->FLevel < right->FLevel)
            SwapTokens(*left, *right);
        else
            SwapOperands(*NextToken);
        moved = true;
    }
    const bool leftMoved = RewriteExpression(NextToken->FLeftExpToken, UseCosts);
    const bool rightMoved = RewriteExpression(NextToken->FRightExpToken, UseCosts);
    return moved || leftMoved || rightMoved;
}

// Counts ---------------------------------------------------------------------------------------

void TDataCursor::ConstantToKey(const TKeyLayout &Layout, const TFieldDefinition &Field, const TExpToken *Constant,
                                uint8_t *Key) const {
    // Zeros as far as the index's key or the field's own key reach: nothing
    // reads a key past those.
    const size_t reach = size_t(std::max<int32_t>(Layout.KeySize(), GetFieldKeySize(Field) + 1));
    std::memset(Key, 0, std::min(reach, KeyBufferSize));
    if (Constant == nullptr || Constant->FIsNull)
        return;
    FieldValueToKey(Field, Constant->Value(), Key, FLocaleID, Layout.KeyCaseInsensitive());
    Key[0] = 1;
}

int32_t TDataCursor::GetOptimizationCount(TExpOperator Operator, const TExpToken &Column, const TExpToken *Constant,
                                          int32_t PartialLength) {
    if (NoKeyStatistics())
        return 0;
    const TFieldDefinition &field = *GetPhysicalFieldDefinition(Column.FFieldNumber);
    const bool isNull = Constant == nullptr || Constant->FIsNull;
    const bool text = field.DataType == dtString;
    if (isNull && ((!text && (Operator == eoGT || Operator == eoLT)) || (text && Operator == eoLT)))
        return 0;
    std::vector<uint8_t> low(KeyBufferSize), high(KeyBufferSize);
    ConstantToKey(field, Constant, low.data());
    const int32_t size = GetFieldKeySize(field);
    if (Operator == eoNE && !isNull) {
        if (PartialLength > 0) {
            BuildKeyRange(eoNE, field.DataType, false, false, high.data(), low.data(), PartialLength, size);
            return std::max(PhysicalRecordsUsed() - CountKeyRange(low.data(), high.data()), 0);
        }
        std::vector<uint8_t> low2(low);
        const int64_t sum = int64_t(CountComparison(eoLT, field, low.data(), false, true, 0)) +
                            CountComparison(eoGT, field, low2.data(), false, true, 0);
        return static_cast<int32_t>(std::min<int64_t>(sum, PhysicalRecordsUsed()));
    }
    return CountComparison(Operator, field, low.data(), isNull, false, PartialLength);
}

bool TDataCursor::StrictTextComparison(TExpOperator Operator, const TFieldDefinition &Field, bool ValueIsNull,
                                       int32_t PartialLength) const {
    return Field.DataType == dtString && FLocaleID != 0 && !ValueIsNull && PartialLength == 0 &&
           (Operator == eoGT || Operator == eoLT);
}

int32_t TDataCursor::CountComparison(TExpOperator Operator, const TFieldDefinition &Field, uint8_t *ValueKey,
                                     bool ValueIsNull, bool KeepNulls, int32_t PartialLength) {
    const int32_t size = GetFieldKeySize(Field);
    std::vector<uint8_t> high(KeyBufferSize);
    if (!StrictTextComparison(Operator, Field, ValueIsNull, PartialLength)) {
        BuildKeyRange(Operator, Field.DataType, KeepNulls, ValueIsNull, high.data(), ValueKey, PartialLength, size);
        return CountKeyRange(ValueKey, high.data());
    }
    // The inclusive range less the keys equal to the value.
    std::vector<uint8_t> equal(ValueKey, ValueKey + KeyBufferSize), equalHigh(KeyBufferSize);
    BuildKeyRange(eoEQ, Field.DataType, KeepNulls, false, equalHigh.data(), equal.data(), 0, size);
    BuildKeyRange(Operator == eoGT ? eoGE : eoLE, Field.DataType, KeepNulls, false, high.data(), ValueKey, 0, size);
    return std::max(CountKeyRange(ValueKey, high.data()) - CountKeyRange(equal.data(), equalHigh.data()), 0);
}

void TDataCursor::ComparisonBitmap(TExpOperator Operator, const TFieldDefinition &Field, uint8_t *ValueKey,
                                   bool ValueIsNull, bool KeepNulls, int32_t PartialLength, TRecordsBitmap &Bitmap) {
    const int32_t size = GetFieldKeySize(Field);
    // Cleared as far as the key reaches, which is all a range reads.
    TKeyBuffer high;
    std::memset(high.data(), 0, size_t(KeySize()));
    if (!StrictTextComparison(Operator, Field, ValueIsNull, PartialLength)) {
        BuildKeyRange(Operator, Field.DataType, KeepNulls, ValueIsNull, high.data(), ValueKey, PartialLength, size);
        BuildKeyRangeBitmap(ValueKey, high.data(), Bitmap);
        return;
    }
    // No key lies just above or below a text in a locale's order, which
    // ranks cases and accents after the letters: the inclusive range less
    // the value's own keys.
    std::vector<uint8_t> equal(KeyBufferSize), equalHigh(KeyBufferSize);
    std::memcpy(equal.data(), ValueKey, size_t(KeySize()));
    BuildKeyRange(eoEQ, Field.DataType, KeepNulls, false, equalHigh.data(), equal.data(), 0, size);
    BuildKeyRange(Operator == eoGT ? eoGE : eoLE, Field.DataType, KeepNulls, false, high.data(), ValueKey, 0, size);
    BuildKeyRangeBitmap(ValueKey, high.data(), Bitmap);
    TRecordsBitmap same;
    same.SetNumOfBits(Bitmap.NumOfBits());
    BuildKeyRangeBitmap(equal.data(), equalHigh.data(), same);
    same.NotBits();
    Bitmap.AndBits(same);
}

// Key ranges -----------------------------------------------------------------------------------

void TDataCursor::BuildKeyRange(TExpOperator Operator, uint8_t DataType, bool KeepNulls, bool ValueIsNull,
                                uint8_t *HighKey, uint8_t *LowKey, int32_t PartialLength, int32_t FieldKeySize) {
    const int32_t keySize = KeySize();
    const bool text = DataType == dtString;
    const bool descending = KeyFieldCount() > 0 && FKeyLayout.KeyDescendingField(0);
    const int32_t significant = PartialLength > 0 ? PartialLength + 1 : FieldKeySize;
    if (!text && ValueIsNull && (Operator == eoGE || Operator == eoLE))
        Operator = eoEQ;
    bool empty = false;
    switch (Operator) {
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE: {
        const TExpOperator asked = Operator;
        if (descending)
            Operator = Operator == eoGT ? eoLT : Operator == eoLT ? eoGT : Operator == eoGE ? eoLE : eoGE;
        switch (Operator) {
        case eoGT:
            if (ValueIsNull) {
                if (!descending)
                    LowKey[0] = 1;
            } else {
                MakeKeyAbove(LowKey, DataType, significant);
                // Past the highest value: nothing lies above it.
                empty = LowKey[0] != 1;
            }
            FillHighestKey(HighKey);
            break;
        case eoLT:
            if (ValueIsNull) {
                if (descending)
                    LowKey[0] = 1;
            } else {
                MakeKeyBelow(LowKey, DataType, significant);
                empty = LowKey[0] != 1;
            }
            std::memcpy(HighKey, LowKey, size_t(keySize));
            FillLowestKey(LowKey);
            break;
        case eoGE:
            FillHighestKey(HighKey);
            break;
        default:
            std::memcpy(HighKey, LowKey, size_t(keySize));
            FillLowestKey(LowKey);
            break;
        }
        if (!KeepNulls && !text && (asked == eoGT || asked == eoLT || !ValueIsNull)) {
            LowKey[0] = 1;
            HighKey[0] = 1;
        }
        // A value at the end of the order has nothing beyond it; the
        // crossing into the presence byte would otherwise reach the NULLs
        // or, with the presence byte set again, every value.
        if (empty && !KeepNulls) {
            FillHighestKey(LowKey);
            FillLowestKey(HighKey);
            return;
        }
        break;
    }
    case eoEQ:
    case eoNE:
        std::memcpy(HighKey, LowKey, size_t(keySize));
        if (Operator == eoNE && ValueIsNull) {
            LowKey[0] = 1;
            HighKey[0] = 1;
        }
        break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
        if (descending)
            std::swap_ranges(LowKey, LowKey + keySize, HighKey);
        break;
    default:
        break;
    }
    const int32_t from = ValueIsNull ? 1 : PartialLength > 0 ? PartialLength + 1 : FieldKeySize + 1;
    PadLowKey(LowKey, from);
    PadHighKey(HighKey, from);
}

TTreeRead TDataCursor::FirstNotBelow(TIndexTree &Tree, const uint8_t *Key, TTreePosition &Position) const {
    const TKeyLayout &layout = Tree.Layout();
    const int32_t size = layout.KeySize();
    TTreeRead read = Tree.Descend(Key, lsSoft, Position);
    if (read == trRestart)
        return trRestart;
    if (read == trEmpty)
        return trNotFound;
    if (layout.CompareKeys(Position.Key(), Key, size) < 0)
        read = Tree.Next(Position);
    if (read == trRestart)
        return trRestart;
    if (read != trFound || layout.CompareKeys(Position.Key(), Key, size) < 0)
        return trNotFound;
    return trFound;
}

int32_t TDataCursor::CountKeyRange(const uint8_t *LowKey, const uint8_t *HighKey) {
    const int32_t size = KeySize();
    if (NoKeyStatistics() || CompareKeys(LowKey, HighKey, size) > 0)
        return 0;
    TReadUnlockScope unlock(*this);
    TIndexTree tree = IndexTree();
    int32_t count = 0;
    UntilSettled([&] {
        count = 0;
        TTreePosition first;
        TTreeRead read = FirstNotBelow(tree, LowKey, first);
        if (read != trFound)
            return read != trRestart;
        TTreePosition last;
        read = tree.Descend(HighKey, lsFloor, last);
        if (read == trRestart)
            return false;
        if (CompareKeys(last.Key(), HighKey, size) > 0)
            read = tree.Prior(last);
        if (read == trRestart)
            return false;
        if (read != trFound || CompareKeys(last.Key(), HighKey, size) > 0)
            return true;
        if (first.Ordinal() > 0 && last.Ordinal() >= first.Ordinal())
            count = last.Ordinal() - first.Ordinal() + 1;
        return true;
    });
    return count;
}

namespace {

// One key of Size bytes, a short one (4 to 16 bytes, a number's) in two
// moves of fixed size that overlap, without a call per key.
void CopyKey(uint8_t *To, const uint8_t *From, size_t Size) {
    if (Size >= 8 && Size <= 16) {
        std::memcpy(To, From, 8);
        std::memcpy(To + Size - 8, From + Size - 8, 8);
    } else if (Size >= 4 && Size < 8) {
        std::memcpy(To, From, 4);
        std::memcpy(To + Size - 4, From + Size - 4, 4);
    } else {
        std::memcpy(To, From, Size);
    }
}

} // namespace

void TDataCursor::BuildKeyRangeBitmap(const uint8_t *LowKey, const uint8_t *HighKey, TRecordsBitmap &Bitmap,
                                      const std::function<bool(const uint8_t *Key)> &Accept) {
    const int32_t size = KeySize();
    if (CompareKeys(LowKey, HighKey, size) > 0) {
        Bitmap.ClearBits();
        return;
    }
    const int32_t bits = Bitmap.NumOfBits();
    TReadUnlockScope unlock(*this);
    TIndexTree tree = IndexTree();
    TWalkedRange &walked = FWalkedRange;
    walked.Kept = false;
    // At most the entries of a key list (WantsFilterKeys).
    const int64_t most =
        walked.Wanted ? int64_t(PhysicalRecordsUsed()) * DataEngine().FilterIndexThreshhold() / 100 : 0;
    bool keep = most > 0;
    // A leaf's entries at a time: its keys copied out in one pass.
    const auto note = [&](const TPageImage &Leaf, int32_t First, int32_t Last) {
        const int64_t met = int64_t(walked.Numbers.size()) + (Last - First + 1);
        if (!keep || met > most) {
            keep = false;
            return;
        }
        // Both lists grown once for the run, then written in place.
        const size_t count = size_t(Last - First + 1);
        const size_t keysAt = walked.Keys.size(), numbersAt = walked.Numbers.size();
        walked.Keys.resize(keysAt + count * size_t(size));
        walked.Numbers.resize(numbersAt + count);
        uint8_t *key = walked.Keys.data() + keysAt;
        int32_t *number = walked.Numbers.data() + numbersAt;
        for (int32_t entry = First; entry <= Last; ++entry, key += size, ++number) {
            CopyKey(key, Leaf.Key(entry), size_t(size));
            *number = Leaf.Number(entry);
        }
    };
    // Through one reference, which the callable holds without an allocation.
    TIndexTree::TLeafRun seen;
    if (keep)
        seen = [&note](const TPageImage &Leaf, int32_t First, int32_t Last) { note(Leaf, First, Last); };
    // One present value of a unique one-field index (a look-up by its key):
    // the entry the descent reaches is the range's only one, if it holds
    // the key, and no walk on (to the next leaf, should it be its leaf's
    // last) need show that the one after it lies beyond.
    const bool single =
        !Accept && KeyUnique() && KeyFieldCount() == 1 && LowKey[0] == 1 && CompareKeys(LowKey, HighKey, size) == 0;
    // The single entry's bit and note; false for a number the bitmap has no
    // bit for, which the walk handles (a record added since, or a damaged
    // entry it refuses).
    const auto takeSingle = [&](const TTreePosition &First) {
        if (CompareKeys(First.Key(), HighKey, size) > 0)
            return true;
        const int32_t number = First.RecordNumber();
        if (number < 1 || number > Bitmap.NumOfBits())
            return false;
        if (keep)
            note(First.Leaf(), First.Entry(), First.Entry());
        Bitmap.SetBit(number);
        return true;
    };
    UntilSettled([&] {
        Bitmap.SetNumOfBits(bits);
        Bitmap.ClearBits();
        walked.Keys.clear();
        walked.Numbers.clear();
        // The spare position's leaf copy lends its storage to the descent,
        // and the last build's first entry (which the cursor's position
        // mostly took) becomes the spare: a build with new values allocates
        // no leaf copy.
        TTreePosition first = SparePosition();
        FSparePosition = std::move(walked.First);
        walked.First.Clear();
        const TTreeRead read = FirstNotBelow(tree, LowKey, first);
        if (read != trFound)
            return read != trRestart;
        if (!(single && takeSingle(first)) &&
            tree.SetBitsForKeyRange(first, HighKey, Bitmap, Accept, seen) == trRestart)
            return false;
        if (keep)
            std::swap(walked.First, first);
        return true;
    });
    // Records added since the bitmap was sized are not in the view yet.
    Bitmap.SetNumOfBits(bits);
    if (keep) {
        walked.IndexPos = FIndexPos;
        walked.Low.assign(LowKey, LowKey + size);
        walked.High.assign(HighKey, HighKey + size);
        walked.Kept = true;
    }
}

void TDataCursor::ViewKeysInRange(const uint8_t *LowKey, const uint8_t *HighKey, TKeyList &Keys) {
    const int32_t size = KeySize();
    Keys.Reset(size_t(size));
    if (CompareKeys(LowKey, HighKey, size) > 0)
        return;
    const auto visible = [&](int32_t Number) {
        return Number <= FFilterBitmap.NumOfBits() && FFilterBitmap.IsBitSet(Number);
    };
    // The bitmap's own walk of this range, under the same hold of the table.
    const TWalkedRange &walked = FWalkedRange;
    if (walked.Kept && walked.IndexPos == FIndexPos && std::memcmp(walked.Low.data(), LowKey, size_t(size)) == 0 &&
        std::memcmp(walked.High.data(), HighKey, size_t(size)) == 0) {
        // The view shows no record outside the range, whose records the walk
        // met all: as many shown as met, and every one met is shown, without
        // a look at the bitmap per key.
        if (int64_t(walked.Numbers.size()) == int64_t(FFilterRecordCount)) {
            Keys.AppendRun(walked.Keys.data(), walked.Numbers.size());
            return;
        }
        for (size_t i = 0; i < walked.Numbers.size(); ++i)
            if (visible(walked.Numbers[i]))
                Keys.Append(walked.Keys.data() + i * size_t(size));
        return;
    }
    TReadUnlockScope unlock(*this);
    TIndexTree tree = IndexTree();
    UntilSettled([&] {
        Keys.clear();
        TTreePosition first;
        const TTreeRead read = FirstNotBelow(tree, LowKey, first);
        if (read != trFound)
            return read != trRestart;
        return tree.WalkKeyRange(first, HighKey, [&](const uint8_t *Key, int32_t Number) {
            if (visible(Number))
                Keys.Append(Key);
        }) != trRestart;
    });
}

// Keys above and below ---------------------------------------------------------------------------

void TDataCursor::MakeKeyAbove(uint8_t *Key, uint8_t DataType, int32_t Significant) {
    const bool text = DataType == dtString;
    if (!text || FLocaleID == 0) {
        IncrementKey(Key, text ? Significant - 1 : Significant, text ? Significant : Significant + 1, text);
        return;
    }
    // Different bytes may sort alike under a locale: on until the key is
    // above the value, or the carry has reached the presence byte.
    std::vector<uint8_t> value(Key, Key + KeySize());
    int32_t pos = Significant - 1;
    for (int32_t steps = 0; steps < 256 * (Significant + 1); ++steps) {
        pos = std::max(IncrementKey(Key, pos, Significant, true), 1);
        if (Key[0] != value[0] || CompareKeys(Key, value.data(), KeySize()) > 0)
            return;
    }
}

void TDataCursor::MakeKeyBelow(uint8_t *Key, uint8_t DataType, int32_t Significant) {
    const bool text = DataType == dtString;
    if (!text || FLocaleID == 0) {
        DecrementKey(Key, text ? Significant - 1 : Significant, text ? Significant : Significant + 1, text);
        return;
    }
    std::vector<uint8_t> value(Key, Key + KeySize());
    int32_t pos = Significant - 1;
    for (int32_t steps = 0; steps < 256 * (Significant + 1); ++steps) {
        pos = std::max(DecrementKey(Key, pos, Significant, true), 1);
        if (Key[0] != value[0] || CompareKeys(Key, value.data(), KeySize()) < 0)
            return;
    }
}

namespace {

// One step of a key byte in sort order: Up (an increment) or down, for the
// first key field's direction. The presence byte (position 0) steps as a
// byte also in a text key.
struct TKeyStepper {
    TDataCursor &Cursor;
    uint8_t *Key;
    bool Text;
    bool Descending;
    const TLocaleCharMap &Map;

    bool IsText(int32_t Pos) const { return Text && Pos > 0; }
    // At the end of the order that way.
    bool AtEnd(int32_t Pos, bool Up) const {
        const uint8_t c = Key[Pos];
        const bool towardsHigh = Up != Descending;
        if (IsText(Pos))
            return towardsHigh ? Cursor.IsHighestSortChar(c) : Cursor.IsLowestSortChar(c);
        return c == (towardsHigh ? 0xFF : 0x00);
    }
    // At the other end of the order.
    void Wrap(int32_t Pos, bool Up) const {
        const bool towardsHigh = Up != Descending;
        if (IsText(Pos))
            Key[Pos] = towardsHigh ? Map[0] : Map[255];
        else
            Key[Pos] = towardsHigh ? 0x00 : 0xFF;
    }
    void Step(int32_t Pos, bool Up) const {
        const bool towardsHigh = Up != Descending;
        if (IsText(Pos))
            Key[Pos] = towardsHigh ? Cursor.NextSortChar(Key[Pos]) : Cursor.PriorSortChar(Key[Pos]);
        else
            Key[Pos] = static_cast<uint8_t>(towardsHigh ? Key[Pos] + 1 : Key[Pos] - 1);
    }

    int32_t Run(int32_t Pos, int32_t Length, bool Up) const {
        while (Pos > 0 && AtEnd(Pos, Up)) {
            Wrap(Pos, Up);
            --Pos;
        }
        if (!AtEnd(Pos, Up)) {
            Step(Pos, Up);
            return Pos;
        }
        // The whole value at the end of the order.
        const bool high = Up != Descending;
        if (!Text)
            std::fill_n(Key, Length, high ? 0xFF : 0x00);
        else if (Up)
            Descending ? Cursor.PadLowKey(Key, Length) : Cursor.PadHighKey(Key, Length);
        else
            Descending ? Cursor.PadHighKey(Key, Length) : Cursor.PadLowKey(Key, Length);
        return Pos;
    }
};

} // namespace

int32_t TDataCursor::IncrementKey(uint8_t *Key, int32_t Pos, int32_t Length, bool IsString) {
    const bool descending = KeyFieldCount() > 0 && FKeyLayout.KeyDescendingField(0);
    TKeyStepper stepper{*this, Key, IsString, descending, *FCharMap};
    return stepper.Run(std::max(Pos, 0), Length, true);
}

int32_t TDataCursor::DecrementKey(uint8_t *Key, int32_t Pos, int32_t Length, bool IsString) {
    const bool descending = KeyFieldCount() > 0 && FKeyLayout.KeyDescendingField(0);
    TKeyStepper stepper{*this, Key, IsString, descending, *FCharMap};
    return stepper.Run(std::max(Pos, 0), Length, false);
}

// Fillers ----------------------------------------------------------------------------------------

namespace {

// The filler of each byte of a key from From on: Low or high, a field's
// text bytes by the locale's extremes, the presence and other bytes 0x00 /
// 0xFF, exchanged for a descending field; bytes after the fields 0x00 /
// 0xFF. PresenceToo: presence bytes are filled as well (else kept).
void FillKey(const TKeyLayout &Layout, const TLocaleCharMap &Map, uint8_t *Key, int32_t From, bool High,
             bool Extremes) {
    const int32_t keySize = Layout.KeySize();
    if (Layout.IsFullTextIndex()) {
        // Presence byte and field number, the word, the record ID.
        for (int32_t i = std::max(From, 0); i < keySize; ++i)
            Key[i] = i < 3 || i >= 64 ? (High ? 0xFF : 0x00) : (High ? Map[255] : Map[0]);
        return;
    }
    // From past the fields (an equality's key, its record-ID suffix left):
    // the suffix alone.
    if (From >= Layout.FieldsSize()) {
        if (From < keySize)
            std::memset(Key + From, High ? 0xFF : 0x00, size_t(keySize - From));
        return;
    }
    for (int32_t f = 0; f < Layout.KeyFieldCount(); ++f) {
        const TFieldDefinition &field = *Layout.KeyFieldDefinition(f);
        const int32_t at = Layout.KeyFieldOffset(f);
        const int32_t end = at + 1 + GetFieldKeySize(field);
        const bool descending = Layout.KeyDescendingField(f);
        const bool high = High != descending;
        const bool text = field.DataType == dtString;
        for (int32_t i = std::max(From, at); i < end; ++i) {
            if (i == at && Extremes)
                Key[i] = high ? 1 : 0;
            else if (text && i > at)
                Key[i] = high ? Map[255] : Map[0];
            else
                Key[i] = high ? 0xFF : 0x00;
        }
    }
    for (int32_t i = std::max(From, Layout.FieldsSize()); i < keySize; ++i)
        Key[i] = High ? 0xFF : 0x00;
}

} // namespace

void TDataCursor::PadKey(const TKeyLayout &Layout, uint8_t *Key, int32_t From, bool High) const {
    FillKey(Layout, *FCharMap, Key, From, High, false);
}

void TDataCursor::FillLowestKey(uint8_t *Key) const {
    FillKey(FKeyLayout, *FCharMap, Key, 0, false, true);
}

void TDataCursor::FillHighestKey(uint8_t *Key) const {
    FillKey(FKeyLayout, *FCharMap, Key, 0, true, true);
}

// Sort order of characters --------------------------------------------------------------------------

int32_t TDataCursor::GetSortPosition(uint8_t C) const {
    const TLocaleCharMap &map = *FCharMap;
    for (int32_t i = 0; i < 256; ++i)
        if (map[size_t(i)] == C)
            return i;
    return 0;
}

uint8_t TDataCursor::NextSortChar(uint8_t C) const {
    const TLocaleCharMap &map = *FCharMap;
    int32_t i = GetSortPosition(C) + 1;
    while (i < 255 && LocaleCompareChars(FLocaleID, char(map[size_t(i)]), char(C)) == 0)
        ++i;
    return map[size_t(std::min(i, 255))];
}

uint8_t TDataCursor::PriorSortChar(uint8_t C) const {
    const TLocaleCharMap &map = *FCharMap;
    int32_t i = GetSortPosition(C) - 1;
    while (i > 0 && LocaleCompareChars(FLocaleID, char(map[size_t(i)]), char(C)) == 0)
        --i;
    return map[size_t(std::max(i, 0))];
}

bool TDataCursor::IsLowestSortChar(uint8_t C) const {
    return LocaleCompareChars(FLocaleID, char(C), char((*FCharMap)[0])) == 0;
}

bool TDataCursor::IsHighestSortChar(uint8_t C) const {
    return LocaleCompareChars(FLocaleID, char(C), char((*FCharMap)[255])) == 0;
}

} // namespace engine
