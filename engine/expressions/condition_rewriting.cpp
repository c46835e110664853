/*
 * Builds a rewritten copy of a condition tree: operands that no row can change are folded to
 * constants fitted to the type they are compared with, and prefix tests on text become comparisons
 * with a partial length. A first pass marks the nodes that depend on the row. A stack of tasks
 * then copies the tree from the top and finishes each comparison or LIKE once its operands are in
 * place; the source tree is only read. The functions after the rewriter fit single values,
 * recognise prefix patterns and rearrange operands in place.
 */
#include "engine/expressions/condition_rewriting.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/expressions/node_values.h"
#include "engine/expressions/operand_fit.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

// Links and arguments both count as children. Null ones are skipped, so a visitor may use what it
// gets without a test.
template <typename Visit> void ForEachChild(const TExpToken &Node, Visit &&visit) {
    if (Node.FLeftExpToken != nullptr)
        visit(Node.FLeftExpToken);
    if (Node.FRightExpToken != nullptr)
        visit(Node.FRightExpToken);
    for (const TExpToken *argument : Node.Arguments())
        if (argument != nullptr)
            visit(argument);
}

bool IsRowValue(const TExpToken &Node) {
    // A column, and EXISTS, whose value the SQL engine sets for each row.
    return Node.FTokenType == etFIELD ||
           (Node.FTokenType == etFUNC && (Node.FTokenOperator == eoSUBEXISTS || Node.FTokenOperator == eoNOTSUBEXISTS));
}

// The nodes of a tree whose value depends on the row: those that hold a
// column (or EXISTS) somewhere below. Found once, bottom-up, so that a long
// chain of ANDs is not searched again at every link.
class RowDependence {
public:
    explicit RowDependence(const TExpToken *Root) {
        if (Root == nullptr)
            return;
        // Each node is stacked twice: first to stack its children, then, when they are done, to be
        // judged by them. In a > 1 + 2 the column and the comparison are marked, the sum and its
        // two constants are not. The explicit stack keeps a deep tree off the call stack.
        std::vector<std::pair<const TExpToken *, bool>> stack{{Root, false}};
        while (!stack.empty()) {
            auto [node, childrenDone] = stack.back();
            stack.pop_back();
            if (!childrenDone) {
                stack.push_back({node, true});
                ForEachChild(*node, [&](const TExpToken *child) { stack.push_back({child, false}); });
                continue;
            }
            bool depends = IsRowValue(*node);
            ForEachChild(*node, [&](const TExpToken *child) { depends = depends || FDepends.count(child) != 0; });
            if (depends)
                FDepends.insert(node);
        }
    }
    // A null node counts as independent of the row, so callers that go on to use the node test for
    // null themselves.
    bool operator()(const TExpToken *Node) const { return Node != nullptr && FDepends.count(Node) != 0; }

private:
    std::unordered_set<const TExpToken *> FDepends;
};

// Sets both directions of the link, which ParentSlot relies on. What the slot held before is not
// freed; that is up to the caller.
void Attach(TExpToken *Node, TExpToken **Slot, TExpToken *Parent) {
    *Slot = Node;
    if (Node != nullptr)
        Node->FUpperExpToken = Parent;
}

TExpToken *NewBooleanConstant(bool Value) {
    auto *node = new TExpToken;
    node->FTokenLiteral = Value ? "TRUE" : "FALSE";
    node->FTokenType = etCONST;
    node->FDataType = dtBoolean;
    node->SetDataSize(BooleanSize);
    // A boolean is stored as 16 bits, 1 or 0.
    StoreStored(node->Value(), static_cast<std::uint16_t>(Value ? 1 : 0));
    return node;
}

TExpToken *NewNullConstant(const TExpToken &TypeOf) {
    auto *node = new TExpToken;
    node->FTokenLiteral = "NULL";
    node->FTokenType = etCONST;
    node->FDataType = TypeOf.FDataType;
    node->FSubType = TypeOf.FSubType;
    node->SetDataSize(std::max(TypeOf.DataSize(), 1));
    node->FDataDecimals = TypeOf.FDataDecimals;
    node->FIsNull = true;
    return node;
}

// Gives a constant the type of Field with the stored value Bytes.
void TakeFieldValue(TExpToken &Constant, const TExpToken &Field, const std::uint8_t *Bytes) {
    Constant.FDataType = Field.FDataType;
    Constant.FSubType = Field.FSubType;
    Constant.FDataDecimals = Field.FDataDecimals;
    // The size comes from the column's type, so Bytes must hold at least that many bytes.
    Constant.SetDataSize(FixedDataSize(static_cast<TDataType>(Field.FDataType)));
    const int size = Constant.DataSize();
    std::uint8_t *out = NodeResultBuffer(Constant, std::max(size, 1));
    if (size > 0)
        std::memcpy(out, Bytes, static_cast<std::size_t>(size));
    // Undoes the mark FitConstant left when AdjustForFit replaces a value that did not fit by a
    // neighbour that does.
    Constant.FInvalidValue = false;
}

// Types a folded constant for the comparison with Field: the column's type
// when the value is exactly one of it (a NULL always is), else its own type
// and FInvalidValue. Texts and values of the column's type stay as they are.
TFittedOperand FitConstant(TExpToken &Constant, const TExpToken &Field) {
    TFittedOperand fitted;
    fitted.Fit = TOperandFit::Exact;
    // Reported as Exact, which makes AdjustForFit leave the comparison alone.
    if (IsTextType(Constant.FDataType) || Constant.FDataType == Field.FDataType)
        return fitted;
    if (Constant.FIsNull) {
        Constant.FDataType = Field.FDataType;
        Constant.FSubType = Field.FSubType;
        Constant.FDataDecimals = Field.FDataDecimals;
        Constant.SetDataSize(std::max(Field.DataSize(), 1));
        SetNodeNull(Constant);
        return fitted;
    }
    // A value that does not fit exactly keeps its own type and bytes here; the neighbours in the
    // result let AdjustForFit choose a replacement.
    fitted = FitOperand(Constant.FDataType, NodeValue(Constant, BcdSize), Field.FDataType, Field.FDataDecimals);
    if (fitted.Fit == TOperandFit::Exact)
        TakeFieldValue(Constant, Field, fitted.Low.data());
    else
        Constant.FInvalidValue = true;
    return fitted;
}

// The constant of ExprToken's value, evaluated on a copy of it.
TExpTree FoldValue(const TExpToken &ExprToken, const std::uint8_t *RecordBuffer, std::int32_t LocaleID,
                   const pEvaluateFieldCallback &FieldCallback, std::uintptr_t ClientData) {
    // Evaluation writes its results into the nodes, so it runs on a copy. The constant takes the
    // value alone, while its literal and position still show the source: 1 + 2 becomes the value 3
    // with the text of the sum.
    TExpTree work(CopyExpression(&ExprToken));
    EvaluateExpression(work.get(), RecordBuffer, ClientData, LocaleID, FieldCallback);
    TExpTree constant(new TExpToken);
    constant->CopyValue(*work);
    constant->FTokenType = etCONST;
    constant->FTokenLiteral = ExpressionToText(&ExprToken);
    constant->FLine = ExprToken.FLine;
    constant->FColumn = ExprToken.FColumn;
    return constant;
}

// The literal text before the trailing "%" of a LIKE pattern, with its
// escapes resolved; nothing when the pattern is not such a prefix.
std::optional<std::string> LiteralLikePrefix(std::string_view Pattern, char Escape) {
    // With "\" as escape, "ab\%c%" gives "ab%c", and "a%%" gives "a". "a%b", "a_" and "abc" give
    // nothing. "%" gives an empty prefix, which is not the same as nothing: FinishLike turns it
    // into a test for NULL.
    std::string prefix;
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        const char c = Pattern[i];
        if (Escape != 0 && c == Escape) {
            // An escape with no character after it leaves no literal to take.
            if (i + 1 == Pattern.size())
                return std::nullopt;
            prefix += Pattern[++i];
        } else if (c == '%') {
            if (Pattern.find_first_not_of('%', i) != std::string_view::npos)
                return std::nullopt;
            return prefix;
        } else if (c == '_') {
            return std::nullopt;
        } else {
            prefix += c;
        }
    }
    return std::nullopt;
}

bool SameCaseFunction(const TExpToken *A, const TExpToken *B) {
    // A is used without a test of its own: callers have already found it to be a case function of
    // a field.
    return IsCaseFunction(B) && A->FTokenOperator == B->FTokenOperator;
}

class Rewriter {
public:
    Rewriter(const TExpToken *Root, std::uintptr_t ClientData, const pEvaluateFieldCallback &FieldCallback,
             bool NoPartialMatch, bool CaseInsensitive, std::int32_t LocaleID)
        : FRoot(Root), FRow(Root), FClientData(ClientData), FFieldCallback(FieldCallback),
          FNoPartialMatch(NoPartialMatch), FCaseInsensitive(CaseInsensitive), FLocale(LocaleID) {}

    // The stack runs the last task pushed first, so a node pushes its finishing task before its
    // operands, and that task finds them built. Slots are addresses inside nodes already made, the
    // first one being the local root.
    TExpTree Run() {
        TExpToken *root = nullptr;
        try {
            FTasks.push_back({Task::Rewrite, FRoot, &root, nullptr, nullptr});
            while (!FTasks.empty()) {
                const Task task = FTasks.back();
                FTasks.pop_back();
                switch (task.What) {
                case Task::Rewrite:
                    Rewrite(task.Source, task.Slot, task.Parent);
                    break;
                case Task::FinishComparison:
                    FinishComparison(*task.Source, *task.Built);
                    break;
                case Task::FinishLike:
                    FinishLike(*task.Built);
                    break;
                }
            }
        } catch (...) {
            FreeExpression(root);
            throw;
        }
        return TExpTree(root);
    }

private:
    // The tree is built top-down; each node's copy is hung in its place at
    // once, so that an error frees whatever was built.
    struct Task {
        enum Kind { Rewrite, FinishComparison, FinishLike } What;
        const TExpToken *Source;
        TExpToken **Slot;
        TExpToken *Parent;
        TExpToken *Built;
    };

    // The links and arguments are emptied so that the copy shares no child with the source. The
    // argument list gets its full size at once, since tasks keep addresses of its elements and a
    // later growth would leave them dangling.
    TExpToken *NewCopy(const TExpToken &Source, TExpToken **Slot, TExpToken *Parent) {
        auto *node = new TExpToken;
        node->Copy(Source);
        node->FLine = Source.FLine;
        node->FColumn = Source.FColumn;
        node->FFunctionDefinition = Source.FFunctionDefinition;
        node->FLeftExpToken = nullptr;
        node->FRightExpToken = nullptr;
        node->Arguments().assign(Source.Arguments().size(), nullptr);
        Attach(node, Slot, Parent);
        return node;
    }

    void Schedule(const TExpToken *Source, TExpToken **Slot, TExpToken *Parent) {
        FTasks.push_back({Task::Rewrite, Source, Slot, Parent, nullptr});
    }

    // A folded constant typed for Field, or, when evaluating the
    // expression raises, the expression itself, left to raise (or not)
    // where the condition is evaluated. Fitted.Fit tells the fit.
    TExpToken *Fold(const TExpToken &Field, const TExpToken &Expr, TExpToken **Slot, TExpToken *Parent,
                    TFittedOperand &Fitted) {
        TExpTree constant;
        bool raised = false;
        try {
            // Evaluated without a record, so Expr must not depend on the row; callers ask FRow
            // first.
            constant = FoldValue(Expr, nullptr, FLocale, FFieldCallback, FClientData);
        } catch (const EDUVUZOEngineError &) {
            raised = true;
        } catch (const rtl::EMathError &) {
            raised = true;
        }
        if (raised) {
            // Foreign makes AdjustForFit keep the operator and operands as they are.
            Fitted.Fit = TOperandFit::Foreign;
            Attach(CopyExpression(&Expr), Slot, Parent);
            return *Slot;
        }
        // Fitted while the smart pointer still owns the constant, so an error here frees it.
        Fitted = FitConstant(*constant, Field);
        Attach(constant.release(), Slot, Parent);
        return *Slot;
    }

    // An operand without a column becomes its value; CASE's lists keep
    // their shape, their entries being folded one by one.
    void Operand(const TExpToken *Source, TExpToken **Slot, TExpToken *Parent) {
        const bool list = Source != nullptr && Source->FTokenType == etFUNC &&
                          (Source->FTokenOperator == eoCASEOPTION || Source->FTokenOperator == eoCASERESULT);
        if (Source == nullptr || FRow(Source) || list) {
            Schedule(Source, Slot, Parent);
            return;
        }
        // No column is compared here, so the expression serves as its own type to fit, and the fit
        // is not used.
        TFittedOperand fitted;
        Fold(*Source, *Source, Slot, Parent, fitted);
    }

    void Rewrite(const TExpToken *Source, TExpToken **Slot, TExpToken *Parent) {
        if (Source == nullptr)
            return;
        switch (Source->FTokenType) {
        case etUNARY:
            // NOT over a column is copied and its operand scheduled; a sign before a constant is
            // folded together with it.
            if (FRow(Source->FLeftExpToken)) {
                TExpToken *node = NewCopy(*Source, Slot, Parent);
                Schedule(Source->FLeftExpToken, &node->FLeftExpToken, node);
            } else {
                TFittedOperand fitted;
                Fold(*Source, *Source, Slot, Parent, fitted);
            }
            return;
        case etBINARY: {
            TExpToken *node = NewCopy(*Source, Slot, Parent);
            if (IsComparisonOperator(Source->FTokenOperator)) {
                if (IsCaseFunctionOfField(Source->FLeftExpToken) &&
                    SameCaseFunction(Source->FLeftExpToken, Source->FRightExpToken))
                    node->FCaseInsensitive = true;
                // Pushed first, so it runs after both operands. A right operand that does not
                // depend on the row is not scheduled: its slot stays null until FinishComparison
                // folds it to the left operand's type.
                FTasks.push_back({Task::FinishComparison, Source, nullptr, nullptr, node});
                if (FRow(Source->FRightExpToken))
                    Schedule(Source->FRightExpToken, &node->FRightExpToken, node);
                // The left operand is not folded as a whole: in 1 + 2 = a the sum stays, with its
                // two operands folded singly.
                Schedule(Source->FLeftExpToken, &node->FLeftExpToken, node);
            } else {
                // AND, OR and arithmetic fold a side without a column at once: in a > 1 AND 2 = 2
                // the right side becomes a boolean constant.
                Operand(Source->FRightExpToken, &node->FRightExpToken, node);
                Operand(Source->FLeftExpToken, &node->FLeftExpToken, node);
            }
            return;
        }
        case etEXTBINARY:
            RewriteExtended(*Source, Slot, Parent);
            return;
        case etFIELD:
        case etCONST:
            NewCopy(*Source, Slot, Parent);
            return;
        case etCOMPARE:
            // Already prepared for the optimiser: as it is.
            Attach(CopyExpression(Source), Slot, Parent);
            return;
        case etFUNC: {
            TExpToken *node = NewCopy(*Source, Slot, Parent);
            for (int i = Source->ArgumentCount() - 1; i >= 0; --i)
                Operand(Source->GetArgument(i), &node->Arguments()[static_cast<std::size_t>(i)], node);
            return;
        }
        default:
            return;
        }
    }

    // Argument 0 is the compared value and the rest are what it is compared with. For LIKE, IN and
    // BETWEEN the rest are folded to its type; in other operators each argument is simply
    // rewritten.
    void RewriteExtended(const TExpToken &Source, TExpToken **Slot, TExpToken *Parent) {
        TExpToken *node = NewCopy(Source, Slot, Parent);
        const TExpToken *value = Source.GetArgument(0);
        auto slot = [&](int i) { return &node->Arguments()[static_cast<std::size_t>(i)]; };
        // True when arguments 1 to last all use the same case function as the value. One plain
        // member among them is enough to make it false. LIKE asks for the pattern alone, so its
        // escape does not matter.
        auto caseFunctions = [&](int last) {
            if (!IsCaseFunctionOfField(value))
                return false;
            for (int i = 1; i <= last; ++i)
                if (!SameCaseFunction(value, Source.GetArgument(i)))
                    return false;
            return true;
        };
        switch (Source.FTokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
            node->FCaseInsensitive = Source.ArgumentCount() > 1 && caseFunctions(1);
            FTasks.push_back({Task::FinishLike, &Source, nullptr, nullptr, node});
            break;
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN:
            node->FCaseInsensitive = Source.ArgumentCount() > 1 && caseFunctions(Source.ArgumentCount() - 1);
            break;
        default:
            // Sub-selects: every argument as it is rewritten.
            for (int i = Source.ArgumentCount() - 1; i >= 0; --i)
                Schedule(Source.GetArgument(i), slot(i), node);
            return;
        }
        // A member without a column takes the type of the compared value
        // when its value is one of that type; the escape of LIKE is kept
        // as it is rewritten.
        for (int i = Source.ArgumentCount() - 1; i >= 1; --i) {
            const TExpToken *argument = Source.GetArgument(i);
            const bool escape = i == 2 && (Source.FTokenOperator == eoLIKE || Source.FTokenOperator == eoNOTLIKE);
            if (argument == nullptr || value == nullptr || FRow(argument) || escape) {
                Schedule(argument, slot(i), node);
            } else {
                // The fit is not acted on here: in IN or BETWEEN, 2.5 against an integer column
                // keeps its own type and is marked FInvalidValue, where a comparison would be
                // changed.
                TFittedOperand fitted;
                Fold(*value, *argument, slot(i), node, fitted);
            }
        }
        Schedule(value, slot(0), node);
    }

    // Right operand without a column: folded against the left one as it
    // was before its rewriting. A constant that is no value of the left
    // operand's type turns the comparison into one that selects the same
    // rows. Then text equality with a trailing "*".
    void FinishComparison(const TExpToken &Source, TExpToken &Node) {
        // The null tests are needed because FRow also says false for a missing operand.
        if (Source.FRightExpToken != nullptr && Source.FLeftExpToken != nullptr && !FRow(Source.FRightExpToken)) {
            TFittedOperand fitted;
            Fold(*Source.FLeftExpToken, *Source.FRightExpToken, &Node.FRightExpToken, &Node, fitted);
            AdjustForFit(Node, fitted, *Source.FLeftExpToken);
        }
        // Comes last: a comparison that AdjustForFit made a plain truth now has a boolean on its
        // right, which PartialText passes over.
        PartialText(Node);
    }

    void AdjustForFit(TExpToken &Node, const TFittedOperand &Fitted, const TExpToken &Field) {
        const TExpOperator op = Node.FTokenOperator;
        switch (Fitted.Fit) {
        // For an integer column and 2.5, with neighbours 2 and 3: x >= 2.5 becomes x >= 3, x < 2.5
        // becomes x < 3, x > 2.5 becomes x > 2 and x <= 2.5 becomes x <= 2. x = 2.5 can hold for
        // no row and turns into TRUE <> TRUE.
        case TOperandFit::Between:
            // No value lies strictly between the neighbours: >= and < hold
            // as with the one above, > and <= as with the one below.
            if (op == eoEQ || op == eoNE)
                MakeTruth(Node, op == eoNE);
            else
                TakeFieldValue(*Node.FRightExpToken, Field,
                               op == eoGE || op == eoLT ? Fitted.High.data() : Fitted.Low.data());
            return;
        case TOperandFit::Above:
        case TOperandFit::Below: {
            // Beyond every value: the comparison holds for every value that
            // is not NULL (x <> NULL) or for none.
            const bool above = Fitted.Fit == TOperandFit::Above;
            // For a 16-bit signed column and 40000, which is Above, x < 40000 points towards the
            // column's values and becomes x <> NULL, while x > 40000 and x = 40000 become TRUE <>
            // TRUE. For Below the directions change places.
            const bool towards = above ? op == eoLT || op == eoLE : op == eoGT || op == eoGE;
            if (towards)
                MakeNotNull(Node, Field);
            else
                MakeTruth(Node, op == eoNE);
            return;
        }
        default:
            return;
        }
    }

    // TRUE = TRUE when Value holds, TRUE <> TRUE when it does not.
    void MakeTruth(TExpToken &Node, bool Value) {
        // Both operands go, the column included, so the result no longer depends on the row.
        FreeExpression(Node.FLeftExpToken);
        FreeExpression(Node.FRightExpToken);
        Attach(NewBooleanConstant(true), &Node.FLeftExpToken, &Node);
        Attach(NewBooleanConstant(true), &Node.FRightExpToken, &Node);
        Node.FTokenOperator = Value ? eoEQ : eoNE;
        Node.FTokenLiteral = Value ? "=" : "<>";
        Node.FPartialLength = 0;
    }

    // x <> NULL, the NULL of TypeOf's type (which may be the operand it
    // replaces).
    void MakeNotNull(TExpToken &Node, const TExpToken &TypeOf) {
        // Made before the old operand is freed: FinishLike passes that very operand as TypeOf, and
        // its type would otherwise be read after the free.
        TExpToken *null = NewNullConstant(TypeOf);
        FreeExpression(Node.FRightExpToken);
        Attach(null, &Node.FRightExpToken, &Node);
        Node.FTokenOperator = eoNE;
        Node.FTokenLiteral = "<>";
    }

    // Applies to = and <> with a text constant on the right. 'ab*' becomes the constant 'ab' with
    // a partial length of 2, and the node becomes an etCOMPARE.
    void PartialText(TExpToken &Node) {
        TExpToken *right = Node.FRightExpToken;
        if (right == nullptr || right->FTokenType != etCONST || right->FDataType != dtString ||
            (Node.FTokenOperator != eoEQ && Node.FTokenOperator != eoNE))
            return;
        // A copy, since SetPrefix overwrites the constant and MakeTruth frees it.
        const std::string text(NodeText(*right));
        const bool prefix = IsLikePrefixPattern(text, '*', '\0');
        // Without case folding or a prefix there is nothing to prepare, and the node stays an
        // ordinary binary comparison.
        if (!FCaseInsensitive && !prefix)
            return;
        Node.FTokenType = etCOMPARE;
        Node.FCaseInsensitive = FCaseInsensitive;
        Node.FPartialLength = 0;
        // With partial matching off, a trailing "*" stays in the constant as a character like
        // others; the node is still an etCOMPARE.
        if (!prefix || FNoPartialMatch)
            return;
        // Drops the whole run of stars: in 'ab**' the last other character is at 1, so two
        // characters are kept.
        const std::size_t kept = text.find_last_not_of('*');
        if (kept == std::string::npos) {
            // "*" alone: every row, NULL or not, as filters have always had it.
            MakeTruth(Node, Node.FTokenOperator == eoEQ);
            return;
        }
        SetPrefix(Node, *right, text.substr(0, kept + 1));
    }

    // Value, literal and partial length change together; the length counts the bytes of Prefix and
    // has to match the stored value.
    void SetPrefix(TExpToken &Node, TExpToken &Constant, const std::string &Prefix) {
        Constant.SetStringValue(Prefix);
        Constant.FTokenLiteral = QuotedSQLStr(Prefix);
        Node.FPartialLength = static_cast<std::int32_t>(Prefix.size());
    }

    void FinishLike(TExpToken &Node) {
        TExpToken *pattern = Node.GetArgument(1);
        TExpToken *escape = Node.GetArgument(2);
        // A pattern or escape that is still no constant, such as one whose evaluation raised,
        // leaves the LIKE as it is.
        if (pattern == nullptr || pattern->FTokenType != etCONST || pattern->FDataType != dtString ||
            pattern->FIsNull || (escape != nullptr && escape->FTokenType != etCONST))
            return;
        // A missing or empty escape becomes '\0', which LiteralLikePrefix takes as no escape at
        // all.
        const char escapeChar = escape != nullptr && !NodeText(*escape).empty() ? NodeText(*escape)[0] : '\0';
        const std::string text(NodeText(*pattern));
        // Any "_" keeps the LIKE, even an escaped one that would be literal.
        if (!IsLikePrefixPattern(text, '%', escapeChar) || text.find('_') != std::string::npos)
            return;
        // The positional rules take a few escaped patterns for prefixes
        // that are none (an escaped "%" alone); only a pattern whose
        // escapes resolve to a literal prefix is rewritten.
        const std::optional<std::string> prefix = LiteralLikePrefix(text, escapeChar);
        if (!prefix)
            return;
        // Read now because MakeNotNull overwrites the operator below.
        const bool like = Node.FTokenOperator == eoLIKE;
        TExpToken *value = Node.GetArgument(0);
        // The value and the pattern move from the argument list to the left and right links.
        // Clearing the list drops pointers and frees no node, so the escape, which has no place in
        // the new form, is freed by hand.
        Node.Arguments().clear();
        FreeExpression(escape);
        Node.FTokenType = etCOMPARE;
        Attach(value, &Node.FLeftExpToken, &Node);
        Attach(pattern, &Node.FRightExpToken, &Node);
        if (prefix->empty()) {
            // LIKE '%' holds for every text that is not NULL.
            MakeNotNull(Node, *pattern);
            // NOT LIKE '%' is the opposite test and becomes x = NULL.
            if (!like) {
                Node.FTokenOperator = eoEQ;
                Node.FTokenLiteral = "=";
            }
            return;
        }
        // LIKE 'ab%' becomes = 'ab' with a partial length of 2, and NOT LIKE 'ab%' becomes <> with
        // the same constant.
        Node.FTokenOperator = like ? eoEQ : eoNE;
        Node.FTokenLiteral = like ? "=" : "<>";
        SetPrefix(Node, *pattern, *prefix);
    }

    const TExpToken *FRoot;
    // Knows the nodes of the source tree by address, so it may be asked about source nodes only; a
    // copy would always seem independent of the row.
    RowDependence FRow;
    std::uintptr_t FClientData;
    // A reference: the caller's callback has to outlive the rewriter.
    const pEvaluateFieldCallback &FFieldCallback;
    bool FNoPartialMatch;
    bool FCaseInsensitive;
    std::int32_t FLocale;
    std::vector<Task> FTasks;
};

// The place in its parent that names Node; nullptr for a root.
TExpToken **ParentSlot(TExpToken &Node) {
    TExpToken *parent = Node.FUpperExpToken;
    if (parent == nullptr)
        return nullptr;
    if (parent->FLeftExpToken == &Node)
        return &parent->FLeftExpToken;
    if (parent->FRightExpToken == &Node)
        return &parent->FRightExpToken;
    // Taken by reference, so that the address returned is the element in the parent's list and not
    // a local copy.
    for (TExpToken *&argument : parent->Arguments())
        if (argument == &Node)
            return &argument;
    return nullptr;
}

} // namespace

TExpTree BuildOptimizedExpression(const TExpToken *Token, std::uintptr_t ClientData,
                                  const pEvaluateFieldCallback &FieldCallback, bool NoPartialMatch,
                                  bool CaseInsensitive, std::int32_t LocaleID) {
    return Rewriter(Token, ClientData, FieldCallback, NoPartialMatch, CaseInsensitive, LocaleID).Run();
}

// Unlike the folding in the rewriter, this evaluates with the given record, so ExprToken may hold
// columns. The fit itself is dropped; FInvalidValue on the result tells that the value is not one
// of FieldToken's type.
TExpTree EvaluateConstantToken(const TExpToken &FieldToken, const TExpToken &ExprToken,
                               const std::uint8_t *RecordBuffer, std::int32_t LocaleID,
                               const pEvaluateFieldCallback &FieldCallback, std::uintptr_t ClientData) {
    TExpTree constant = FoldValue(ExprToken, RecordBuffer, LocaleID, FieldCallback, ClientData);
    FitConstant(*constant, FieldToken);
    return constant;
}

bool ConvertOperandValue(std::uint8_t FromType, const std::uint8_t *Value, std::uint8_t ToType, bool &Clamped,
                         std::uint8_t *Result, std::uint8_t ToDecimals) {
    Clamped = false;
    const TFittedOperand fitted = FitOperand(FromType, Value, ToType, ToDecimals);
    const std::uint8_t *chosen;
    switch (fitted.Fit) {
    case TOperandFit::Exact:
    case TOperandFit::Nearest:
        chosen = fitted.Low.data();
        break;
    case TOperandFit::Between:
        // Rounds towards zero: for an integer type 2.5 lies between 2 and 3 and gives the lower,
        // 2, while -2.5 lies between -3 and -2 and gives the higher, -2.
        chosen = fitted.Negative ? fitted.High.data() : fitted.Low.data();
        break;
    case TOperandFit::Above:
        Clamped = true;
        chosen = fitted.High.data();
        break;
    case TOperandFit::Below:
        Clamped = true;
        chosen = fitted.Low.data();
        break;
    default:
        return false;
    }
    // Copies BcdSize bytes whatever ToType is, so Result needs that much room even for a small
    // type. When there is no fit it is left untouched.
    std::memcpy(Result, chosen, BcdSize);
    return true;
}

// Tells whether the wildcards of a pattern stand only at its end, judged by position and without
// resolving escapes. FinishLike therefore checks again with LiteralLikePrefix.
bool IsLikePrefixPattern(std::string_view Pattern, char Wildcard, char Escape) {
    const std::size_t length = Pattern.size();
    if (length == 0)
        return false;
    // A pattern that starts with the wildcard passes only when it holds nothing else: "%%" does,
    // "%a%" does not.
    if (Pattern[0] == Wildcard && Escape != Wildcard)
        return Pattern.find_first_not_of(Wildcard) == std::string_view::npos;
    // Positions below are 0-based; the rules speak of position 3 (index 2).
    std::size_t at = Pattern.find(Wildcard);
    if (at == std::string_view::npos)
        return false;
    // "ab%" passes; "ab\%" with "\" as escape does not, as its last "%" is literal. Patterns of
    // one or two characters pass without a look at the escape.
    if (at == length - 1)
        return length <= 2 || Pattern[at - 1] != Escape;
    // Here the wildcard at is never the last character, so at + 1 is in range. One inside the
    // pattern is allowed when doubled or escaped: in "ab\%c%" the one at 3 is escaped, the next at
    // 5 is last and follows "c", so the pattern passes. "a%b%" fails at 1.
    for (;;) {
        const bool doubled = Pattern[at + 1] == Wildcard;
        const bool escaped = at >= 2 && Pattern[at - 1] == Escape;
        if (!doubled && !escaped)
            return false;
        const std::size_t next = Pattern.find(Wildcard, at + 1);
        if (next == std::string_view::npos)
            return false;
        if (next == length - 1)
            return next >= 2 && Pattern[next - 1] != Escape;
        at = next;
    }
}

// The operator for exchanged operands, not the negated one: > becomes <, and >= becomes <=.
// Equality and inequality read the same both ways and stay.
void MirrorCompareOperator(TExpToken &Token) {
    switch (Token.FTokenOperator) {
    case eoGT:
        Token.FTokenOperator = eoLT;
        break;
    case eoLT:
        Token.FTokenOperator = eoGT;
        break;
    case eoGE:
        Token.FTokenOperator = eoLE;
        break;
    case eoLE:
        Token.FTokenOperator = eoGE;
        break;
    default:
        break;
    }
}

// Both operands keep the same parent, so their upward links need no change.
TExpToken &SwapOperands(TExpToken &Token) {
    std::swap(Token.FLeftExpToken, Token.FRightExpToken);
    return Token;
}

// The two steps belong together: 5 < a becomes a > 5, and either step alone would change which
// rows are selected.
void ReverseComparison(TExpToken &Token) {
    MirrorCompareOperator(Token);
    SwapOperands(Token);
}

void SwapTokens(TExpToken &A, TExpToken &B) {
    // Both places are looked up before either is written. With A and B under one parent, a search
    // for B after A's place was overwritten would find that place instead. Neither node may lie
    // below the other, or the links would form a loop.
    TExpToken **slotA = ParentSlot(A);
    TExpToken **slotB = ParentSlot(B);
    if (slotA != nullptr)
        *slotA = &B;
    if (slotB != nullptr)
        *slotB = &A;
    std::swap(A.FUpperExpToken, B.FUpperExpToken);
}

// The tree takes over Condition. Adding b and then c to a gives (a AND b) AND c, with Root moved
// to the new top each time; an empty Root simply becomes the condition.
void AddAndCondition(TExpToken *&Root, TExpToken *Condition) {
    if (Root == nullptr) {
        Root = Condition;
        return;
    }
    auto *node = new TExpToken;
    node->FTokenLiteral = "AND";
    node->FTokenType = etBINARY;
    node->FTokenOperator = eoAND;
    node->FDataType = dtBoolean;
    node->SetDataSize(BooleanSize);
    Attach(Root, &node->FLeftExpToken, node);
    Attach(Condition, &node->FRightExpToken, node);
    Root = node;
}

} // namespace engine
